// Who can open a whole workspace vault: its vault-wide grants, each with its level, and a form to give
// a team or a person access. Only the vault's admins may see this; others are told so plainly.
import { useId, useState } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { ApiError, unwrap } from "@korvel/api-client";
import type { Vault } from "@korvel/sync";
import { Button, Dialog, DialogContent } from "@korvel/ui";
import { FormAlert } from "../auth/FormAlert";
import { api, errorMessage } from "../../lib/api";
import { t, type MessageKey } from "../../lib/messages";
import { hasText, isRecord, itemsOf } from "../../lib/queries";

export type AccessLevel = "read" | "comment" | "write" | "admin";
const LEVELS: { value: AccessLevel; label: MessageKey }[] = [
  { value: "read", label: "access.level.read" },
  { value: "comment", label: "access.level.comment" },
  { value: "write", label: "access.level.write" },
  { value: "admin", label: "access.level.admin" },
];

export interface Grant {
  id: string;
  principal_type: "user" | "group";
  principal_id: string;
  access: AccessLevel;
  folder: string;
}

interface Member {
  user_id: string;
  email: string;
  name?: string;
  role: string;
}

interface Team {
  id: string;
  name: string;
}

const isGrant = (v: unknown) => isRecord(v) && hasText(v, "id", "principal_type", "principal_id", "access") && typeof v.folder === "string";
const isMember = (v: unknown) => isRecord(v) && hasText(v, "user_id", "email", "role");
const isTeam = (v: unknown) => isRecord(v) && hasText(v, "id", "name");

export const grantsQueryKey = (vaultId: string) => ["vault-grants", vaultId];

function useAccessData(vault: Vault) {
  const workspaceId = typeof vault.workspace_id === "string" ? vault.workspace_id : "";
  const grants = useQuery({
    queryKey: grantsQueryKey(vault.id),
    queryFn: async () =>
      unwrap(await api.GET("/v1/vaults/{vault_id}/grants", { params: { path: { vault_id: vault.id } } }), itemsOf<Grant>(isGrant)).items,
    retry: false,
  });
  const loaded = grants.isSuccess && workspaceId !== "";
  const members = useQuery({
    queryKey: ["workspace-members", workspaceId],
    queryFn: async () =>
      unwrap(await api.GET("/v1/workspaces/{workspace_id}/members", { params: { path: { workspace_id: workspaceId } } }), itemsOf<Member>(isMember)).items,
    enabled: loaded,
  });
  const teams = useQuery({
    queryKey: ["workspace-groups", workspaceId],
    queryFn: async () =>
      unwrap(await api.GET("/v1/workspaces/{workspace_id}/groups", { params: { path: { workspace_id: workspaceId } } }), itemsOf<Team>(isTeam)).items,
    enabled: loaded,
  });
  return { grants, members, teams };
}

function nameOf(grant: Grant, members: readonly Member[], teams: readonly Team[]): string {
  if (grant.principal_type === "group") {
    return t("access.kind.team", { name: teams.find((team) => team.id === grant.principal_id)?.name ?? "" });
  }
  const member = members.find((m) => m.user_id === grant.principal_id);
  return member?.name?.trim() || member?.email || t("vaultUi.sharing.someone");
}

function LevelSelect({ value, label, onChange, disabled }: { value: AccessLevel; label: string; onChange: (level: AccessLevel) => void; disabled?: boolean }) {
  return (
    <select
      className="kv-input kv-access__level"
      aria-label={label}
      value={value}
      disabled={disabled}
      onChange={(e) => onChange(LEVELS.find((l) => l.value === e.target.value)?.value ?? "read")}
    >
      {LEVELS.map((l) => (
        <option key={l.value} value={l.value}>
          {t(l.label)}
        </option>
      ))}
    </select>
  );
}

