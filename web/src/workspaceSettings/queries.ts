// The workspace settings page's cached server data: one key and one fetch each, so sections that
// read the same data share it. The member and team lists are shared with the vault pages, in lib/queries.
import { infiniteQueryOptions, queryOptions, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { ApiError, isPage, pageQuery, unwrap, type Page } from "@korvel/api-client";
import { api } from "../lib/api";
import { isRecord } from "@korvel/core";
import {
  hasText, itemsOf, membersQuery, teamsQuery, useChange, vaultsQuery, workspacesQuery, type AfterChange,
} from "../lib/queries";

export interface WorkspaceRecord {
  id: string;
  name: string;
  slug: string;
  /** The viewer's role. */
  role: string;
  /** Set while the workspace's security policy keeps the viewer from its vaults from here. */
  policy_block?: string;
}

export interface TeamMember {
  user_id: string;
  email: string;
}

export interface Invitation {
  id: string;
  email?: string;
  role: string;
  expires_at: string;
  link?: string;
}

export interface Domain {
  domain: string;
  verified_at?: string | null;
  txt_record: string;
}

export interface SsoConnection {
  protocol: "oidc" | "saml";
  issuer: string;
  client_id: string;
  enforced: boolean;
  tested_at?: string | null;
  redirect_url?: string | null;
  saml?: { metadata_url: string; acs_url: string } | null;
}

export interface ScimStatus {
  base_url: string;
  enabled: boolean;
  token_prefix?: string | null;
  last_used_at?: string | null;
}

export const CLIENTS = ["web", "desktop", "mobile", "api"] as const;
export type Client = (typeof CLIENTS)[number];
export const MCP_MODES = ["on", "read_only", "off"] as const;
export type McpMode = (typeof MCP_MODES)[number];

export interface WorkspacePolicy {
  require_two_factor: boolean;
  /** 0 is no limit. */
  session_hours: number;
  clients: Client[];
  mcp: McpMode;
  knowledge_base: boolean;
  drive: boolean;
}

export interface AuditEvent {
  id: string;
  action: string;
  actor_email?: string | null;
  at: string;
}

export interface AuditStream {
  url: string;
  last_error?: string | null;
}

const isRole = (v: Record<string, unknown>) => typeof v.role === "string";

export const isWorkspaceRecord = (v: unknown): v is WorkspaceRecord => isRecord(v) && hasText(v, "id", "name", "slug", "role");
const isTeamMember = (v: unknown) => isRecord(v) && hasText(v, "user_id", "email");
const isTime = (v: unknown): v is string => typeof v === "string" && !Number.isNaN(Date.parse(v));

export const isInvitation = (v: unknown): v is Invitation => isRecord(v) && hasText(v, "id") && isTime(v.expires_at) && isRole(v);
const isDomain = (v: unknown) => isRecord(v) && hasText(v, "domain", "txt_record");
export const isSsoConnection = (v: unknown): v is SsoConnection =>
  isRecord(v) && (v.protocol === "oidc" || v.protocol === "saml") && hasText(v, "issuer", "client_id") && typeof v.enforced === "boolean";
const isScimStatus = (v: unknown): v is ScimStatus => isRecord(v) && hasText(v, "base_url") && typeof v.enabled === "boolean";
const isAuditEvent = (v: unknown) => isRecord(v) && hasText(v, "id", "action", "at");
const hasSecret = (v: unknown): v is { secret?: string } => isRecord(v) && (v.secret === undefined || hasText(v, "secret"));
const hasToken = (v: unknown): v is { token: string } => isRecord(v) && hasText(v, "token") && v.token !== "";
export const isAuditStream = (v: unknown): v is AuditStream => isRecord(v) && hasText(v, "url");

const isOneOf = <T extends string>(list: readonly T[], v: unknown): v is T => typeof v === "string" && (list as readonly string[]).includes(v);

export function isWorkspacePolicy(v: unknown): v is WorkspacePolicy {
  return (
    isRecord(v) &&
    typeof v.require_two_factor === "boolean" &&
    Number.isInteger(v.session_hours) && (v.session_hours as number) >= 0 &&
    Array.isArray(v.clients) && v.clients.every((c) => isOneOf(CLIENTS, c)) &&
    isOneOf(MCP_MODES, v.mcp) &&
    typeof v.knowledge_base === "boolean" &&
    typeof v.drive === "boolean"
  );
}

const inWorkspace = (workspace_id: string) => ({ params: { path: { workspace_id } } });

/** The answer, or null when the server says there is none (404). */
async function orNone<T>(read: () => Promise<T>): Promise<T | null> {
  try {
    return await read();
  } catch (error) {
    if (error instanceof ApiError && error.status === 404) return null;
    throw error;
  }
}

export const workspaceQuery = (id: string) =>
  queryOptions({
    queryKey: ["workspace", id],
    queryFn: async () => unwrap(await api.GET("/v1/workspaces/{workspace_id}", inWorkspace(id)), isWorkspaceRecord),
  });

export const teamMembersQuery = (id: string, group_id: string) =>
  queryOptions({
    queryKey: [...teamsQuery(id).queryKey, group_id, "members"],
    queryFn: async () =>
      unwrap(
        await api.GET("/v1/workspaces/{workspace_id}/groups/{group_id}/members", { params: { path: { workspace_id: id, group_id } } }),
        itemsOf<TeamMember>(isTeamMember),
      ).items,
  });

export const invitationsQuery = (id: string) =>
  queryOptions({
    queryKey: ["invitations", id],
    queryFn: async () => unwrap(await api.GET("/v1/workspaces/{workspace_id}/invitations", inWorkspace(id)), itemsOf<Invitation>(isInvitation)).items,
  });

export const domainsQuery = (id: string) =>
  queryOptions({
    queryKey: ["domains", id],
    queryFn: async () => unwrap(await api.GET("/v1/workspaces/{workspace_id}/domains", inWorkspace(id)), itemsOf<Domain>(isDomain)).items,
  });

export const ssoQuery = (id: string) =>
  queryOptions({
    queryKey: ["sso", id],
    queryFn: () => orNone(async () => unwrap(await api.GET("/v1/workspaces/{workspace_id}/sso", inWorkspace(id)), isSsoConnection)),
    retry: false,
  });

export const scimQuery = (id: string) =>
  queryOptions({
    queryKey: ["scim", id],
    queryFn: async () => unwrap(await api.GET("/v1/workspaces/{workspace_id}/scim", inWorkspace(id)), isScimStatus),
  });

export const policyQuery = (id: string) =>
  queryOptions({
    queryKey: ["policy", id],
    queryFn: async () => unwrap(await api.GET("/v1/workspaces/{workspace_id}/policy", inWorkspace(id)), isWorkspacePolicy),
  });

export const AUDIT_PAGE_SIZE = 50;

const isAuditPage = (v: unknown): v is Page<AuditEvent> => isPage(v) && v.items.every(isAuditEvent);

/** The audit log for one filter (an action prefix, "" for everything), a page of 50 at a time. */
export const auditQuery = (id: string, action: string) =>
  infiniteQueryOptions({
    queryKey: ["audit", id, action],
    queryFn: async ({ pageParam }) =>
      unwrap(
        await api.GET("/v1/workspaces/{workspace_id}/audit", {
          params: { path: { workspace_id: id }, query: { ...pageQuery(pageParam, AUDIT_PAGE_SIZE), action: action || undefined } },
        }),
        isAuditPage,
      ),
    initialPageParam: undefined as string | undefined,
    getNextPageParam: (last) => last.next_cursor || undefined,
  });

export const auditStreamQuery = (id: string) =>
  queryOptions({
    queryKey: ["audit-stream", id],
    queryFn: () => orNone(async () => unwrap(await api.GET("/v1/workspaces/{workspace_id}/audit/stream", inWorkspace(id)), isAuditStream)),
    retry: false,
  });

// ---- changes: each owns its request and the cache entries it makes stale ----

/** Marks the workspace's lists stale that the sidebar and the home page show (its name, its vaults). */
export function refreshWorkspaceLists(client: QueryClient): void {
  void client.invalidateQueries({ queryKey: workspacesQuery.queryKey });
  void client.invalidateQueries({ queryKey: vaultsQuery.queryKey });
}

export function useRenameWorkspace(id: string) {
  const client = useQueryClient();
  return useChange({
    mutationFn: async (name: string) => unwrap(await api.PATCH("/v1/workspaces/{workspace_id}", { ...inWorkspace(id), body: { name } }), isWorkspaceRecord),
    onSuccess: (record) => {
      client.setQueryData(workspaceQuery(id).queryKey, record);
      void client.invalidateQueries({ queryKey: workspacesQuery.queryKey });
    },
  });
}

export function useTransferWorkspace(id: string) {
  const client = useQueryClient();
  return useChange({
    mutationFn: async (user_id: string) => unwrap(await api.POST("/v1/workspaces/{workspace_id}/transfer", { ...inWorkspace(id), body: { user_id } })),
    // The viewer's role has changed, and with it what every answer holds.
    onSuccess: () => void client.invalidateQueries(),
  });
}

export function useDeleteWorkspace(id: string, screen?: AfterChange<unknown, void>) {
  const client = useQueryClient();
  return useChange(
    { mutationFn: async () => unwrap(await api.DELETE("/v1/workspaces/{workspace_id}", inWorkspace(id))), onSuccess: () => refreshWorkspaceLists(client) },
    screen,
  );
}

export function useLeaveWorkspace(id: string, screen?: AfterChange<unknown, void>) {
  const client = useQueryClient();
  return useChange(
    { mutationFn: async () => unwrap(await api.POST("/v1/workspaces/{workspace_id}/leave", inWorkspace(id))), onSuccess: () => refreshWorkspaceLists(client) },
    screen,
  );
}

const atMember = (workspace_id: string, user_id: string) => ({ params: { path: { workspace_id, user_id } } });

export function useChangeMemberRole(id: string) {
  const client = useQueryClient();
  return useChange({
    mutationFn: async ({ userId, role }: { userId: string; role: string }) =>
      unwrap(await api.PATCH("/v1/workspaces/{workspace_id}/members/{user_id}", { ...atMember(id, userId), body: { role } })),
    onSettled: () => void client.invalidateQueries({ queryKey: membersQuery(id).queryKey }),
  });
}

export function useRemoveMember(id: string) {
  const client = useQueryClient();
  return useChange({
    mutationFn: async (userId: string) => unwrap(await api.DELETE("/v1/workspaces/{workspace_id}/members/{user_id}", atMember(id, userId))),
    onSettled: () => void client.invalidateQueries({ queryKey: membersQuery(id).queryKey }),
  });
}

export interface DeletedAccount {
  moved: { name: string }[];
}

const isDeletedAccount = (v: unknown): v is DeletedAccount =>
  isRecord(v) && Array.isArray(v.moved) && v.moved.every((m) => isRecord(m) && typeof m.name === "string");

/** Deletes a member's company account, giving their folders and notes to `transfer_to` when named. */
export async function deleteMemberAccount(id: string, userId: string, body: { transfer_to?: string }): Promise<DeletedAccount> {
  return unwrap(await api.POST("/v1/workspaces/{workspace_id}/members/{user_id}/delete-account", { ...atMember(id, userId), body }), isDeletedAccount);
}

const atTeam = (workspace_id: string, group_id: string) => ({ params: { path: { workspace_id, group_id } } });

/** Marks the team list stale (its counts), and with a team named, that team's members too. */
function useRefreshTeams(id: string) {
  const client = useQueryClient();
  return (groupId?: string) => {
    if (groupId !== undefined) void client.invalidateQueries({ queryKey: teamMembersQuery(id, groupId).queryKey });
    void client.invalidateQueries({ queryKey: teamsQuery(id).queryKey, exact: true });
  };
}

export function useCreateTeam(id: string) {
  const refresh = useRefreshTeams(id);
  return useChange({
    mutationFn: async (name: string) => unwrap(await api.POST("/v1/workspaces/{workspace_id}/groups", { ...inWorkspace(id), body: { name } })),
    onSuccess: () => refresh(),
  });
}

export function useDeleteTeam(id: string) {
  const refresh = useRefreshTeams(id);
  return useChange({
    mutationFn: async (groupId: string) => unwrap(await api.DELETE("/v1/workspaces/{workspace_id}/groups/{group_id}", atTeam(id, groupId))),
    onSettled: () => refresh(),
  });
}

export interface TeamChange {
  groupId: string;
  userId: string;
}

export function useAddTeamMember(id: string) {
  const refresh = useRefreshTeams(id);
  return useChange({
    mutationFn: async ({ groupId, userId }: TeamChange) =>
      unwrap(await api.POST("/v1/workspaces/{workspace_id}/groups/{group_id}/members", { ...atTeam(id, groupId), body: { user_id: userId } })),
    onSettled: (_r, _e, { groupId }) => refresh(groupId),
  });
}

export function useRemoveTeamMember(id: string) {
  const refresh = useRefreshTeams(id);
  return useChange({
    mutationFn: async ({ groupId, userId }: TeamChange) =>
      unwrap(
        await api.DELETE("/v1/workspaces/{workspace_id}/groups/{group_id}/members/{user_id}", {
          params: { path: { workspace_id: id, group_id: groupId, user_id: userId } },
        }),
      ),
    onSettled: (_r, _e, { groupId }) => refresh(groupId),
  });
}

export interface NewInvitation {
  role: string;
  /** None for a link anyone can use. */
  email?: string;
}

export function useInvite(id: string, screen?: AfterChange<Invitation, NewInvitation>) {
  const client = useQueryClient();
  return useChange(
    {
      mutationFn: async (body: NewInvitation) => unwrap(await api.POST("/v1/workspaces/{workspace_id}/invitations", { ...inWorkspace(id), body }), isInvitation),
      onSuccess: () => void client.invalidateQueries({ queryKey: invitationsQuery(id).queryKey }),
    },
    screen,
  );
}

export function useRevokeInvitation(id: string) {
  const client = useQueryClient();
  return useChange({
    mutationFn: async (invitation_id: string) =>
      unwrap(await api.DELETE("/v1/workspaces/{workspace_id}/invitations/{invitation_id}", { params: { path: { workspace_id: id, invitation_id } } })),
    onSettled: () => void client.invalidateQueries({ queryKey: invitationsQuery(id).queryKey }),
  });
}

export function useAddDomain(id: string, screen?: AfterChange<unknown, string>) {
  const client = useQueryClient();
  return useChange(
    {
      mutationFn: async (domain: string) => unwrap(await api.POST("/v1/workspaces/{workspace_id}/domains", { ...inWorkspace(id), body: { domain } })),
      onSuccess: () => void client.invalidateQueries({ queryKey: domainsQuery(id).queryKey }),
    },
    screen,
  );
}

export function useVerifyDomain(id: string) {
  const client = useQueryClient();
  return useChange({
    mutationFn: async (domain: string) =>
      unwrap(await api.POST("/v1/workspaces/{workspace_id}/domains/{domain}/verify", { params: { path: { workspace_id: id, domain } } })),
    onSettled: () => void client.invalidateQueries({ queryKey: domainsQuery(id).queryKey }),
  });
}

export function useSaveSso(id: string, screen?: AfterChange<SsoConnection, Record<string, unknown>>) {
  const client = useQueryClient();
  return useChange(
    {
      mutationFn: async (body: Record<string, unknown>) => unwrap(await api.PUT("/v1/workspaces/{workspace_id}/sso", { ...inWorkspace(id), body }), isSsoConnection),
      onSuccess: (connection) => client.setQueryData(ssoQuery(id).queryKey, connection),
    },
    screen,
  );
}

export function useRemoveSso(id: string, screen?: AfterChange<unknown, void>) {
  const client = useQueryClient();
  return useChange(
    {
      mutationFn: async () => unwrap(await api.DELETE("/v1/workspaces/{workspace_id}/sso", inWorkspace(id))),
      onSuccess: () => client.setQueryData(ssoQuery(id).queryKey, null),
    },
    screen,
  );
}

export function useMakeScimToken(id: string, screen?: AfterChange<string, void>) {
  const client = useQueryClient();
  return useChange(
    {
      mutationFn: async () => unwrap(await api.POST("/v1/workspaces/{workspace_id}/scim/token", inWorkspace(id)), hasToken).token,
      onSettled: () => void client.invalidateQueries({ queryKey: scimQuery(id).queryKey }),
    },
    screen,
  );
}

export function useTurnOffScim(id: string, screen?: AfterChange<unknown, void>) {
  const client = useQueryClient();
  return useChange(
    {
      mutationFn: async () => unwrap(await api.DELETE("/v1/workspaces/{workspace_id}/scim/token", inWorkspace(id))),
      onSettled: () => void client.invalidateQueries({ queryKey: scimQuery(id).queryKey }),
    },
    screen,
  );
}

export function useSavePolicy(id: string, screen?: AfterChange<WorkspacePolicy, WorkspacePolicy>) {
  const client = useQueryClient();
  return useChange(
    {
      mutationFn: async (policy: WorkspacePolicy) => unwrap(await api.PUT("/v1/workspaces/{workspace_id}/policy", { ...inWorkspace(id), body: policy }), isWorkspacePolicy),
      onSuccess: (policy) => {
        client.setQueryData(policyQuery(id).queryKey, policy);
        // The viewer may now be blocked, or no longer.
        void client.invalidateQueries({ queryKey: workspaceQuery(id).queryKey });
      },
    },
    screen,
  );
}

/** Starts sending the audit log to `url`; the answer's secret signs what is sent, shown once. */
export function useStartAuditStream(id: string, screen?: AfterChange<{ secret?: string }, string>) {
  const client = useQueryClient();
  return useChange(
    {
      mutationFn: async (url: string) => unwrap(await api.PUT("/v1/workspaces/{workspace_id}/audit/stream", { ...inWorkspace(id), body: { url } }), hasSecret),
      onSuccess: () => void client.invalidateQueries({ queryKey: auditStreamQuery(id).queryKey }),
    },
    screen,
  );
}

export function useStopAuditStream(id: string, screen?: AfterChange<unknown, void>) {
  const client = useQueryClient();
  return useChange(
    {
      mutationFn: async () => unwrap(await api.DELETE("/v1/workspaces/{workspace_id}/audit/stream", inWorkspace(id))),
      onSuccess: () => void client.invalidateQueries({ queryKey: auditStreamQuery(id).queryKey }),
    },
    screen,
  );
}
