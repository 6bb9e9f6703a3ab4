// What an installed integration may do in the vault: one switch per action the kind offers, and the
// folder for new notes.
import { useState, type FormEvent } from "react";
import { Button, Switch, TextField } from "@korvel/ui";
import { Group, Row } from "../components/frame";
import { fieldErrors } from "../lib/api";
import { t } from "../lib/messages";
import { Failure } from "../components/boxes";
import { updateWebhook, type Webhook } from "./api";
import { actionDesc, actionLabel, actionsFor, categoryOf, isNotetaker, riskyActions, serviceName, serviceOf } from "./catalog";
import { actionsCanSave, withItem } from "./rules";

export interface ActionsPanelProps {
  vaultId: string;
  webhook: Webhook;
  saveLabel: string;
  onSaved: (webhook: Webhook) => void;
}

export function ActionsPanel({ vaultId, webhook, saveLabel, onSaved }: ActionsPanelProps) {
  const chat = categoryOf(serviceOf(webhook.kind)) === "chat";
  const [actions, setActions] = useState<string[]>(webhook.actions);
  const [folder, setFolder] = useState(webhook.folder ?? "");
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<unknown>(null);
  const errors = fieldErrors(failure);
  const hasFieldErrors = Object.keys(errors).length > 0;
  const what = t("integrations.actions.what", { name: serviceName(webhook.kind) });

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (saving || !actionsCanSave(actions, webhook.events)) return;
    setSaving(true);
    setFailure(null);
    try {
      onSaved((await updateWebhook(vaultId, webhook.id, { actions, folder: folder.trim() })).webhook);
    } catch (error) {
      setFailure(error);
    } finally {
      setSaving(false);
    }
  };

  return (
    <form className="kv-int-panel" onSubmit={(e) => void submit(e)} noValidate>
      {errors.actions ? <p role="alert" className="kv-int-error">{errors.actions}</p> : !hasFieldErrors && <Failure error={failure} />}
      <h4 className="kv-int-subtitle" aria-hidden="true">
        {what}
      </h4>
      <Group label={what}>
        {actionsFor(webhook.kind).map((action) => (
          <Row
            key={action}
            label={actionLabel(action)}
            description={<span className={riskyActions.has(action) ? "kv-int-risky" : undefined}>{actionDesc(action, chat)}</span>}
            control={
              <Switch
                label={actionLabel(action)}
                hideLabel
                checked={actions.includes(action)}
                onCheckedChange={(on) => setActions((list) => withItem(list, action, on))}
              />
            }
          />
        ))}
      </Group>
      <TextField
        label={t("integrations.actions.folder")}
        description={isNotetaker(webhook.kind) ? t("integrations.actions.folderHintMeetings") : t("integrations.actions.folderHint")}
        value={folder}
        onChange={(e) => setFolder(e.target.value)}
        error={errors.folder}
        autoComplete="off"
      />
      <Button className="kv-int-save" type="submit" loading={saving} disabled={!actionsCanSave(actions, webhook.events)}>
        {saveLabel}
      </Button>
    </form>
  );
}
