// A vault's grants: who was given which level where, and the requests that read and change them. The vault menu's access dialog and the vault tools share these.
import { queryOptions, useQueryClient } from "@tanstack/react-query";
import { unwrap } from "@korvel/api-client";
import { api } from "../../lib/api";
import { t, type MessageKey } from "../../lib/messages";
import { isRecord } from "@korvel/core";
import { hasText, itemsOf, useChange, type AfterChange, type Team } from "../../lib/queries";
import type { SelectItem, SelectOption } from "../Select";

export type AccessLevel = "read" | "comment" | "write" | "admin";
export const ACCESS_LEVELS: readonly AccessLevel[] = ["read", "comment", "write", "admin"];

export const LEVEL_TEXT: Record<AccessLevel, MessageKey> = {
  read: "access.level.read",
  comment: "access.level.comment",
  write: "access.level.write",
  admin: "access.level.admin",
};

export interface Grant {
  id: string;
  principal_type: "user" | "group";
  principal_id: string;
  access: AccessLevel;
  /** "" for the whole vault. */
  folder: string;
}

export type NewGrant = Omit<Grant, "id">;

const isGrant = (v: unknown) => isRecord(v) && hasText(v, "id", "principal_type", "principal_id", "access") && typeof v.folder === "string";

// The heads of the cache keys of who may open what in a vault; the queries add their own parts after them.
export const grantsQueryKey = (vaultId: string) => ["vault-grants", vaultId];
export const restrictionsQueryKey = (vaultId: string) => ["vault-restrictions", vaultId];
export const pathAccessQueryKey = (vaultId: string) => ["note-access", vaultId];
export const noteInfoQueryKey = (vaultId: string) => ["note-info", vaultId];

export const grantsQuery = (vaultId: string) =>
  queryOptions({
    queryKey: grantsQueryKey(vaultId),
    queryFn: async () =>
      unwrap(await api.GET("/v1/vaults/{vault_id}/grants", { params: { path: { vault_id: vaultId } } }), itemsOf<Grant>(isGrant)).items,
    retry: false,
  });

export async function addGrant(vaultId: string, grant: NewGrant): Promise<void> {
  unwrap(await api.POST("/v1/vaults/{vault_id}/grants", { params: { path: { vault_id: vaultId } }, body: grant }));
}

export async function removeGrant(vaultId: string, grantId: string): Promise<void> {
  unwrap(await api.DELETE("/v1/vaults/{vault_id}/grants/{grant_id}", { params: { path: { vault_id: vaultId, grant_id: grantId } } }));
}

/**
 * What a change of access makes stale in a vault: each path's access, note information, the grants and
 * the limited folders.
 */
export const vaultAccessKeys = (vaultId: string) => [pathAccessQueryKey(vaultId), noteInfoQueryKey(vaultId), grantsQueryKey(vaultId), restrictionsQueryKey(vaultId)];

function useRefreshAccess(vaultId: string) {
  const client = useQueryClient();
  return () => Promise.all(vaultAccessKeys(vaultId).map((queryKey) => client.invalidateQueries({ queryKey })));
}

export function useAddGrant(vaultId: string, screen?: AfterChange<void, NewGrant>) {
  const refresh = useRefreshAccess(vaultId);
  return useChange({ mutationFn: (grant: NewGrant) => addGrant(vaultId, grant), onSuccess: refresh }, screen);
}

export function useRemoveGrant(vaultId: string) {
  const refresh = useRefreshAccess(vaultId);
  return useChange({ mutationFn: (grantId: string) => removeGrant(vaultId, grantId), onSettled: refresh });
}

/** Runs one change of who may open what (a grant, a limit, a private folder); the vault's access is fresh when it resolves. */
export function useAccessChange(vaultId: string, screen?: AfterChange<void, () => Promise<void>>) {
  const refresh = useRefreshAccess(vaultId);
  return useChange({ mutationFn: (change: () => Promise<void>) => change(), onSuccess: refresh }, screen);
}

/** A choice of the team-or-person lists, "group:" or "user:" and an id, as a grant's principal. */
export function principalOf(choice: string): Pick<NewGrant, "principal_type" | "principal_id"> {
  const colon = choice.indexOf(":");
  return { principal_type: choice.slice(0, colon) === "group" ? "group" : "user", principal_id: choice.slice(colon + 1) };
}

/** Members offered for a grant: owners and admins open everything already. */
export const grantableMembers = <M extends { role: string }>(members: readonly M[]) => members.filter((m) => m.role !== "owner" && m.role !== "admin");

/** The access dialogs' choice of whom to give access: nobody yet, the teams, then the people. */
export function granteeOptions(teams: readonly Team[], members: readonly { user_id: string; email: string; name?: string; role: string }[]): SelectItem<string>[] {
  return [
    { value: "", label: t("access.dialog.choose") },
    { group: t("access.dialog.teams"), options: teams.map((team) => ({ value: `group:${team.id}`, label: team.name })) },
    {
      group: t("access.dialog.people"),
      options: grantableMembers(members).map((m) => ({ value: `user:${m.user_id}`, label: m.name?.trim() ? `${m.name.trim()} (${m.email})` : m.email })),
    },
  ];
}

/** The levels a grant can give, in their own words. */
export const levelOptions = (): SelectOption<AccessLevel>[] => ACCESS_LEVELS.map((l) => ({ value: l, label: t(LEVEL_TEXT[l]) }));
