// The Provisioning (SCIM) section: the endpoint for the identity provider and its bearer token. A new
// token is shown once and held only in this section's state (not as a cached answer, never in
// storage); it goes when provisioning is turned off or the section closes.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Button } from "@korvel/ui";
import { Section } from "../components/frame";
import { formatDateTime, t } from "../lib/messages";
import { Failure, firstFailure, SettingsBox } from "../components/boxes";
import type { SectionProps } from "./parts";
import { scimQuery, useMakeScimToken, useTurnOffScim, type ScimStatus } from "./queries";


function TokenLine({ status }: { status: ScimStatus }) {
  if (!status.enabled) return <p className="kv-settings-text">{t("workspaceAdmin.scim.off")}</p>;
  const prefix = status.token_prefix ?? "";
  return (
    <p className="kv-settings-text">
      {status.last_used_at
        ? t("workspaceAdmin.scim.tokenLastUsed", { prefix, time: formatDateTime(status.last_used_at) })
        : t("workspaceAdmin.scim.tokenNotUsed", { prefix })}
    </p>
  );
}

export function Provisioning({ workspace }: SectionProps) {
  const status = useQuery(scimQuery(workspace.id));
  const [shown, setShown] = useState<string | null>(null);
  const make = useMakeScimToken(workspace.id, { onSuccess: (token) => setShown(token) });
  const turnOff = useTurnOffScim(workspace.id, { onSuccess: () => setShown(null) });
  if (!status.data) return null;
  const { enabled, base_url } = status.data;
  return (
    <Section title={t("workspaceAdmin.scim.title")} description={t("workspaceAdmin.scim.description")}>
      <SettingsBox>
        <Failure error={firstFailure(make.error, turnOff.error)} />
        <p className="kv-settings-text">
          {t("workspaceAdmin.scim.baseUrl")} <code className="kv-settings-secret">{base_url}</code>
        </p>
        <TokenLine status={status.data} />
        {shown !== null && (
          <div role="status" aria-label={t("workspaceAdmin.scim.newToken")} className="kv-form-alert kv-form-alert--success kv-selectable">
            {t("workspaceAdmin.scim.copyToken")} <code className="kv-settings-secret">{shown}</code>
          </div>
        )}
        <div className="kv-settings-actions">
          <Button variant={enabled ? "secondary" : "primary"} loading={make.isPending} onClick={() => make.mutate()}>
            {t(enabled ? "workspaceAdmin.scim.replaceToken" : "workspaceAdmin.scim.turnOn")}
          </Button>
          {enabled && (
            <Button variant="secondary" loading={turnOff.isPending} onClick={() => turnOff.mutate()}>
              {t("workspaceAdmin.turnOff")}
            </Button>
          )}
        </div>
      </SettingsBox>
    </Section>
  );
}
