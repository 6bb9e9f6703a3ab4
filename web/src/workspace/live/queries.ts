// The server records of a note's comments and versions, with one cache key and one fetch each, so the
// panel, the dialogs and the background download read and refresh the same entries; and the changes
// made to them.
import { queryOptions, useQueryClient } from "@tanstack/react-query";
import { ApiError, isProblem, trimBase, unwrap } from "@korvel/api-client";
import { isRecord, type TextAnchor } from "@korvel/core";
import { api } from "../../lib/api";
import { apiBaseUrl } from "../../lib/config";
import { accessToken } from "../../lib/session";
import { hasText, itemsOf, useChange, type AfterChange } from "../../lib/queries";

export interface Comment {
  id: string;
  parent_id?: string;
  anchor?: TextAnchor;
  body: string;
  author_id: string;
  author_name?: string;
  author_email?: string;
  created_at: string;
  resolved_at?: string;
  deleted?: boolean;
}

export interface Version {
  id: string;
  file_id: string;
  op: string;
  path: string;
  device_id?: string;
  author_name?: string;
  author_email?: string;
  created_at: string;
  deleted?: boolean;
  blob_hash?: string;
}

const isComment = (v: unknown) => isRecord(v) && hasText(v, "id", "body", "author_id", "created_at");
const isVersion = (v: unknown) => isRecord(v) && hasText(v, "id", "file_id", "path", "created_at");

export const COMMENTS_POLL_MS = 30_000;
export const VERSIONS_FRESH_MS = 5 * 60_000;

export const commentsQuery = (vaultId: string, fileId: string) =>
  queryOptions({
    queryKey: ["comments", vaultId, fileId],
    queryFn: async () =>
      unwrap(
        await api.GET("/v1/vaults/{vault_id}/files/{file_id}/comments", { params: { path: { vault_id: vaultId, file_id: fileId } } }),
        itemsOf<Comment>(isComment),
      ).items,
    refetchInterval: COMMENTS_POLL_MS,
  });

export const versionsQuery = (vaultId: string, path: string, fileId: string) =>
  queryOptions({
    queryKey: ["versions", vaultId, path],
    queryFn: async () =>
      unwrap(
        await api.GET("/v1/vaults/{vault_id}/files/{file_id}/versions", {
          params: { path: { vault_id: vaultId, file_id: fileId }, query: { limit: 100 } },
        }),
        (v): v is { versions: Version[] } => isRecord(v) && Array.isArray(v.versions) && v.versions.every(isVersion),
      ).versions,
    staleTime: VERSIONS_FRESH_MS,
    gcTime: Infinity,
  });

/** A content by its hash never changes, so it is fetched once for the page's life. */
export const blobTextQuery = (vaultId: string, hash: string) =>
  queryOptions({
    queryKey: ["blob-text", vaultId, hash],
    queryFn: async () => {
      // Raw bytes, not JSON: read past the typed client, with the same credentials.
      const token = await accessToken();
      const response = await fetch(`${trimBase(apiBaseUrl())}/v1/vaults/${encodeURIComponent(vaultId)}/blobs/${encodeURIComponent(hash)}`, {
        headers: token ? { Authorization: `Bearer ${token}` } : {},
        credentials: "omit",
      });
      if (!response.ok) {
        const problem: unknown = await response.json().catch(() => null);
        if (isProblem(problem)) throw new ApiError(problem);
        throw new Error(`Korvel API request failed with status ${response.status}`);
      }
      return new TextDecoder().decode(await response.arrayBuffer());
    },
    staleTime: Infinity,
    gcTime: Infinity,
  });

// ---- changes: each owns its request and the cache entries it makes stale ----

export interface NewComment {
  body: string;
  anchor?: unknown;
  /** Set on a reply. */
  parent_id?: string;
  /** The user ids named with @. */
  mentions: string[];
}

/** Marks a note's comments stale after any change to them. */
function useRefreshComments(vaultId: string, fileId: string) {
  const client = useQueryClient();
  return () => void client.invalidateQueries({ queryKey: commentsQuery(vaultId, fileId).queryKey });
}

export function usePostComment(vaultId: string, fileId: string) {
  const refresh = useRefreshComments(vaultId, fileId);
  return useChange({
    mutationFn: async (body: NewComment) =>
      unwrap(await api.POST("/v1/vaults/{vault_id}/files/{file_id}/comments", { params: { path: { vault_id: vaultId, file_id: fileId } }, body })),
    onSuccess: refresh,
  });
}

export function useResolveComment(vaultId: string, fileId: string) {
  const refresh = useRefreshComments(vaultId, fileId);
  return useChange({
    mutationFn: async ({ id, resolved }: { id: string; resolved: boolean }) =>
      unwrap(await api.PATCH("/v1/vaults/{vault_id}/comments/{comment_id}", { params: { path: { vault_id: vaultId, comment_id: id } }, body: { resolved } })),
    onSuccess: refresh,
  });
}

export function useDeleteComment(vaultId: string, fileId: string) {
  const refresh = useRefreshComments(vaultId, fileId);
  return useChange({
    mutationFn: async (id: string) =>
      unwrap(await api.DELETE("/v1/vaults/{vault_id}/comments/{comment_id}", { params: { path: { vault_id: vaultId, comment_id: id } } })),
    onSuccess: refresh,
  });
}

/**
 * Makes an earlier version the note's current one. The restored text reaches the vault like any other
 * change, by `sync`, before the change counts as done.
 */
export function useRestoreVersion(vaultId: string, sync: () => Promise<unknown>, screen?: AfterChange<void, Version>) {
  return useChange(
    {
      mutationFn: async (v: Version) => {
        unwrap(await api.POST("/v1/vaults/{vault_id}/files/{file_id}/versions/{version_id}/restore", {
          params: { path: { vault_id: vaultId, file_id: v.file_id, version_id: v.id } },
        }));
        await sync();
      },
    },
    screen,
  );
}
