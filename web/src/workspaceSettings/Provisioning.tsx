// The Provisioning (SCIM) section: the endpoint for the identity provider and its bearer token. A new
// token is shown once and held only in this section's state (not as a cached answer, never in
// storage); it goes when provisioning is turned off or the section closes.
import { useState } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { unwrap } from "@korvel/api-client";
import { Button } from "@korvel/ui";
import { Section } from "../components/frame";
import { api } from "../lib/api";
import { formatDateTime, t } from "../lib/messages";
import { hasText, isRecord } from "../lib/queries";
import { Failure, firstFailure, SettingsBox } from "../components/boxes";
import type { SectionProps } from "./parts";
import { scimQuery, type ScimStatus } from "./queries";

const hasToken = (v: unknown): v is { token: string } => isRecord(v) && hasText(v, "token") && v.token !== "";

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
  const client = useQueryClient();
  const query = scimQuery(workspace.id);
  const status = useQuery(query);
  const [shown, setShown] = useState<string | null>(null);
  const refetch = () => void client.invalidateQueries({ queryKey: query.queryKey });
  const at = { params: { path: { workspace_id: workspace.id } } };
  const make = useMutation({
    mutationFn: async () => {
      setShown(unwrap(await api.POST("/v1/workspaces/{workspace_id}/scim/token", at), hasToken).token);
    },
    onSettled: refetch,
  });
  const turnOff = useMutation({
    mutationFn: async () => unwrap(await api.DELETE("/v1/workspaces/{workspace_id}/scim/token", at)),
    onSuccess: () => setShown(null),
    onSettled: refetch,
  });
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
