// One integration installed in the vault: what it does, whether it is set up and when it was last
// used, and its settings, removal and on/off switch.
import { useState } from "react";
import { Button, Switch } from "@korvel/ui";
import { t } from "../lib/messages";
import { ask } from "../platform/dialogs";
import { Failure } from "../components/boxes";
import { deleteWebhook, updateWebhook, type Webhook } from "./api";
import { anyActionLabel, serviceName } from "./catalog";
import { ServiceLogo } from "./parts";
import { statusOf } from "./rules";

export interface InstalledRowProps {
  vaultId: string;
  webhook: Webhook;
  onSettings: () => void;
  /** Switched or removed: the list is read again (the switch holds its new place until then). */
  onChanged: () => Promise<unknown>;
}

function summary(webhook: Webhook): string {
  const actions = webhook.actions.length > 0 ? webhook.actions.map(anyActionLabel).join(" · ") : t("integrations.noActions");
  return webhook.events.length > 0 ? `${actions} · ${t("integrations.capTriggers")}` : actions;
}

export function InstalledRow({ vaultId, webhook, onSettings, onChanged }: InstalledRowProps) {
  const name = serviceName(webhook.kind);
  const title = webhook.description ? `${name} · ${webhook.description}` : name;
  const status = statusOf(webhook, Date.now());
  const active = webhook.active !== false;
  const [busy, setBusy] = useState<"switch" | "remove" | null>(null);
  const [failure, setFailure] = useState<unknown>(null);

  const run = async (which: "switch" | "remove", change: () => Promise<unknown>) => {
    setBusy(which);
    setFailure(null);
    try {
      await change();
      await onChanged();
    } catch (error) {
      setFailure(error);
    } finally {
      setBusy(null);
    }
  };
  const remove = async () => {
    if (await ask(t("integrations.removeConfirm", { name }))) await run("remove", () => deleteWebhook(vaultId, webhook.id));
  };

  return (
    <li className="kv-int-row" aria-label={title}>
      <ServiceLogo kind={webhook.kind} size={32} />
      <div className="kv-int-row__text">
        <div className="kv-int-row__title">{title}</div>
        <div className="kv-int-muted">{summary(webhook)}</div>
        <div className={`kv-int-status kv-int-status--${status.tone}`}>{status.text}</div>
        <Failure error={failure} />
      </div>
      <div className="kv-int-row__controls">
        <Button variant={webhook.ready ? "secondary" : "primary"} size="sm" onClick={onSettings}>
          {webhook.ready ? t("integrations.settingsButton") : t("integrations.finishSetup")}
        </Button>
        <Button variant="ghost" size="sm" loading={busy === "remove"} onClick={() => void remove()}>
          {t("integrations.remove")}
        </Button>
        <Switch
          label={t("integrations.on")}
          checked={busy === "switch" ? !active : active}
          disabled={busy !== null}
          onCheckedChange={() => void run("switch", () => updateWebhook(vaultId, webhook.id, { active: !active }))}
        />
      </div>
    </li>
  );
}
