// Installs one integration of a kind in a vault, step by step: what it can do, connecting the
// service, what it may do, an optional workflow trigger, and a live check. The integration exists on
// the server from "Start" on, so the service can be given its address; a wizard left before the
// service was connected removes it again, also when the close overtakes a request still under way.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { Button, Dialog, DialogContent } from "@korvel/ui";
import { t, type MessageKey } from "../lib/messages";
import { Failure } from "../components/boxes";
import { ActionsPanel } from "./ActionsPanel";
import { createWebhook, deleteWebhook, type Webhook } from "./api";
import { defaultActions, serviceName, type IntegrationKind } from "./catalog";
import { OverviewStep } from "./OverviewStep";
import { ServiceLogo } from "./parts";
import { removesOnClose, stepBy, wizardSteps, type Step } from "./rules";
import { SetupPanel } from "./SetupPanel";
import { TestStep } from "./TestStep";
import { TriggersPanel } from "./TriggersPanel";

const STEP_LABEL: Record<Step, MessageKey> = {
  overview: "integrations.wizard.stepOverview",
  setup: "integrations.wizard.stepSetup",
  actions: "integrations.wizard.stepActions",
  triggers: "integrations.wizard.stepTriggers",
  test: "integrations.wizard.stepTest",
};

export interface IntegrationWizardProps {
  vaultId: string;
  vaultName: string;
  kind: IntegrationKind;
  onClose: () => void;
  /** After every change on the server, so the list follows. */
  onInstalled: () => void;
}

function Progress({ steps, current }: { steps: readonly Step[]; current: Step }) {
  const at = steps.indexOf(current);
  return (
    <ol className="kv-int-progress" style={{ "--kv-steps": steps.length } as CSSProperties}>
      {steps.map((step, i) => (
        <li key={step} className="kv-int-progress__step" data-done={i <= at || undefined} aria-current={i === at ? "step" : undefined}>
          <span className="kv-int-progress__bar" aria-hidden="true" />
          {t(STEP_LABEL[step])}
        </li>
      ))}
    </ol>
  );
}

export function IntegrationWizard({ vaultId, vaultName, kind, onClose, onInstalled }: IntegrationWizardProps) {
  const name = serviceName(kind);
  const steps = wizardSteps(kind);
  const [step, setStep] = useState<Step>("overview");
  const [forwards, setForwards] = useState(true);
  const [webhook, setWebhook] = useState<Webhook>();
  // Secrets shown once: held here while the dialog is open, and nowhere else.
  const [actionKey, setActionKey] = useState<string>();
  const [secret, setSecret] = useState<string>();
  const [failure, setFailure] = useState<unknown>(null);
  const [creating, setCreating] = useState(false);

  // What a close decides by: the latest step and record, whether a creation is under way, and
  // whether the wizard is already closed (a close that answers arrive after).
  const latest = useRef({ step, webhook, creating: false, closed: false });
  latest.current.step = step;
  latest.current.webhook = webhook;
  const installed = useRef(onInstalled);
  installed.current = onInstalled;

  const remove = (id: string) => {
    void deleteWebhook(vaultId, id)
      .catch(() => undefined)
      .then(() => installed.current());
  };

  /** Leaving in any way but "Done": a half-made integration goes. Runs once. */
  const abandon = () => {
    const now = latest.current;
    if (now.closed) return;
    now.closed = true;
    // A creation still under way is removed when it answers (see start).
    if (!now.creating && removesOnClose(now.webhook, now.step)) remove(now.webhook!.id);
  };

  // Leaving the page without closing the dialog leaves the wizard too.
  useEffect(() => {
    latest.current.closed = false;
    return abandon;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const go = (next: Step) => {
    setForwards(steps.indexOf(next) >= steps.indexOf(step));
    setFailure(null);
    setStep(next);
  };

  const start = async () => {
    if (webhook) {
      go("setup");
      return;
    }
    if (latest.current.creating) return;
    latest.current.creating = true;
    setCreating(true);
    setFailure(null);
    try {
      const made = await createWebhook(vaultId, kind, defaultActions(kind));
      if (latest.current.closed) {
        // Closed while it was being made: nobody saw its key or its address.
        remove(made.webhook.id);
        return;
      }
      setWebhook(made.webhook);
      latest.current.webhook = made.webhook;
      setActionKey(made.actionKey);
      installed.current();
      go("setup");
    } catch (error) {
      setFailure(error);
    } finally {
      latest.current.creating = false;
      setCreating(false);
    }
  };

  const done = () => {
    latest.current.closed = true;
    onClose();
  };

  const keep = (next: Webhook) => {
    setWebhook(next);
    installed.current();
  };

  const body = () => {
    if (step === "overview" || !webhook) {
      return (
        <>
          <Failure error={failure} />
          <OverviewStep kind={kind} vaultName={vaultName} />
        </>
      );
    }
    switch (step) {
      case "setup":
        return (
          <SetupPanel
            vaultId={vaultId}
            webhook={webhook}
            actionKey={actionKey}
            saveLabel={t("integrations.wizard.next")}
            inWizard
            onSaved={(next, key) => {
              keep(next);
              if (key) setActionKey(key);
              go("actions");
            }}
            onChanged={keep}
          />
        );
      case "actions":
        return (
          <ActionsPanel
            vaultId={vaultId}
            webhook={webhook}
            saveLabel={t("integrations.wizard.next")}
            onSaved={(next) => {
              keep(next);
              go(stepBy(steps, "actions", 1));
            }}
          />
        );
      case "triggers":
        return (
          <TriggersPanel
            vaultId={vaultId}
            webhook={webhook}
            saveLabel={t("integrations.wizard.next")}
            onSkip={() => go("test")}
            onSaved={(next, made) => {
              keep(next);
              if (made) setSecret(made);
              go("test");
            }}
          />
        );
      case "test":
        return <TestStep vaultId={vaultId} webhook={webhook} secret={secret} onHeard={() => installed.current()} />;
    }
  };

  const at = steps.indexOf(step);
  return (
    <Dialog open onOpenChange={(open) => {
      if (open) return;
      abandon();
      onClose();
    }}>
      <DialogContent className="kv-int-dialog kv-int-wizard" title={t("integrations.wizard.title", { name })} hideTitle footer={
        <>
          {step !== "overview" && step !== "test" && (
            <Button variant="ghost" className="kv-int-back" onClick={() => go(stepBy(steps, step, -1))}>
              {t("integrations.wizard.back")}
            </Button>
          )}
          {step === "overview" && (
            <Button loading={creating} onClick={() => void start()}>
              {t("integrations.wizard.start")}
            </Button>
          )}
          {step === "test" && <Button onClick={done}>{t("integrations.wizard.done")}</Button>}
        </>
      }>
        <header className="kv-int-wizard__head">
          <ServiceLogo kind={kind} size={44} />
          <div>
            <p className="kv-int-wizard__title" aria-hidden="true">
              {t("integrations.wizard.title", { name })}
            </p>
            <p className="kv-int-muted">{t("integrations.wizard.stepOf", { n: at + 1, total: steps.length })}</p>
          </div>
        </header>
        <Progress steps={steps} current={step} />
        <div key={step} className={`kv-int-step kv-int-step--${forwards ? "forwards" : "back"}`}>
          {body()}
        </div>
      </DialogContent>
    </Dialog>
  );
}
