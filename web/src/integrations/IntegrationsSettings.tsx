// The integrations section of the settings: the vault they belong to, the integrations installed in
// it, every service as a card to install from, and the account's Shopify stores.
import { useState, type CSSProperties, type ReactNode } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { ApiError } from "@korvel/api-client";
import { Button, Icon, type IconName } from "@korvel/ui";
import { errorMessage } from "../lib/api";
import { t } from "../lib/messages";
import { vaultsQuery } from "../lib/queries";
import { Select } from "../components/Select";
import { SettingsBox } from "../components/boxes";
import { webhooksQuery, type Webhook } from "./api";
import { categoryOf, serviceDesc, serviceName, services, type Category, type IntegrationKind, type Service } from "./catalog";
import { InstalledRow } from "./InstalledRow";
import { IntegrationWizard } from "./IntegrationWizard";
import { ServiceLogo } from "./parts";
import { SettingsDialog } from "./SettingsDialog";
import "./integrations.css";

const GROUPS: readonly { category: Category; title: "integrations.chat" | "integrations.notetakers" | "integrations.automation"; hint: "integrations.chatHint" | "integrations.notetakersHint" | "integrations.automationHint" }[] = [
  { category: "chat", title: "integrations.chat", hint: "integrations.chatHint" },
  { category: "notetaker", title: "integrations.notetakers", hint: "integrations.notetakersHint" },
  { category: "automation", title: "integrations.automation", hint: "integrations.automationHint" },
];

function capabilities(service: Service): [IconName, string][] {
  switch (categoryOf(service)) {
    case "notetaker":
      return [["file", t("integrations.capMeetingNotes")], ["check", t("integrations.capTasks")], ["quote", t("integrations.capTranscript")]];
    case "chat":
      return [["command", t("integrations.capCommands")], ["plus", t("integrations.capCapture")], ["folder", t("integrations.capFolders")]];
    case "automation": {
      const chips: [IconName, string][] = [["plug", t("integrations.capActions")], ["folder", t("integrations.capFolders")]];
      return service.triggers ? [...chips, ["sparkles", t("integrations.capTriggers")]] : chips;
    }
  }
}

function ServiceCard({ service, installed, canInstall, onInstall, order }: {
  service: Service;
  installed: boolean;
  canInstall: boolean;
  onInstall: () => void;
  order: number;
}) {
  const name = serviceName(service.kind);
  return (
    <li className="kv-card kv-int-card kv-int-rise" style={{ "--kv-rise-delay": `${order * 35}ms` } as CSSProperties} aria-label={name}>
      <div className="kv-int-card__head">
        <ServiceLogo kind={service.kind} size={40} />
        <span className="kv-int-card__name">{name}</span>
        {installed && <span className="kv-settings-badge">{t("integrations.installedBadge")}</span>}
      </div>
      <p className="kv-int-card__desc">{serviceDesc(service.kind)}</p>
      <ul className="kv-int-caps" aria-label={t("integrations.capabilities")}>
        {capabilities(service).map(([icon, label]) => (
          <li key={label} className="kv-int-cap">
            <Icon name={icon} size={12} />
            {label}
          </li>
        ))}
      </ul>
      <Button className="kv-int-card__install" variant={installed ? "secondary" : "primary"} size="sm" disabled={!canInstall} onClick={onInstall}>
        {installed ? t("integrations.installAnother") : t("integrations.install")}
      </Button>
    </li>
  );
}

function Catalog({ installedKinds, canInstall, onInstall }: {
  installedKinds: ReadonlySet<string>;
  canInstall: boolean;
  onInstall: (kind: IntegrationKind) => void;
}) {
  return (
    <>
      {GROUPS.map(({ category, title, hint }) => (
        <section key={category} className="kv-int-group" aria-label={t(title)}>
          <h2 className="kv-section__title">{t(title)}</h2>
          <p className="kv-int-muted">{t(hint)}</p>
          <ul className="kv-int-cards">
            {services
              .filter((s) => categoryOf(s) === category)
              .map((s, i) => (
                <ServiceCard key={s.kind} service={s} order={i} installed={installedKinds.has(s.kind)} canInstall={canInstall} onInstall={() => onInstall(s.kind)} />
              ))}
          </ul>
        </section>
      ))}
    </>
  );
}

/** Why the vault's integrations cannot be read: not an admin of it, or the failure's own text. */
function refusal(error: unknown): string {
  return error instanceof ApiError && error.status === 403 ? t("integrations.notAdmin") : errorMessage(error);
}

/** The integrations of the chosen vault and the catalog; `stores` shows the connected stores below it. */
export function IntegrationsSettings({ stores }: { stores?: ReactNode }) {
  const client = useQueryClient();
  const vaults = useQuery(vaultsQuery);
  const [picked, setPicked] = useState<string>();
  const [installing, setInstalling] = useState<IntegrationKind>();
  const [settingsOf, setSettingsOf] = useState<Webhook>();
  const list = vaults.data?.items ?? [];
  const vault = list.find((v) => v.id === picked) ?? list[0];
  const webhooks = useQuery({ ...webhooksQuery(vault?.id ?? ""), enabled: vault !== undefined });
  // Each change refreshes the vault it was made in, even when another one is chosen by then.
  const refresh = (vaultId: string) => () => client.invalidateQueries({ queryKey: webhooksQuery(vaultId).queryKey });
  const installed = webhooks.data ?? [];
  return (
    <div className="kv-int">
      {vaults.isSuccess && list.length === 0 && (
        <SettingsBox>
          <p className="kv-settings-text">{t("integrations.noVaults")}</p>
        </SettingsBox>
      )}
      {vault && (
        <div className="kv-int-vault">
          <Select label={t("integrations.vault")} value={vault.id} options={list.map((v) => ({ value: v.id, label: v.name }))} onChange={setPicked} />
        </div>
      )}
      {webhooks.isError && (
        <SettingsBox>
          <p className="kv-settings-text" role="alert">
            {refusal(webhooks.error)}
          </p>
        </SettingsBox>
      )}
      {vault && installed.length > 0 && (
        <section className="kv-int-group" aria-label={t("integrations.installed", { vault: vault.name })}>
          <h2 className="kv-section__title">{t("integrations.installed", { vault: vault.name })}</h2>
          <ul className="kv-card kv-int-rows">
            {installed.map((w) => (
              <InstalledRow key={w.id} vaultId={vault.id} webhook={w} onSettings={() => setSettingsOf(w)} onChanged={refresh(vault.id)} />
            ))}
          </ul>
        </section>
      )}
      <Catalog installedKinds={new Set(installed.map((w) => w.kind))} canInstall={webhooks.isSuccess} onInstall={setInstalling} />
      {stores}
      {vault && installing !== undefined && (
        <IntegrationWizard vaultId={vault.id} vaultName={vault.name} kind={installing} onClose={() => setInstalling(undefined)} onInstalled={refresh(vault.id)} />
      )}
      {vault && settingsOf && <SettingsDialog vaultId={vault.id} webhook={settingsOf} onClose={() => setSettingsOf(undefined)} onSaved={refresh(vault.id)} />}
    </div>
  );
}
