// The install wizard's first step: what the service can do, a sample of how it looks, and the vault
// it will work in. The samples are fixed pictures of the product and stay in English.
import { Icon } from "@korvel/ui";
import { t } from "../lib/messages";
import { categoryOf, commandPrefix, serviceName, serviceOf, type IntegrationKind } from "./catalog";
import { AppIcon } from "./parts";

function points(kind: IntegrationKind): string[] {
  const service = serviceOf(kind);
  const name = serviceName(kind);
  switch (categoryOf(service)) {
    case "notetaker":
      return [t("integrations.wizard.meeting1"), t("integrations.wizard.meeting2"), t("integrations.wizard.meeting3")];
    case "chat":
      return [t("integrations.wizard.chat1", { name }), t("integrations.wizard.chat2"), t("integrations.wizard.chat3")];
    case "automation":
      return [
        t("integrations.wizard.auto1"),
        service.triggers ? t("integrations.wizard.auto2", { name }) : t("integrations.wizard.shortcuts2"),
        t("integrations.wizard.auto3"),
      ];
  }
}

function ChatPreview({ kind }: { kind: IntegrationKind }) {
  return (
    <div className="kv-int-preview kv-int-preview--chat">
      <p className="kv-int-bubble kv-int-bubble--mine">{t("integrations.wizard.previewCommand", { prefix: commandPrefix(kind) })}</p>
      <p className="kv-int-reply">
        <AppIcon size={20} />
        <span className="kv-int-bubble">
          {t("integrations.wizard.previewReply")} <span className="kv-int-fake-link">{t("integrations.wizard.previewNote")}</span>
        </span>
      </p>
    </div>
  );
}

const MEETING_NOTE = `Meetings/2026-10-09 Weekly sync.md

# Weekly sync
When: 2026-10-09 10:00 · 30 min
Attendees: Maya Chen, Tom Berg

## Summary
## Action items
- [ ] Send the launch plan (Maya Chen)
## Transcript ▸`;

const REQUEST = `POST https://api.korvel.app/v1/webhooks/…/inbound
{"action": "create", "folder": "Clients", "title": "Acme kickoff", "content": "Goals, dates and owners"}

200 {"ok": true, "note": {"path": "Clients/Acme kickoff.md"}}`;

function Preview({ kind }: { kind: IntegrationKind }) {
  const category = categoryOf(serviceOf(kind));
  if (category === "chat") return <ChatPreview kind={kind} />;
  return <pre className="kv-int-preview kv-int-preview--code">{category === "notetaker" ? MEETING_NOTE : REQUEST}</pre>;
}

export function OverviewStep({ kind, vaultName }: { kind: IntegrationKind; vaultName: string }) {
  return (
    <div className="kv-int-overview">
      <h3 className="kv-int-subtitle">{t("integrations.wizard.whatYouGet")}</h3>
      <ul className="kv-int-points">
        {points(kind).map((point) => (
          <li key={point}>
            <Icon name="check" className="kv-int-ok" />
            {point}
          </li>
        ))}
      </ul>
      <h3 className="kv-int-subtitle">{t("integrations.wizard.preview")}</h3>
      <Preview kind={kind} />
      <p className="kv-int-muted">{t("integrations.wizard.vaultLine", { vault: vaultName })}</p>
    </div>
  );
}
