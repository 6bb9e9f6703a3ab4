// The "Connect" step of an integration: how the chosen service is joined to the integration the
// server has made. With the server's own bot a one-time code connects a chat; otherwise the user sets
// up their own bot, app or tool with the integration's address and pastes back what it gives.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { Button, Spinner, TextField } from "@korvel/ui";
import { fieldErrors } from "../lib/api";
import { isWebLink, t, type MessageKey } from "../lib/messages";
import { Failure } from "../components/boxes";
import { connectCode, disconnectChat, readWebhook, updateWebhook, type Chat, type IntegrationConnect, type Webhook } from "./api";
import { connectSteps, inboundSetup, linkCommand, serviceName, setupFields, setupSteps, slackManifest } from "./catalog";
import { CopyField } from "../components/copy";
import { COPYING, Steps, usePolling } from "./parts";
import { codeLive, discordInvite, setupBody, setupCanSave, type SetupValues } from "./rules";
import { ActionKey } from "./SecretBoxes";

export interface SetupPanelProps {
  vaultId: string;
  webhook: Webhook;
  /** The action key in hand, from the creation or a new one; shown once. */
  actionKey?: string;
  saveLabel: string;
  inWizard: boolean;
  /** The step was saved: the new record and a new action key, if one was made. */
  onSaved: (webhook: Webhook, actionKey?: string) => void;
  /** A chat was connected or disconnected. */
  onChanged: (webhook: Webhook) => void;
}

export function SetupPanel(props: SetupPanelProps) {
  return props.webhook.korvel_bot ? <ConnectPanel {...props} /> : <OwnSetupPanel {...props} />;
}

// ----- the server's own bot -----

const READ_EVERY_MS = 2000;

const OPEN_LABEL: Record<string, MessageKey> = {
  telegram: "integrations.connect.open.telegram",
  slack: "integrations.connect.open.slack",
  discord: "integrations.connect.open.discord",
};

/** Drops a code when it expires, so the button for a new one comes back. */
function useCode(): [IntegrationConnect | null, (code: IntegrationConnect | null) => void] {
  const [code, setCode] = useState<IntegrationConnect | null>(null);
  useEffect(() => {
    if (!code) return;
    const left = Date.parse(code.expires_at) - Date.now();
    const timer = setTimeout(() => setCode(null), Math.min(Math.max(left, 0), 2 ** 31 - 1));
    return () => clearTimeout(timer);
  }, [code]);
  return [codeLive(code, Date.now()) ? code : null, setCode];
}

