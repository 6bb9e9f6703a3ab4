// The cached account queries that the frame and the account pages share: one key and one fetch each,
// so every page reads and invalidates the same cache entry; and beside them the changes to the same
// resources, each a hook that owns its request and the entries it makes stale.
import { queryOptions, useMutation, useQueryClient, type QueryClient, type UseMutationOptions } from "@tanstack/react-query";
import { isPage, unwrap } from "@korvel/api-client";
import { isRecord } from "@korvel/core";
import { api, downloadFromApi } from "./api";
import { vaultList, type Vault } from "@korvel/sync";
import type { RemotePreferences } from "./preferences";
import { isUser, type User } from "./session";

export type WorkspaceRole = "owner" | "admin" | "member" | "guest";

export interface Workspace {
  id: string;
  name: string;
  role: WorkspaceRole | string;
}

export interface SharedNote {
  id: string;
  vault_id: string;
  file_id: string;
  path: string;
  owner_name?: string;
  owner_email?: string;
  available: boolean;
  reason?: string;
}

export type NotificationKind = "mention" | "reply" | "resolved" | "shared" | "team_added";

export interface Notification {
  id: string;
  kind: NotificationKind | string;
  actor_name?: string;
  actor_email?: string;
  actor_avatar_url?: string | null;
  vault_id?: string;
  vault_name?: string;
  file_id?: string;
  path?: string;
  folder?: boolean;
  group_name?: string;
  workspace_id?: string;
  workspace_name?: string;
  created_at: string;
  read_at?: string | null;
}

export interface NotificationList {
  items: Notification[];
  unread: number;
}

export interface Account extends User {
  admin?: boolean;
}

export const hasText = (v: Record<string, unknown>, ...keys: string[]) => keys.every((k) => typeof v[k] === "string");

/** A guard for a list answer whose every item passes the check. */
export function itemsOf<T>(check: (item: unknown) => boolean) {
  return (value: unknown): value is { items: T[] } => isPage(value) && value.items.every(check);
}

const isWorkspace = (v: unknown) => isRecord(v) && hasText(v, "id", "name", "role");
const isSharedNote = (v: unknown) => isRecord(v) && hasText(v, "id", "vault_id", "file_id", "path");
const isNotification = (v: unknown) => isRecord(v) && hasText(v, "id", "kind", "created_at");

function isNotificationList(value: unknown): value is NotificationList {
  return itemsOf<Notification>(isNotification)(value) && typeof (value as { unread?: unknown }).unread === "number";
}

/** What a screen does after a change beyond the cache work: clear a field, show the answer, move on. */
export type AfterChange<R, V> = Pick<UseMutationOptions<R, Error, V>, "onMutate" | "onSuccess" | "onError" | "onSettled">;

function inTurn<A extends unknown[]>(first?: (...args: A) => unknown, then?: (...args: A) => unknown) {
  if (!first || !then) return first ?? then;
  return async (...args: A) => {
    const kept = await first(...args);
    await then(...args);
    return kept;
  };
}

/**
 * One change to server data. A resource's hook gives the request and the cache entries the change
 * makes stale, so every screen that makes the change refreshes the same entries; the screen's own
 * steps run once the cache work the hook waits for is done.
 */
export function useChange<V = void, R = unknown>(change: UseMutationOptions<R, Error, V>, screen: AfterChange<R, V> = {}) {
  return useMutation<R, Error, V>({
    ...change,
    onMutate: inTurn(change.onMutate, screen.onMutate),
    onSuccess: inTurn(change.onSuccess, screen.onSuccess),
    onError: inTurn(change.onError, screen.onError),
    onSettled: inTurn(change.onSettled, screen.onSettled),
  });
}

export const NOTIFICATIONS_POLL_MS = 60_000;

export const vaultsQuery = queryOptions({ queryKey: ["vaults"], queryFn: () => vaultList(api).listVaults() });

/**
 * One account vault's record, the remembered one while the server cannot be reached. Not retried: a
 * vault that is gone or refused says so at once. Every screen showing the vault reads this one entry.
 */
export const vaultQuery = (vaultId: string) =>
  queryOptions({
    queryKey: ["vault", vaultId],
    queryFn: () => vaultList(api).getVault(vaultId),
    retry: false,
    staleTime: 60_000,
  });

const isNewVault = (v: unknown): v is Vault => isRecord(v) && hasText(v, "id", "name") && v.id !== "";

/** Creates an account vault (in a team workspace when one is named); the vault list holds it before the screen goes on. */
export function useCreateVault(screen?: AfterChange<Vault, { name: string; workspace_id?: string }>) {
  const client = useQueryClient();
  return useChange(
    {
      mutationFn: async (body: { name: string; workspace_id?: string }) => unwrap(await api.POST("/v1/vaults", { body }), isNewVault),
      onSuccess: () => client.refetchQueries({ queryKey: vaultsQuery.queryKey }),
    },
    screen,
  );
}

/** Renames an account vault; its record and the vault list are fresh again when the change resolves. */
export function useRenameVault(vaultId: string) {
  const client = useQueryClient();
  return useChange({
    mutationFn: async (name: string) => unwrap(await api.PATCH("/v1/vaults/{vault_id}", { params: { path: { vault_id: vaultId } }, body: { name } })),
    onSuccess: () =>
      Promise.all([
        client.invalidateQueries({ queryKey: vaultsQuery.queryKey }),
        client.invalidateQueries({ queryKey: vaultQuery(vaultId).queryKey }),
      ]),
  });
}

