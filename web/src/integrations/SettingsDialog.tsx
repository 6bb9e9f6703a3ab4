// The settings of an installed integration: connecting it, what it may do, and (for automation tools
// with triggers) the workflow it starts. A secret that a save makes is shown at the top, once, and
// lives only as long as the dialog.
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Dialog, DialogContent } from "@korvel/ui";
import { FormAlert } from "../components/auth/FormAlert";
import { t } from "../lib/messages";
import { ActionsPanel } from "./ActionsPanel";
import type { Webhook } from "./api";
import { serviceName, serviceOf } from "./catalog";
import { ActionKey, SigningSecret } from "./SecretBoxes";
import { SetupPanel } from "./SetupPanel";
import { TriggersPanel } from "./TriggersPanel";

type Shown = { actionKey: string } | { secret: string } | null;

function Part({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="kv-int-part" aria-label={title}>
      <h3 className="kv-int-part__title">{title}</h3>
      {children}
    </section>
  );
}

export interface SettingsDialogProps {
  vaultId: string;
  webhook: Webhook;
  onClose: () => void;
  /** After every change on the server, so the list follows. */
  onSaved: () => void;
}

export function SettingsDialog({ vaultId, webhook: initial, onClose, onSaved }: SettingsDialogProps) {
  const [webhook, setWebhook] = useState(initial);
  const [status, setStatus] = useState<string | null>(null);
  const [shown, setShown] = useState<Shown>(null);
  const top = useRef<HTMLDivElement>(null);
  const name = serviceName(webhook.kind);

  // What a save says (and a secret it made) is at the top: bring it into view.
  useEffect(() => {
    if (status !== null || shown !== null) top.current?.scrollIntoView({ block: "nearest" });
  }, [status, shown]);

  const saved = (what: string, next: Webhook, secret?: Shown) => {
    setWebhook(next);
    setStatus(t("integrations.settings.saved", { what }));
    if (secret) setShown(secret);
    onSaved();
  };
  const connect = t("integrations.wizard.stepSetup");
  const actions = t("integrations.wizard.stepActions");
  const triggers = t("integrations.wizard.stepTriggers");

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="kv-int-dialog" title={t("integrations.settings.title", { name })}>
        <div ref={top} className="kv-int-dialog__top">
          {status && <FormAlert tone="success">{status}</FormAlert>}
        </div>
        {shown && "actionKey" in shown && <ActionKey webhook={webhook} actionKey={shown.actionKey} />}
        {shown && "secret" in shown && <SigningSecret secret={shown.secret} />}
        <Part title={connect}>
          <SetupPanel
            vaultId={vaultId}
            webhook={webhook}
            saveLabel={t("integrations.actions.save")}
            inWizard={false}
            onSaved={(next, actionKey) => saved(connect, next, actionKey ? { actionKey } : null)}
            onChanged={(next) => {
              setWebhook(next);
              onSaved();
            }}
          />
        </Part>
        <Part title={actions}>
          <ActionsPanel vaultId={vaultId} webhook={webhook} saveLabel={t("integrations.actions.save")} onSaved={(next) => saved(actions, next)} />
        </Part>
        {serviceOf(webhook.kind).triggers && (
          <Part title={triggers}>
            <TriggersPanel
              vaultId={vaultId}
              webhook={webhook}
              saveLabel={t("integrations.actions.save")}
              onSaved={(next, secret) => saved(triggers, next, secret ? { secret } : null)}
            />
          </Part>
        )}
      </DialogContent>
    </Dialog>
  );
}