function ConnectPanel({ vaultId, webhook, saveLabel, inWizard, onSaved, onChanged }: SetupPanelProps) {
  const kind = webhook.kind;
  const name = serviceName(kind);
  const [shown, setShown] = useState(webhook);
  const [code, setCode] = useCode();
  const [failure, setFailure] = useState<unknown>(null);
  const [asking, setAsking] = useState(false);
  const [leaving, setLeaving] = useState<string | null>(null);
  const seen = useRef(webhook.chats?.length ?? 0);
  const asked = useRef(false);
  const chats = shown.chats ?? [];

  const changed = (next: Webhook) => {
    setShown(next);
    const count = next.chats?.length ?? 0;
    if (count === seen.current) return false;
    seen.current = count;
    onChanged(next);
    return true;
  };

  const ask = async () => {
    setAsking(true);
    setFailure(null);
    try {
      setCode(await connectCode(vaultId, webhook.id));
    } catch (error) {
      setFailure(error);
    } finally {
      setAsking(false);
    }
  };

  // In the wizard there is nothing else to do on this step, so the code comes at once.
  useEffect(() => {
    if (!inWizard || asked.current) return;
    asked.current = true;
    void ask();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // A connected chat uses the code up.
  usePolling(code !== null, READ_EVERY_MS, () => readWebhook(vaultId, webhook.id), (next) => {
    if (changed(next)) setCode(null);
  });

  const disconnect = async (chat: Chat) => {
    setLeaving(chat.id);
    setFailure(null);
    // The chat's removal is not checked: reading the integration again tells what happened.
    await disconnectChat(vaultId, webhook.id, chat.id).catch(() => undefined);
    try {
      changed(await readWebhook(vaultId, webhook.id));
    } catch (error) {
      setFailure(error);
    } finally {
      setLeaving(null);
    }
  };

  return (
    <div className="kv-int-panel">
      <Failure error={failure} />
      <Steps lines={connectSteps(kind)} />
      {code ? (
        <div className="kv-int-code">
          <div className="kv-int-buttons">
            {isWebLink(code.url) && (
              <Button asChild>
                <a href={code.url} target="_blank" rel="noopener noreferrer">
                  {t(OPEN_LABEL[kind] ?? "integrations.connect.start")}
                </a>
              </Button>
            )}
            {isWebLink(code.group_url) && (
              <a className="kv-link" href={code.group_url} target="_blank" rel="noopener noreferrer">
                {t("integrations.connect.group")}
              </a>
            )}
          </div>
          <CopyField {...COPYING} label={t("integrations.connect.orType", { name })} value={linkCommand(kind, code.code)} />
          <p className="kv-int-muted">{t("integrations.connect.expires")}</p>
        </div>
      ) : (
        <Button className="kv-int-start" variant={chats.length > 0 ? "secondary" : "primary"} loading={asking} onClick={() => void ask()}>
          {chats.length > 0 ? t("integrations.connect.another") : t("integrations.connect.start")}
        </Button>
      )}
      <h4 className="kv-int-subtitle">{t("integrations.connect.connected")}</h4>
      {chats.length === 0 ? (
        code ? (
          <p className="kv-int-waiting">
            <Spinner size="sm" /> {t("integrations.connect.waiting", { name })}
          </p>
        ) : (
          <p className="kv-int-muted">{t("integrations.connect.none")}</p>
        )
      ) : (
        <ul className="kv-settings-list" aria-label={t("integrations.connect.connected")}>
          {chats.map((chat) => (
            <li key={chat.id} className="kv-settings-item">
              <span className="kv-settings-item__title">{chat.name}</span>
              <Button variant="secondary" size="sm" loading={leaving === chat.id} onClick={() => void disconnect(chat)}>
                {t("integrations.connect.disconnect")}
              </Button>
            </li>
          ))}
        </ul>
      )}
      {inWizard && (
        <Button className="kv-int-save" disabled={chats.length === 0} onClick={() => onSaved(shown)}>
          {saveLabel}
        </Button>
      )}
    </div>
  );
}

// ----- the user's own bot, app or tool -----

const CHAT_ID_SAMPLE = "-1001234567890";

function OwnSetupPanel({ vaultId, webhook, actionKey, saveLabel, onSaved }: SetupPanelProps) {
  const kind = webhook.kind;
  const setup = inboundSetup(kind);
  const fields = setupFields[setup];
  const [values, setValues] = useState<SetupValues>({});
  const [failure, setFailure] = useState<unknown>(null);
  const [saving, setSaving] = useState<"save" | "newKey" | null>(null);
  const errors = fieldErrors(failure);
  const url = webhook.inbound_url;
  // Otter's address with the key is in the action key's box; Telegram's bot is registered by the server.
  const showUrl = url !== undefined && setup !== "telegram" && !(kind === "otter" && actionKey);
  const invite = setup === "discord" ? discordInvite(values.application_id ?? "") : undefined;

  const save = async (newKey: boolean) => {
    const body = setupBody(fields, values, newKey);
    if (!body) {
      onSaved(webhook);
      return;
    }
    setSaving(newKey ? "newKey" : "save");
    setFailure(null);
    try {
      const saved = await updateWebhook(vaultId, webhook.id, body);
      setValues({});
      onSaved(saved.webhook, saved.actionKey);
    } catch (error) {
      setFailure(error);
    } finally {
      setSaving(null);
    }
  };
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (saving === null && setupCanSave(webhook.ready, fields, values)) void save(false);
  };

  return (
    <form className="kv-int-panel" onSubmit={submit} noValidate>
      {!fields.some((f) => errors[f.key]) && <Failure error={failure} />}
      <Steps lines={setupSteps(kind)} />
      {showUrl && <CopyField {...COPYING} label={t("integrations.actions.inboundUrl")} value={url} />}
      {setup === "slack" && url !== undefined && <CopyField {...COPYING} label={t("integrations.actions.manifest")} value={slackManifest(url)} multiline />}
      {fields.map((f) => (
        <TextField
          key={f.key}
          label={t(f.label)}
          value={values[f.key] ?? ""}
          onChange={(e) => setValues((v) => ({ ...v, [f.key]: e.target.value }))}
          placeholder={f.secret && webhook.ready ? t("integrations.actions.keepSaved") : f.key === "chat_id" ? CHAT_ID_SAMPLE : undefined}
          error={errors[f.key]}
          autoComplete="off"
          spellCheck={false}
        />
      ))}
      {invite && (
        <a className="kv-link" href={invite} target="_blank" rel="noopener noreferrer">
          {t("integrations.actions.discordInvite")}
        </a>
      )}
      {setup === "key" &&
        (actionKey ? (
          <ActionKey webhook={webhook} actionKey={actionKey} />
        ) : (
          webhook.ready && (
            <div className="kv-int-keysaved">
              <p className="kv-int-muted">{t("integrations.actions.keySaved")}</p>
              <Button variant="secondary" size="sm" loading={saving === "newKey"} disabled={saving === "save"} onClick={() => void save(true)}>
                {t("integrations.actions.rotateKey")}
              </Button>
            </div>
          )
        ))}
      <Button className="kv-int-save" type="submit" loading={saving === "save"} disabled={saving === "newKey" || !setupCanSave(webhook.ready, fields, values)}>
        {saveLabel}
      </Button>
    </form>
  );
}
