// Where a signed-in person lands: their account vaults, a field to create one, and their workspaces.
import "./home.css";
import { useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { Link, useNavigate } from "@tanstack/react-router";
import { Avatar, Button, Icon, Spinner, cn } from "@korvel/ui";
import { FormAlert } from "../components/auth/FormAlert";
import { AppShell, NotesArt, Page, PageHeader, Section } from "../components/frame";
import { useWindowTitle } from "../components/useWindowTitle";
import { errorMessage, fieldProblem } from "../lib/api";
import { formatDate, t } from "../lib/messages";
import { useCreateVault, vaultsQuery, workspacesQuery } from "../lib/queries";
import { hasUser, sessionStore } from "../lib/session";
import { useStore } from "../lib/store";
import type { Vault } from "@korvel/sync";
import { VaultMenu } from "../components/vaults/VaultMenu";

function VaultRow({ vault }: { vault: Vault }) {
  return (
    <li>
      <VaultMenu vault={vault}>
        <Link to="/vault/$vaultId/$" params={{ vaultId: vault.id, _splat: "" }} className="kv-home-row">
          <Icon name="vault" />
          <span className="kv-home-row__name">{vault.name}</span>
          {typeof vault.updated_at === "string" && (
            <span className="kv-home-row__meta">{t("home.updated", { date: formatDate(vault.updated_at) })}</span>
          )}
          <Icon name="chevronRight" className="kv-home-row__chevron" />
        </Link>
      </VaultMenu>
    </li>
  );
}

function CreateVault() {
  const [name, setName] = useState("");
  const navigate = useNavigate();
  const create = useCreateVault({ onSuccess: (vault) => void navigate({ to: "/vault/$vaultId/$", params: { vaultId: vault.id, _splat: "" } }) });
  const trimmed = name.trim();
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (trimmed) create.mutate({ name: trimmed });
  };
  const problem = create.isError ? fieldProblem(create.error, "name") : undefined;
  return (
    <form className="kv-home-create" aria-label={t("home.createTitle")} onSubmit={submit} noValidate>
      <div className="kv-home-create__row">
        <input
          className="kv-input"
          placeholder={t("home.vaultName")}
          aria-label={t("home.vaultName")}
          maxLength={100}
          value={name}
          onChange={(e) => setName(e.target.value)}
          aria-invalid={problem ? true : undefined}
          aria-describedby={problem ? "kv-home-create-error" : undefined}
        />
        <Button type="submit" size="sm" disabled={!trimmed} loading={create.isPending}>
          {t("home.createVault")}
        </Button>
      </div>
      {problem && (
        <div id="kv-home-create-error" className="kv-field__error">
          {problem}
        </div>
      )}
    </form>
  );
}

function Vaults() {
  const vaults = useQuery(vaultsQuery);
  if (vaults.isPending) {
    return (
      <div className="kv-home-loading">
        <Spinner size="sm" />
        {t("common.loading")}
      </div>
    );
  }
  if (vaults.isError) return <FormAlert tone="error">{errorMessage(vaults.error)}</FormAlert>;
  const { items, offline } = vaults.data;
  return (
    <>
      {offline && <FormAlert tone="info">{t("home.offline")}</FormAlert>}
      <div className="kv-card kv-home-card">
        {items.length === 0 ? (
          <div className="kv-home-empty">
            <NotesArt />
            <p>{t("home.empty")}</p>
          </div>
        ) : (
          <ul className="kv-home-list">
            {items.map((v) => (
              <VaultRow key={v.id} vault={v} />
            ))}
          </ul>
        )}
        <CreateVault />
      </div>
    </>
  );
}

function Workspaces() {
  const workspaces = useQuery(workspacesQuery);
  // Only company accounts have workspaces; everyone else sees no section at all.
  if (!workspaces.data || workspaces.data.length === 0) return null;
  return (
    <Section title={t("home.workspaces")} description={t("home.workspacesHint")}>
      <div className="kv-card kv-home-card">
        <ul className="kv-home-list" aria-label={t("home.yourWorkspaces")}>
          {workspaces.data.map((ws) => (
            <li key={ws.id}>
              <Link to="/w/$workspaceId" params={{ workspaceId: ws.id }} className="kv-home-row">
                <Avatar name={ws.name} size={22} />
                <span className="kv-home-row__name">{ws.name}</span>
                <span className="kv-badge">{ws.role.charAt(0).toUpperCase() + ws.role.slice(1)}</span>
                <Icon name="chevronRight" className={cn("kv-home-row__chevron")} />
              </Link>
            </li>
          ))}
        </ul>
      </div>
    </Section>
  );
}

export function HomePage() {
  const session = useStore(sessionStore);
  useWindowTitle(t("home.title"));
  if (!hasUser(session)) return null;
  return (
    <AppShell>
      <Page wide>
        <PageHeader title={t("home.title")} description={t("home.signedInAs", { email: session.user.email })} />
        <Section title={t("home.vaultsHeading")} description={t("home.vaultHint")}>
          <Vaults />
        </Section>
        <Workspaces />
      </Page>
    </AppShell>
  );
}
