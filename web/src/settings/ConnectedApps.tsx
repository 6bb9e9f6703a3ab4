// The "Connected apps" section: apps allowed through the account's consent, then personal API tokens.
import { useQuery } from "@tanstack/react-query";
import { Button } from "@korvel/ui";
import { Section } from "../components/frame";
import { t } from "../lib/messages";
import { ApiTokens } from "./ApiTokens";
import { Failure, firstFailure, lastUsed, SettingsBox } from "../components/boxes";
import { connectedAppsQuery, useDisconnectApp, type ConnectedApp } from "./queries";

export function appMeta(app: ConnectedApp): string {
  const vaults = app.vault_ids.length === 0 ? t("settings.apps.allVaults") : t("settings.apps.vaultCount", { count: app.vault_ids.length });
  return t("settings.apps.meta", { scopes: app.scopes.join(", "), vaults, when: lastUsed(app.last_used_at) });
}

function Apps() {
  const apps = useQuery(connectedAppsQuery);
  const disconnect = useDisconnectApp();
  return (
    <Section title={t("settings.apps.title")} description={t("settings.apps.description")}>
      <SettingsBox>
        <Failure error={firstFailure(disconnect.error, apps.error)} />
        {apps.data?.length === 0 && <p className="kv-settings-text">{t("settings.apps.none")}</p>}
        {apps.data && apps.data.length > 0 && (
          <ul className="kv-settings-list" aria-label={t("settings.apps.list")}>
            {apps.data.map((app) => (
              <li key={app.id} className="kv-settings-item">
                <div className="kv-settings-item__text">
                  <div className="kv-settings-item__title">{app.client_name}</div>
                  <div className="kv-settings-item__meta">{appMeta(app)}</div>
                </div>
                <Button
                  variant="secondary"
                  size="sm"
                  loading={disconnect.isPending && disconnect.variables === app.id}
                  onClick={() => disconnect.mutate(app.id)}
                >
                  {t("settings.apps.disconnect")}
                </Button>
              </li>
            ))}
          </ul>
        )}
      </SettingsBox>
    </Section>
  );
}

export function ConnectedApps() {
  return (
    <>
      <Apps />
      <ApiTokens />
    </>
  );
}
