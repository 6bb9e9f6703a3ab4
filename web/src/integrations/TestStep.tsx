// The wizard's live check: it waits for the service's first command, action or meeting (a newer
// request than the one known when the step opened) and, for workflows it starts, sends a test event.
import { useState } from "react";
import { Button, Icon, Spinner } from "@korvel/ui";
import { t, type MessageKey } from "../lib/messages";
import { readDeliveries, readWebhook, sendTest, type Webhook } from "./api";
import { categoryOf, serviceName, serviceOf, tryCommands, type Category } from "./catalog";
import { AppIcon, ServiceLogo, usePolling } from "./parts";
import { heardFrom, ping, type Ping } from "./rules";
import { SigningSecret } from "./SecretBoxes";

const READ_EVERY_MS = 2000;

const pause = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

// What the check says while it waits and once it has heard, by the kind of service.
const LINES: Record<Category, { waiting: MessageKey; heard: MessageKey }> = {
  chat: { waiting: "integrations.wizard.waitingChat", heard: "integrations.wizard.usedChat" },
  notetaker: { waiting: "integrations.wizard.waitingMeeting", heard: "integrations.wizard.usedMeeting" },
  automation: { waiting: "integrations.wizard.waitingAuto", heard: "integrations.wizard.usedAuto" },
};

function PingBox({ vaultId, webhook, name }: { vaultId: string; webhook: Webhook; name: string }) {
  const [state, setState] = useState<Ping>("idle");
  const line: Record<Ping, string> = {
    idle: t("integrations.triggers.ping.idle", { name }),
    sending: t("integrations.triggers.ping.sending"),
    delivered: t("integrations.triggers.ping.delivered", { name }),
    failed: t("integrations.triggers.ping.failed", { name }),
  };
  const start = () => {
    setState("sending");
    // Once sent, the test runs to its end even when the step is left.
    void ping({ send: () => sendTest(vaultId, webhook.id), deliveries: () => readDeliveries(vaultId, webhook.id), pause }).then(setState);
  };
  return (
    <section className="kv-int-box" aria-label={t("integrations.wizard.stepTriggers")}>
      <h4 className="kv-int-subtitle">{t("integrations.wizard.stepTriggers")}</h4>
      <p className={`kv-int-ping kv-int-ping--${state}`} role="status">
        {line[state]}
      </p>
      <Button variant="secondary" size="sm" loading={state === "sending"} onClick={start}>
        {t("integrations.triggers.sendTest")}
      </Button>
    </section>
  );
}

export interface TestStepProps {
  vaultId: string;
  webhook: Webhook;
  secret?: string;
  /** The service was heard from. */
  onHeard: () => void;
}

export function TestStep({ vaultId, webhook, secret, onHeard }: TestStepProps) {
  const kind = webhook.kind;
  const name = serviceName(kind);
  const chat = serviceOf(kind).chat;
  const lines = LINES[categoryOf(serviceOf(kind))];
  // A request that came before the check began does not count.
  const [before] = useState(webhook.last_inbound_at);
  const [heard, setHeard] = useState(false);
  usePolling(!heard, READ_EVERY_MS, () => readWebhook(vaultId, webhook.id), (next) => {
    if (!heardFrom(before, next.last_inbound_at)) return;
    setHeard(true);
    onHeard();
  });
  const samples = chat ? tryCommands(kind) : [];

  return (
    <div className="kv-int-test">
      <div className={`kv-int-link${heard ? " kv-int-link--done" : ""}`} aria-hidden="true">
        <ServiceLogo kind={kind} size={40} />
        <span className="kv-int-link__line">
          {heard ? <Icon name="check" className="kv-int-link__check" /> : <span className="kv-int-link__dots" />}
        </span>
        <AppIcon size={40} />
      </div>
      {heard ? (
        <div className="kv-int-heard" role="status">
          <p className="kv-int-heard__title">{t("integrations.wizard.delivered", { name })}</p>
          <p className="kv-int-muted">{t(lines.heard, { name })}</p>
        </div>
      ) : (
        <div className="kv-int-wait" role="status">
          <p className="kv-int-waiting">
            <Spinner size="sm" /> {t(lines.waiting, { name })}
          </p>
          <p className="kv-int-muted">
            {serviceOf(kind).notetaker ? t("integrations.wizard.waitingMeetingHint") : t("integrations.wizard.waitingHint")}
          </p>
        </div>
      )}
      {samples.length > 0 && (
        <section className="kv-int-box" aria-label={t("integrations.try.title", { name })}>
          <h4 className="kv-int-subtitle">{t("integrations.try.title", { name })}</h4>
          <ul className="kv-int-chips">
            {samples.map((line) => (
              <li key={line}>
                <code className="kv-int-chip kv-selectable">{line}</code>
              </li>
            ))}
          </ul>
        </section>
      )}
      {serviceOf(kind).triggers && webhook.events.length > 0 && <PingBox vaultId={vaultId} webhook={webhook} name={name} />}
      {secret && <SigningSecret secret={secret} />}
    </div>
  );
}
