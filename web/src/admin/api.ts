// The staff console's records and server calls. The console is a thin client: the server decides who
// is staff, and every answer here is only what it chose to send.
import { infiniteQueryOptions, keepPreviousData, queryOptions, useInfiniteQuery, useMutation, useQueryClient } from "@tanstack/react-query";
import { isPage, pageQuery, unwrap, type Page } from "@korvel/api-client";
import { isRecord } from "@korvel/core";
import { api, errorCode } from "../lib/api";

export const PAGE_SIZE = 50;

/** Every console query key starts here, so one change can make all of them stale. */
const ADMIN_KEY = ["admin"] as const;

export type Tone = "neutral" | "accent" | "danger" | "success" | "warning";
export type AccountStatus = "active" | "disabled" | "deleted";

export interface Overview {
  users_total: number;
  users_new_1d: number;
  users_new_7d: number;
  users_new_30d: number;
  users_deleted_30d: number;
  users_active_1d: number;
  users_active_7d: number;
  users_active_30d: number;
  workspaces_total: number;
  vaults_total: number;
  vaults_trash: number;
  notes_total: number;
  attachments_total: number;
  storage_bytes: number;
  signups: { day: string; count: number }[];
  platforms: { platform: string; count: number }[];
}

export interface AccountRow {
  id: string;
  email: string;
  name: string;
  admin: boolean;
  status: AccountStatus | string;
  locked: boolean;
  email_verified: boolean;
  storage_bytes: number;
  vaults: number;
  last_seen_at: string | null;
  created_at: string;
}

export interface WorkspaceRow {
  id: string;
  name: string;
  slug: string;
  owner_email: string | null;
  deleted_at: string | null;
  members: number;
  storage_bytes: number;
  created_at: string | null;
}

export interface AdminVault {
  id: string;
  name: string;
  deleted_at: string | null;
  purge_after: string | null;
  owner_type: "user" | "workspace" | string;
  owner_id: string;
  owner_name: string;
  files: number;
  storage_bytes: number;
  head_seq: number;
  created_at: string;
}

export interface OwnerStorage {
  owner_type: string;
  owner_id: string;
  owner_name: string;
  storage_bytes: number;
}

export interface Storage {
  counted_bytes: number;
  counted_at: string;
  owners: number;
  blob_bytes: number;
  blobs: number;
  top: OwnerStorage[];
}

export interface AuditEvent {
  id: string;
  at: string;
  actor_id: string | null;
  actor_email: string;
  action: string;
  metadata: Record<string, unknown>;
  ip: string | null;
}

export interface AccountDetail {
  user: {
    id: string;
    email: string;
    name: string;
    admin: boolean;
    status: AccountStatus | string;
    email_verified: boolean;
    locked: boolean;
    two_factor_enabled: boolean;
    created_at: string;
    last_seen_at: string | null;
  };
  storage_bytes: number;
  vaults: AdminVault[];
  workspaces: {
    workspace_id: string;
    name: string;
    role: string;
    status: string;
    joined_at: string | null;
    workspace_deleted: boolean;
  }[];
  devices: {
    id: string;
    name: string;
    platform: string;
    app_version: string | null;
    last_seen_at: string | null;
    last_ip: string | null;
    revoked_at: string | null;
    active_sessions: number;
  }[];
}

export interface WorkspaceDetail {
  workspace: {
    id: string;
    name: string;
    slug: string;
    owner_email: string | null;
    deleted_at: string | null;
    storage_bytes: number;
  };
  members: { user_id: string | null; email: string; name: string; role: string; status: string; joined_at: string | null }[];
  vaults: AdminVault[];
}

export type SupportStatus = "open" | "closed";

export interface AdminSupportMessage {
  id: string;
  created_at: string;
  topic: string;
  name: string;
  email: string;
  message: string;
  status: SupportStatus | string;
  closed_at: string | null;
  closed_by: string | null;
  page_url: string | null;
  user_agent: string;
  ip: string | null;
}

/** The changes a staff member can make to an account; the server takes exactly one per request. */
export type AccountChange =
  | { status: "disabled" | "active" }
  | { email_verified: true }
  | { unlock: true }
  | { reset_two_factor: true };

// ---- shapes: only what the pages read is checked, so a thin answer fails here and not mid-render ----

type Guard<T> = (value: unknown) => value is T;


function shape<T>(texts: string[], lists: string[] = []): Guard<T> {
  return (v: unknown): v is T =>
    isRecord(v) && texts.every((k) => typeof v[k] === "string") && lists.every((k) => Array.isArray(v[k]));
}

const isOverview = (v: unknown): v is Overview =>
  isRecord(v) && typeof v.users_total === "number" && Array.isArray(v.signups) && Array.isArray(v.platforms);
const isAccountRow = shape<AccountRow>(["id", "email"]);
const isWorkspaceRow = shape<WorkspaceRow>(["id", "name"]);
const isVault = shape<AdminVault>(["id", "name", "owner_type"]);
const isEvent = (v: unknown): v is AuditEvent => shape<AuditEvent>(["id", "at", "action"])(v) && isRecord(v.metadata);
const isStorage = (v: unknown): v is Storage => isRecord(v) && typeof v.counted_bytes === "number" && Array.isArray(v.top);
const isSupportMessage = shape<AdminSupportMessage>(["id", "created_at", "email", "message", "status"]);
const isAccountDetail = (v: unknown): v is AccountDetail =>
  isRecord(v) && isAccountRow(v.user) && [v.vaults, v.workspaces, v.devices].every(Array.isArray);
