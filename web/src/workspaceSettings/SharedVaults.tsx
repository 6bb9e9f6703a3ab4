// The Shared vaults section: the workspace's vaults from the account's vault list, each opening its
// vault, and (members and up) a field to create one.
import { useState, type FormEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { Link, useNavigate } from "@tanstack/react-router";
import { Button, Icon, TextField } from "@korvel/ui";
import { Section } from "../components/frame";
import { fieldProblem } from "../lib/api";
import { t } from "../lib/messages";
import { useCreateVault, vaultsQuery } from "../lib/queries";
import { SettingsBox } from "../components/boxes";
import { FieldRow, type SectionProps } from "./parts";
import { atLeast } from "./roles";

const MAX_NAME = 100;

function CreateForm({ workspaceId, focus }: { workspaceId: string; focus: boolean }) {
  const navigate = useNavigate();
  const [name, setName] = useState("");
  const create = useCreateVault({ onSuccess: ({ id }) => void navigate({ to: "/vault/$vaultId/$", params: { vaultId: id, _splat: "" } }) });
  const trimmed = name.trim();
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (trimmed) create.mutate({ name: trimmed, workspace_id: workspaceId });
  };
  const problem = create.isError ? fieldProblem(create.error, "name") : undefined;
  return (
    <form className="kv-settings-form" onSubmit={submit} noValidate>
      <FieldRow>
        <TextField
          label={t("workspaceAdmin.vaults.new")}
          maxLength={MAX_NAME}
          autoComplete="off"
          autoFocus={focus}
          value={name}
          onChange={(e) => setName(e.target.value)}
          error={problem}
        />
        <Button type="submit" disabled={!trimmed} loading={create.isPending}>
          {t("workspaceAdmin.vaults.create")}
        </Button>
      </FieldRow>
    </form>
  );
}

export function SharedVaults({ workspace, adding }: SectionProps) {
  const vaults = useQuery(vaultsQuery);
  const shared = (vaults.data?.items ?? []).filter((v) => v.workspace_id === workspace.id);
  return (
    <Section title={t("workspaceAdmin.vaults.title")} description={t("workspaceAdmin.vaults.description")}>
      <SettingsBox>
        {vaults.isSuccess && shared.length === 0 ? (
          <p className="kv-settings-text">{t("workspaceAdmin.vaults.empty")}</p>
        ) : (
          <ul className="kv-settings-list" aria-label={t("workspaceAdmin.vaults.title")}>
            {shared.map((v) => (
              <li key={v.id} className="kv-settings-item">
                <Link to="/vault/$vaultId/$" params={{ vaultId: v.id, _splat: "" }} className="kv-ws-vault">
                  <Icon name="vault" />
                  <span>{v.name}</span>
                </Link>
              </li>
            ))}
          </ul>
        )}
        {atLeast(workspace.role, "member") && <CreateForm workspaceId={workspace.id} focus={adding} />}
      </SettingsBox>
    </Section>
  );
}