export function VaultAccessDialog({ vault, onClose }: { vault: Vault; onClose: () => void }) {
  const queries = useQueryClient();
  const { grants, members, teams } = useAccessData(vault);
  const [who, setWho] = useState("");
  const [level, setLevel] = useState<AccessLevel>("read");
  const whoId = useId();
  const levelId = useId();

  const changed = () =>
    Promise.all([
      queries.invalidateQueries({ queryKey: grantsQueryKey(vault.id) }),
      queries.invalidateQueries({ queryKey: ["vault-restrictions", vault.id] }),
      queries.invalidateQueries({ queryKey: ["note-access"] }),
    ]);
  const grant = useMutation({
    mutationFn: async (body: { principal_type: "user" | "group"; principal_id: string; access: AccessLevel }) =>
      unwrap(await api.POST("/v1/vaults/{vault_id}/grants", { params: { path: { vault_id: vault.id } }, body: { ...body, folder: "" } })),
    onSuccess: changed,
  });
  const revoke = useMutation({
    mutationFn: async (grantId: string) =>
      unwrap(await api.DELETE("/v1/vaults/{vault_id}/grants/{grant_id}", { params: { path: { vault_id: vault.id, grant_id: grantId } } })),
    onSuccess: changed,
  });

  const denied = grants.error instanceof ApiError && grants.error.status === 403;
  const memberList = members.data ?? [];
  const teamList = teams.data ?? [];
  const people = memberList.filter((m) => m.role !== "owner" && m.role !== "admin");
  const vaultWide = (grants.data ?? []).filter((g) => g.folder === "");
  const failure = grant.error ?? revoke.error;

  const give = () => {
    const [type, id] = who.split(":", 2) as [string, string];
    grant.mutate(
      { principal_type: type === "group" ? "group" : "user", principal_id: id, access: level },
      { onSuccess: () => setWho("") },
    );
  };

  let body;
  if (grants.isPending) body = <p className="kv-access__note">{t("common.loading")}</p>;
  else if (denied) body = <p className="kv-access__note">{t("vaultMenu.accessDenied")}</p>;
  else if (grants.isError) body = <FormAlert tone="error">{errorMessage(grants.error)}</FormAlert>;
  else {
    body = (
      <>
        <section className="kv-access__section" aria-labelledby={`${whoId}-heading`}>
          <h3 id={`${whoId}-heading`} className="kv-access__heading">
            {t("access.info.sharedWith")}
          </h3>
          <p className="kv-access__note">{t("vaultMenu.accessIntro")}</p>
          {failure && <FormAlert tone="error">{errorMessage(failure)}</FormAlert>}
          {vaultWide.length === 0 ? (
            <p className="kv-access__note">{t("vaultMenu.accessNone")}</p>
          ) : (
            <ul className="kv-access__list">
              {vaultWide.map((g) => {
                const name = nameOf(g, memberList, teamList);
                return (
                  <li key={g.id} className="kv-access__row">
                    <span className="kv-access__name">{name}</span>
                    <LevelSelect
                      value={g.access}
                      label={t("vaultMenu.levelOf", { name })}
                      disabled={grant.isPending}
                      onChange={(access) => grant.mutate({ principal_type: g.principal_type, principal_id: g.principal_id, access })}
                    />
                    <Button size="sm" variant="ghost" loading={revoke.isPending && revoke.variables === g.id} onClick={() => revoke.mutate(g.id)}>
                      {t("access.dialog.remove")}
                    </Button>
                  </li>
                );
              })}
            </ul>
          )}
        </section>
        <form
          className="kv-access__form"
          aria-label={t("access.dialog.add")}
          onSubmit={(e) => {
            e.preventDefault();
            if (who !== "") give();
          }}
        >
          <label htmlFor={whoId} className="kv-field__label">
            {t("access.dialog.who")}
          </label>
          <select id={whoId} className="kv-input" value={who} onChange={(e) => setWho(e.target.value)}>
            <option value="">{t("access.dialog.choose")}</option>
            {teamList.length > 0 && (
              <optgroup label={t("access.dialog.teams")}>
                {teamList.map((team) => (
                  <option key={team.id} value={`group:${team.id}`}>
                    {team.name}
                  </option>
                ))}
              </optgroup>
            )}
            {people.length > 0 && (
              <optgroup label={t("access.dialog.people")}>
                {people.map((m) => (
                  <option key={m.user_id} value={`user:${m.user_id}`}>
                    {m.name?.trim() ? `${m.name.trim()} (${m.email})` : m.email}
                  </option>
                ))}
              </optgroup>
            )}
          </select>
          <label htmlFor={levelId} className="kv-field__label">
            {t("access.dialog.level")}
          </label>
          <select id={levelId} className="kv-input" value={level} onChange={(e) => setLevel(LEVELS.find((l) => l.value === e.target.value)?.value ?? "read")}>
            {LEVELS.map((l) => (
              <option key={l.value} value={l.value}>
                {t(l.label)}
              </option>
            ))}
          </select>
          <Button type="submit" disabled={who === ""} loading={grant.isPending}>
            {t("access.dialog.add")}
          </Button>
        </form>
      </>
    );
  }

  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent
        title={t("access.dialog.title", { name: vault.name })}
        className="kv-access"
        footer={<Button onClick={onClose}>{t("access.dialog.done")}</Button>}
      >
        {body}
      </DialogContent>
    </Dialog>
  );
}
