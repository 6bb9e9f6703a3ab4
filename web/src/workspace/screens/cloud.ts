// What the workspace asks the product's server about its vault: the vault's record (which says whether
// it belongs to a team workspace), the folders with limited access, and the knowledge base's passages.
import { queryOptions, useQuery } from "@tanstack/react-query";
import { unwrap } from "@korvel/api-client";
import { api } from "../../lib/api";
import { restrictionsQueryKey } from "../../components/vaults/grants";
import { isRecord } from "@korvel/core";
import { hasText, itemsOf, vaultQuery, workspaceIdOf } from "../../lib/queries";
import { useWorkspace } from "../context";
import type { KBSearchResults } from "./sidePanelModel";

export interface Restriction {
  id: string;
  folder: string;
  private: boolean;
}

const isRestriction = (v: unknown) => isRecord(v) && hasText(v, "id", "folder") && typeof v.private === "boolean";

export const restrictionsQuery = (vaultId: string) =>
  queryOptions({
    queryKey: restrictionsQueryKey(vaultId),
    queryFn: async () =>
      unwrap(await api.GET("/v1/vaults/{vault_id}/restrictions", { params: { path: { vault_id: vaultId } } }), itemsOf<Restriction>(isRestriction)).items,
    retry: false,
    staleTime: 30_000,
  });

const isKBSearchResults = (v: unknown): v is KBSearchResults =>
  isRecord(v) && Array.isArray(v.passages) && typeof v.pending === "number" &&
  v.passages.every((p) => isRecord(p) && hasText(p, "chunk_id", "path", "text"));

/** While the knowledge base still indexes files, the same question is asked again this often. */
export const KB_PENDING_POLL_MS = 3_000;
export const KB_DEFAULT_LIMIT = 20;

/** Passages of one vault's knowledge base by meaning. */
export async function searchKnowledgeBase(vaultId: string, query: string, limit = KB_DEFAULT_LIMIT): Promise<KBSearchResults> {
  return unwrap(await api.POST("/v1/kb/search", { body: { query, vault_ids: [vaultId], limit } }), isKBSearchResults);
}

/** When to ask again: while an answer says files still wait to be indexed; else never. */
export function whilePending(answer: { pending: number } | undefined): number | false {
  return answer !== undefined && answer.pending > 0 ? KB_PENDING_POLL_MS : false;
}

/** Passages of the vault's knowledge base by meaning; fresh for `fresh` ms and never retried. */
export const kbSearchQuery = (vaultId: string, query: string, limit: number, fresh: number) =>
  queryOptions({
    queryKey: ["kb-search", vaultId, query, limit],
    queryFn: () => searchKnowledgeBase(vaultId, query, limit),
    retry: false,
    staleTime: fresh,
    refetchInterval: (q) => whilePending(q.state.data),
  });

export interface CloudVault {
  /** The server vault belongs to a team workspace. */
  shared: boolean;
  /** The server vault's record is loaded and names no workspace. */
  personal: boolean;
}

/** The kind of server vault the workspace syncs with; neither for a folder without one. */
export function useCloudVault(): CloudVault {
  const remote = useWorkspace().session.remoteVaultId;
  const record = useQuery({ ...vaultQuery(remote ?? ""), enabled: remote !== null });
  if (remote === null || !record.data) return { shared: false, personal: false };
  const shared = workspaceIdOf(record.data) !== undefined;
  return { shared, personal: !shared };
}