/** Deletes an account vault. The screen leaves the vault's pages first, then forgets it with `forgetVault`. */
export function useDeleteVault(vaultId: string) {
  return useChange({
    mutationFn: async () => unwrap(await api.DELETE("/v1/vaults/{vault_id}", { params: { path: { vault_id: vaultId } } })),
  });
}

/** Drops a deleted vault's record and reads the vault list again. */
export async function forgetVault(client: QueryClient, vaultId: string): Promise<void> {
  client.removeQueries({ queryKey: vaultQuery(vaultId).queryKey });
  await client.invalidateQueries({ queryKey: vaultsQuery.queryKey });
}

/** The team workspace a server vault belongs to; none for a personal vault. */
export const workspaceIdOf = (vault: Vault | undefined): string | undefined =>
  typeof vault?.workspace_id === "string" && vault.workspace_id !== "" ? vault.workspace_id : undefined;

/** The company workspaces of the account. Not retried: a failed list leaves the workspace parts out at once instead of after several tries. */
export const workspacesQuery = queryOptions({
  queryKey: ["workspaces"],
  queryFn: async () => unwrap(await api.GET("/v1/workspaces"), itemsOf<Workspace>(isWorkspace)).items,
  retry: false,
});

export const sharedNotesQuery = queryOptions({
  queryKey: ["shared-notes"],
  queryFn: async () => unwrap(await api.GET("/v1/me/shared-notes"), itemsOf<SharedNote>(isSharedNote)).items,
});

export const meQuery = queryOptions({
  queryKey: ["me"],
  queryFn: async () => unwrap(await api.GET("/v1/me"), (v): v is Account => isUser(v)),
  staleTime: 5 * 60_000,
});

export const notificationsQuery = queryOptions({
  queryKey: ["notifications"],
  queryFn: async () => unwrap(await api.GET("/v1/me/notifications"), isNotificationList),
  // Polled while the window is in the foreground; the cache pauses intervals in the background.
  refetchInterval: NOTIFICATIONS_POLL_MS,
});

/** Marks the given notifications read; an empty list means all of them. */
export function useMarkNotificationsRead() {
  const client = useQueryClient();
  return useChange({
    mutationFn: async (ids: string[]) => unwrap(await api.POST("/v1/me/notifications/read", { body: { ids } })),
    onSuccess: () => client.invalidateQueries({ queryKey: notificationsQuery.queryKey }),
  });
}

/** Saves a file the server makes (an export) under the name it gives, else `fallbackName`. */
export const useDownload = (path: string, fallbackName: string) => useChange({ mutationFn: () => downloadFromApi(path, fallbackName) });

/** The preferences the account keeps for all its devices. */
export async function loadAccountPreferences(): Promise<RemotePreferences> {
  return unwrap(await api.GET<RemotePreferences>("/v1/me/preferences"));
}

export async function saveAccountPreferences(body: Omit<RemotePreferences, "updated_at">): Promise<void> {
  unwrap(await api.PUT("/v1/me/preferences", { body }));
}

/** A fresh proof of identity, which the server asks for before a sensitive change to the account. */
export async function stepUp(body: { password: string; code?: string }): Promise<void> {
  unwrap(await api.POST("/v1/auth/step-up", { body }));
}

/** A shared note's name: the last segment of its path without a final ".md". */
export function sharedTitle(path: string): string {
  const name = path.split("/").pop() ?? path;
  return name.replace(/\.md$/i, "");
}

export interface WorkspaceMember {
  user_id: string;
  email: string;
  /** The server may leave it out for someone who never gave a name. */
  name?: string;
  avatar_url?: string | null;
  role: string;
  status?: string;
  // Given to owners and admins only.
  storage_bytes?: number;
  last_sign_in_at?: string | null;
  two_factor?: boolean;
}

/** A named group of a workspace's members. */
export interface Team {
  id: string;
  name: string;
  members: number;
}

const isMember = (v: unknown) => isRecord(v) && hasText(v, "user_id", "email", "role");
const isTeam = (v: unknown) => isRecord(v) && hasText(v, "id", "name") && typeof v.members === "number";

const inWorkspace = (workspace_id: string) => ({ params: { path: { workspace_id } } });

/**
 * The people of a workspace: the settings page's member list, and whom to share with or mention.
 * Not retried: a refused or failed list shows so at once.
 */
export const membersQuery = (workspaceId: string) =>
  queryOptions({
    queryKey: ["workspace-members", workspaceId],
    queryFn: async () =>
      unwrap(await api.GET("/v1/workspaces/{workspace_id}/members", inWorkspace(workspaceId)), itemsOf<WorkspaceMember>(isMember)).items,
    retry: false,
  });

/** The teams of a workspace; each team's own member list sits under this key. */
export const teamsQuery = (workspaceId: string) =>
  queryOptions({
    queryKey: ["workspace-groups", workspaceId],
    queryFn: async () => unwrap(await api.GET("/v1/workspaces/{workspace_id}/groups", inWorkspace(workspaceId)), itemsOf<Team>(isTeam)).items,
  });
