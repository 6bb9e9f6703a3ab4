// The workspace settings page's cached server data: one key and one fetch each, so sections that
// read the same data share it. The member and team lists are shared with the vault pages, in lib/queries.
import { infiniteQueryOptions, queryOptions } from "@tanstack/react-query";
import { ApiError, isPage, pageQuery, unwrap, type Page } from "@korvel/api-client";
import { api } from "../lib/api";
import { hasText, isRecord, itemsOf, teamsQuery } from "../lib/queries";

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
