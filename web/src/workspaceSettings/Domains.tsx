// The Email domains section: the company proves it owns a domain by publishing a TXT record, then
// asks the server to check it.
import { useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { Button, TextField } from "@korvel/ui";
import { Section } from "../components/frame";
import { t } from "../lib/messages";
import { Failure, firstFailure, SettingsBox } from "../components/boxes";
import { FieldRow, type SectionProps } from "./parts";
import { domainsQuery, useAddDomain, useVerifyDomain, type Domain } from "./queries";

function DomainRow({ domain, onVerify, busy }: { domain: Domain; onVerify: () => void; busy: boolean }) {
  return (
    <li className="kv-settings-item">
      <div className="kv-settings-item__text">
        <div className="kv-settings-item__title">
          {domain.domain}
          {domain.verified_at && <span className="kv-settings-badge">{t("workspaceAdmin.domains.verified")}</span>}
        </div>
        {!domain.verified_at && (
          <div className="kv-settings-item__meta">
            {t("workspaceAdmin.domains.txtRecord", { domain: domain.domain })} <code className="kv-settings-secret">{domain.txt_record}</code>
          </div>
        )}
      </div>
      {!domain.verified_at && (
        <Button variant="secondary" size="sm" loading={busy} onClick={onVerify}>
          {t("workspaceAdmin.domains.verify")}
        </Button>
      )}
    </li>
  );
}

export function Domains({ workspace }: SectionProps) {
  const id = workspace.id;
  const domains = useQuery(domainsQuery(id));
  const [typed, setTyped] = useState("");
  const add = useAddDomain(id, { onSuccess: () => setTyped("") });
  const verify = useVerifyDomain(id);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (typed.includes(".")) add.mutate(typed.trim());
  };
  return (
    <Section title={t("workspaceAdmin.domains.title")} description={t("workspaceAdmin.domains.description")}>
      <SettingsBox>
        <Failure error={firstFailure(add.error, verify.error)} />
        <ul className="kv-settings-list" aria-label={t("workspaceAdmin.domains.list")}>
          {(domains.data ?? []).map((d) => (
            <DomainRow key={d.domain} domain={d} busy={verify.isPending && verify.variables === d.domain} onVerify={() => verify.mutate(d.domain)} />
          ))}
        </ul>
        <form className="kv-settings-form" onSubmit={submit} noValidate>
          <FieldRow>
            <TextField
              label={t("workspaceAdmin.domains.domain")}
              placeholder={t("workspaceAdmin.domains.domainPlaceholder")}
              autoComplete="off"
              value={typed}
              onChange={(e) => setTyped(e.target.value)}
            />
            <Button type="submit" disabled={!typed.includes(".")} loading={add.isPending}>
              {t("workspaceAdmin.domains.add")}
            </Button>
          </FieldRow>
        </form>
      </SettingsBox>
    </Section>
  );
}
