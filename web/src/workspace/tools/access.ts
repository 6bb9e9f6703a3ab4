// Who made a note and who can open a vault's folders and notes: the server's records, the requests
// that read and change them, and how their parts read.
import { queryOptions, useQueryClient } from "@tanstack/react-query";
import { unwrap } from "@korvel/api-client";
import { LEVEL_TEXT, noteInfoQueryKey, pathAccessQueryKey, restrictionsQueryKey, type AccessLevel } from "../../components/vaults/grants";
import { api } from "../../lib/api";
import { currentLocale, plural, t } from "../../lib/messages";
import { isRecord } from "@korvel/core";
import { hasText, useChange } from "../../lib/queries";

export {
  ACCESS_LEVELS, LEVEL_TEXT, addGrant, grantableMembers, granteeOptions, grantsQuery, levelOptions, principalOf, removeGrant,
  useAccessChange, useAddGrant, useRemoveGrant, vaultAccessKeys, type AccessLevel, type Grant, type NewGrant,
} from "../../components/vaults/grants";
export { teamsQuery, type Team } from "../../lib/queries";

export interface Person {
  id?: string;
  name?: string;
  email?: string;
}

export interface Opener {
  kind: "owner" | "admin" | "group" | "user";
  id: string;
  name: string;
  email: string;
  access: AccessLevel;
  members?: number;
  folder: string;
  grant_id?: string;
}

export interface PathAccess {
  private: boolean;
  restricted: boolean;
  restricted_at?: string;
  openers: Opener[];
  can_manage: boolean;
  can_make_private: boolean;
  restriction?: { id: string; private: boolean };
}

export interface NoteInfo {
  path: string;
  created_at: string;
  created_by?: Person;
  modified_at: string;
  modified_by?: Person;
  size: number;
  versions: number;
  access: PathAccess;
  shared_with: string[];
}

/** A person's name: the name trimmed, else the e-mail, else "someone". */
export function personName(person: Person | undefined): string {
  return person?.name?.trim() || person?.email || t("access.info.someone");
}

const KB = 1024;
const MB = 1024 * 1024;

/** A note's size: bytes below a kilobyte, else kilobytes or megabytes with one decimal. */
export function sizeText(bytes: number): string {
  if (bytes < KB) return t("access.info.sizeBytes", { size: bytes });
  const one = new Intl.NumberFormat(currentLocale(), { minimumFractionDigits: 1, maximumFractionDigits: 1, useGrouping: false });
  return bytes < MB ? t("access.info.sizeKB", { size: one.format(bytes / KB) }) : t("access.info.sizeMB", { size: one.format(bytes / MB) });
}

const SEP = " · ";

/** How an opener is named in the list: teams as teams, the signed-in person marked, owners and admins by their part. */
export function openerName(opener: Opener, me: string | undefined): string {
  if (opener.kind === "group") return t("access.kind.team", { name: opener.name });
  const name = personName(opener);
  const mine = me !== undefined && opener.id === me;
  if (opener.kind === "admin") return name + SEP + t("access.kind.admin");
  if (opener.kind === "owner") return (mine ? t("access.kind.you", { name }) : name) + SEP + t("access.kind.owner");
  return mine ? t("access.kind.you", { name }) : name;
}

/** The line under an opener's name: the level, a team's size, and where the access comes from. */
export function openerDetail(opener: Opener): string {
  const parts = [t(LEVEL_TEXT[opener.access] ?? "access.level.read")];
  if (opener.kind === "group" && typeof opener.members === "number") {
    parts.push(plural(opener.members, "access.kind.teamMembers.one", "access.kind.teamMembers.other"));
  }
  if (opener.kind === "group" || opener.kind === "user") {
    parts.push(opener.folder === "" ? t("access.from.vault") : t("access.from.folder", { folder: opener.folder }));
  }
  return parts.join(SEP);
}

// ---- requests ----

const isOpener = (v: unknown) => isRecord(v) && hasText(v, "kind", "access");
const isAccess = (v: unknown): v is PathAccess =>
  isRecord(v) && typeof v.private === "boolean" && typeof v.can_manage === "boolean" && Array.isArray(v.openers) && v.openers.every(isOpener);
const isInfo = (v: unknown): v is NoteInfo =>
  isRecord(v) && hasText(v, "path", "created_at", "modified_at") && typeof v.size === "number" && typeof v.versions === "number" &&
  isAccess(v.access) && Array.isArray(v.shared_with);

const inVault = (vaultId: string) => ({ params: { path: { vault_id: vaultId } } });

/** The head of the keys of one note's information, whichever version it is of. */
export const noteInfoFileKey = (vaultId: string, fileId: string) => [...noteInfoQueryKey(vaultId), fileId];

/** A note's information as of one version of it: typing does not ask again, a synced change does. */
export const noteInfoQuery = (vaultId: string, fileId: string, version: string | null) =>
  queryOptions({
    queryKey: [...noteInfoFileKey(vaultId, fileId), version],
    queryFn: async () =>
      unwrap(await api.GET("/v1/vaults/{vault_id}/files/{file_id}/info", { params: { path: { vault_id: vaultId, file_id: fileId } } }), isInfo),
    retry: false,
  });

export const pathAccessQuery = (vaultId: string, path: string) =>
  queryOptions({
    queryKey: [...pathAccessQueryKey(vaultId), path],
    queryFn: async () => unwrap(await api.GET("/v1/vaults/{vault_id}/access", { params: { path: { vault_id: vaultId }, query: { path } } }), isAccess),
    retry: false,
  });

export async function addRestriction(vaultId: string, path: string, makePrivate: boolean): Promise<void> {
  unwrap(await api.POST("/v1/vaults/{vault_id}/restrictions", { ...inVault(vaultId), body: { path, private: makePrivate } }));
}

export async function removeRestriction(vaultId: string, restrictionId: string): Promise<void> {
  unwrap(await api.DELETE("/v1/vaults/{vault_id}/restrictions/{restriction_id}", { params: { path: { vault_id: vaultId, restriction_id: restrictionId } } }));
}

/** Lifts a folder's limit or privacy; the vault's list of them is read again either way. */
export function useLiftRestriction(vaultId: string) {
  const client = useQueryClient();
  return useChange({
    mutationFn: (restrictionId: string) => removeRestriction(vaultId, restrictionId),
    onSettled: () => client.invalidateQueries({ queryKey: restrictionsQueryKey(vaultId) }),
  });
}


