// The server calls of the pages that belong to no feature: an invitation's preview and acceptance,
// an app's OAuth consent, the desktop program's hand-off code, and a note shared with the person.
import { queryOptions, useQueryClient } from "@tanstack/react-query";
import { unwrap } from "@korvel/api-client";
import { api } from "../lib/api";
import { isRecord } from "@korvel/core";
import { useChange, workspacesQuery, type AfterChange } from "../lib/queries";

export interface InvitationPreview {
  workspace_name: string;
  role: string;
  email?: string;
}

const isPreview = (v: unknown): v is InvitationPreview => isRecord(v) && typeof v.workspace_name === "string" && typeof v.role === "string";
const isJoined = (v: unknown): v is { id: string } => isRecord(v) && typeof v.id === "string" && v.id !== "";

/** What an invitation link offers; a link that is used up or wrong says so at once and stays so. */
export const invitationQuery = (token: string) =>
  queryOptions({
    queryKey: ["invitation", token],
    queryFn: async () => unwrap(await api.POST("/v1/invitations/preview", { body: { token } }), isPreview),
    retry: false,
    staleTime: Infinity,
  });

/** Joins the invitation's workspace; the answer is the workspace, which the workspace list then holds. */
export function useAcceptInvitation(token: string, screen?: AfterChange<{ id: string }, void>) {
  const client = useQueryClient();
  return useChange(
    {
      mutationFn: async () => unwrap(await api.POST("/v1/invitations/accept", { body: { token } }), isJoined),
      onSuccess: () => void client.invalidateQueries({ queryKey: workspacesQuery.queryKey }),
    },
    screen,
  );
}

export interface ConsentInfo {
  client_name: string;
  redirect_host: string;
  scopes: string[];
  error_redirect?: string;
}

function isConsentInfo(value: unknown): value is ConsentInfo {
  return (
    isRecord(value) && typeof value.client_name === "string" && typeof value.redirect_host === "string" &&
    Array.isArray(value.scopes) && value.scopes.every((s) => typeof s === "string") &&
    (value.error_redirect === undefined || typeof value.error_redirect === "string")
  );
}

const hasRedirect = (v: unknown): v is { redirect_to: string } => isRecord(v) && typeof v.redirect_to === "string";

/** The authorization request's parameters, as the app sent them. */
export type AuthorizeParams = Record<string, string | undefined>;

export async function readConsent(request: AuthorizeParams): Promise<ConsentInfo> {
  return unwrap(await api.GET("/v1/oauth/consent", { params: { query: request } }), isConsentInfo);
}

export interface ConsentDecision {
  request: AuthorizeParams;
  approve: boolean;
  scopes: string[];
  /** Empty for every vault. */
  vault_ids: string[];
}

/** Relays the person's decision; the answer names where the browser goes back to. */
export function useDecideConsent(screen?: AfterChange<{ redirect_to: string }, ConsentDecision>) {
  return useChange({ mutationFn: async (body: ConsentDecision) => unwrap(await api.POST("/v1/oauth/consent", { body }), hasRedirect) }, screen);
}

const isHandoffCode = (v: unknown): v is { code: string } => isRecord(v) && typeof v.code === "string" && v.code !== "";

/** A one-time code bound to the desktop program's PKCE challenge. */
export function useAppHandOff(challenge: string | undefined, screen?: AfterChange<{ code: string }, void>) {
  return useChange(
    { mutationFn: async () => unwrap(await api.POST("/v1/auth/app-handoff", { body: { code_challenge: challenge } }), isHandoffCode) },
    screen,
  );
}

export interface SharedNoteRecord {
  version_id: string;
  content: string;
  path: string;
}

function isNoteRecord(v: unknown): v is SharedNoteRecord {
  return isRecord(v) && typeof v.version_id === "string" && typeof v.path === "string" && (v.content === undefined || typeof v.content === "string");
}

const notePath = "/v1/vaults/{vault_id}/notes/{file_id}";

export async function fetchSharedNote(vaultId: string, fileId: string): Promise<SharedNoteRecord> {
  const note = unwrap(await api.GET(notePath, { params: { path: { vault_id: vaultId, file_id: fileId } } }), isNoteRecord);
  return { ...note, content: note.content ?? "" };
}

/** Saves over version `base`; the answer is the new version. A newer version saved by someone else is a 409. */
export async function saveSharedNote(vaultId: string, fileId: string, content: string, base: string): Promise<string> {
  const answer = unwrap(
    await api.PUT(notePath, { params: { path: { vault_id: vaultId, file_id: fileId } }, body: { content, base_version_id: base } }),
    (v): v is { version_id: string } => isRecord(v) && typeof v.version_id === "string",
  );
  return answer.version_id;
}
