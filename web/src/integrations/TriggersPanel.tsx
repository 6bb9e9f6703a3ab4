// An automation tool's own workflow that the server starts when a note is added, moved or deleted:
// its address, the events, and turning it off.
import { useId, useState, type FormEvent } from "react";
import { Button, Checkbox, TextField } from "@korvel/ui";
import { fieldErrors } from "../lib/api";
import { t, type MessageKey } from "../lib/messages";
import { Failure } from "../components/boxes";
import { noteEvents, updateWebhook, type Webhook, type WebhookEvent, type WebhookUpdate } from "./api";
import { serviceName, triggerSteps } from "./catalog";
import { Steps } from "./parts";
import { startEvents, triggersBody, triggersCanSave, withItem } from "./rules";

const EVENT_LABEL: Record<WebhookEvent, MessageKey> = {
  "note.created": "integrations.wizard.eventCreated",
  "note.moved": "integrations.wizard.eventMoved",
  "note.deleted": "integrations.wizard.eventDeleted",
};

export interface TriggersPanelProps {
  vaultId: string;
  webhook: Webhook;
  saveLabel: string;
  /** Saved: the new record, and the signing secret when triggers were set up for the first time. */
  onSaved: (webhook: Webhook, secret?: string) => void;
  onSkip?: () => void;
}

export function TriggersPanel({ vaultId, webhook, saveLabel, onSaved, onSkip }: TriggersPanelProps) {
  const name = serviceName(webhook.kind);
  // Whether it starts a workflow now: after the first save it does, and a later save keeps its secret.
  const had = webhook.events.length > 0;
  const [events, setEvents] = useState<WebhookEvent[]>(() => startEvents(webhook));
  const [url, setUrl] = useState("");
  const [saving, setSaving] = useState<"save" | "off" | null>(null);
  const [failure, setFailure] = useState<unknown>(null);
  const errors = fieldErrors(failure);
  const legendId = useId();

  const send = async (body: WebhookUpdate, which: "save" | "off") => {
    setSaving(which);
    setFailure(null);
    try {
      const saved = await updateWebhook(vaultId, webhook.id, body);
      setUrl("");
      onSaved(saved.webhook, saved.secret);
    } catch (error) {
      setFailure(error);
    } finally {
      setSaving(null);
    }
  };
  const canSave = triggersCanSave(had, events, url);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (saving === null && canSave) void send(triggersBody(had, events, url), "save");
  };

  return (
    <form className="kv-int-panel" onSubmit={submit} noValidate>
      {Object.keys(errors).length === 0 && <Failure error={failure} />}
      <p className="kv-int-text">{t("integrations.triggers.intro", { name })}</p>
      <Steps lines={triggerSteps(webhook.kind)} />
      <TextField
        type="url"
        label={t("integrations.triggers.url", { name })}
        placeholder="https://"
        description={had ? t("integrations.triggers.urlSaved", { url: webhook.url ?? "" }) : t("integrations.wizard.urlHint")}
        value={url}
        onChange={(e) => setUrl(e.target.value)}
        error={errors.url}
        autoComplete="off"
        spellCheck={false}
      />
      <fieldset className="kv-int-events" aria-labelledby={legendId}>
        <legend id={legendId} className="kv-field__label">
          {t("integrations.triggers.when")}
        </legend>
        {noteEvents.map((event) => (
          <Checkbox
            key={event}
            label={t(EVENT_LABEL[event])}
            checked={events.includes(event)}
            onCheckedChange={(on) => setEvents((list) => noteEvents.filter((e) => withItem(list, event, on === true).includes(e)))}
          />
        ))}
        {errors.events && <p className="kv-field__error">{errors.events}</p>}
      </fieldset>
      <div className="kv-int-buttons">
        <Button type="submit" loading={saving === "save"} disabled={saving === "off" || !canSave}>
          {saveLabel}
        </Button>
        {onSkip && (
          <Button variant="ghost" onClick={onSkip} disabled={saving !== null}>
            {t("integrations.triggers.skip")}
          </Button>
        )}
        {had && (
          <Button variant="secondary" loading={saving === "off"} disabled={saving === "save"} onClick={() => void send({ events: [] }, "off")}>
            {t("integrations.triggers.turnOff")}
          </Button>
        )}
      </div>
    </form>
  );
}