const isWorkspaceDetail = (v: unknown): v is WorkspaceDetail =>
  isRecord(v) && isWorkspaceRow(v.workspace) && Array.isArray(v.members) && Array.isArray(v.vaults);
const isRecount = (v: unknown): v is { owners: number } => isRecord(v) && typeof v.owners === "number";

function pageOf<T>(isItem: Guard<T>): Guard<Page<T>> {
  return (v: unknown): v is Page<T> => isPage(v) && v.items.every(isItem);
}

// ---- refusals ----

const REFUSALS = new Set(["not_admin", "admin_two_factor_required", "admin_email_unverified", "admin_unavailable"]);

/** Whether the server turned the person away from the console (rather than failing one request). */
export function isRefusal(error: unknown): boolean {
  const code = errorCode(error);
  return code !== undefined && REFUSALS.has(code);
}

// ---- reads ----

type Query = Record<string, string | undefined>;

// The first read of every console page is the access check: asked once, never retried.
export const overviewQuery = queryOptions({
  queryKey: [...ADMIN_KEY, "overview"],
  queryFn: async () => unwrap(await api.GET("/v1/admin/overview"), isOverview),
  retry: false,
});

export const storageQuery = queryOptions({
  queryKey: [...ADMIN_KEY, "storage"],
  queryFn: async () => unwrap(await api.GET("/v1/admin/storage"), isStorage),
});

export const accountQuery = (id: string) =>
  queryOptions({
    queryKey: [...ADMIN_KEY, "account", id],
    queryFn: async () => unwrap(await api.GET("/v1/admin/users/{id}", { params: { path: { id } } }), isAccountDetail),
    retry: false,
  });

export const workspaceQuery = (id: string) =>
  queryOptions({
    queryKey: [...ADMIN_KEY, "workspace", id],
    queryFn: async () => unwrap(await api.GET("/v1/admin/workspaces/{id}", { params: { path: { id } } }), isWorkspaceDetail),
    retry: false,
  });

export const supportMessageQuery = (id: string) =>
  queryOptions({
    queryKey: [...ADMIN_KEY, "support-message", id],
    queryFn: async () => unwrap(await api.GET("/v1/admin/support-messages/{id}", { params: { path: { id } } }), isSupportMessage),
    retry: false,
  });

/** A list read page by page; a new filter keeps the old rows in view until its first page arrives. */
function listQuery<T>(path: string, isItem: Guard<T>, query: Query, pathParams: Record<string, string> = {}) {
  return infiniteQueryOptions({
    queryKey: [...ADMIN_KEY, path, pathParams, query],
    queryFn: async ({ pageParam }) =>
      unwrap(
        await api.GET(path, { params: { path: pathParams, query: { ...query, ...pageQuery(pageParam, PAGE_SIZE) } } }),
        pageOf(isItem),
      ),
    initialPageParam: undefined as string | undefined,
    getNextPageParam: (last) => last.next_cursor || undefined,
    placeholderData: keepPreviousData,
  });
}

/** A paged list as one growing list of rows, with the query for its paging and errors. */
export function usePagedList<T>(options: ReturnType<typeof listQuery<T>>) {
  const list = useInfiniteQuery(options);
  return { list, rows: list.data?.pages.flatMap((page) => page.items) ?? [] };
}

export const accountsQuery = (q: string, status: string) =>
  listQuery("/v1/admin/users", isAccountRow, { q: q || undefined, status: status || undefined });
export const workspacesQuery = (q: string) => listQuery("/v1/admin/workspaces", isWorkspaceRow, { q: q || undefined });
export const vaultsQuery = (q: string, state: string) =>
  listQuery("/v1/admin/vaults", isVault, { q: q || undefined, state: state || undefined });
export const logQuery = () => listQuery("/v1/admin/log", isEvent, {});
export const activityQuery = (id: string, action: string) =>
  listQuery("/v1/admin/users/{id}/activity", isEvent, { action: action || undefined }, { id });
export const supportQuery = (status: string) => listQuery("/v1/admin/support-messages", isSupportMessage, { status });

// ---- changes ----

export async function trashVault(id: string): Promise<void> {
  unwrap(await api.DELETE("/v1/admin/vaults/{id}", { params: { path: { id } } }));
}

export async function restoreVault(id: string): Promise<void> {
  unwrap(await api.POST("/v1/admin/vaults/{id}/restore", { params: { path: { id } } }));
}

export async function recountStorage(): Promise<{ owners: number }> {
  return unwrap(await api.POST("/v1/admin/storage/recount"), isRecount);
}

export async function changeAccount(id: string, change: AccountChange): Promise<void> {
  unwrap(await api.PATCH("/v1/admin/users/{id}", { params: { path: { id } }, body: change }));
}

export async function signOutAccount(id: string): Promise<void> {
  unwrap(await api.POST("/v1/admin/users/{id}/sign-out", { params: { path: { id } } }));
}

export async function setSupportStatus(id: string, status: SupportStatus): Promise<AdminSupportMessage> {
  return unwrap(await api.PATCH("/v1/admin/support-messages/{id}", { params: { path: { id } }, body: { status } }), isSupportMessage);
}

/**
 * A console change. After it succeeds every console answer is stale and fetched again, so what is
 * shown is what the server now holds.
 */
export function useAdminChange<A, R>(change: (arg: A) => Promise<R>, onDone?: (result: R) => void) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: change,
    onSuccess: (result) => {
      onDone?.(result);
      return queryClient.invalidateQueries({ queryKey: ADMIN_KEY });
    },
  });
}
