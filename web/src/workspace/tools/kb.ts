// The knowledge-base part of the vault settings: what of a synced vault is indexed, and the index's
// status, which its admins manage. The search calls and the helpers that shape questions and answers
// are the workspace's (screens/cloud.ts, screens/sidePanelModel.ts).
import { queryOptions, useQueryClient } from "@tanstack/react-query";
import { unwrap } from "@korvel/api-client";
import { api } from "../../lib/api";
import { isRecord } from "@korvel/core";
import { useChange, type AfterChange } from "../../lib/queries";
import { whilePending } from "../screens/cloud";

export interface KBSettings {
  included: boolean;
  excluded_folders: string[];
  exclude_drive: boolean;
}

export interface KBStatus {
  available: boolean;
  indexed: boolean;
  documents: number;
  chunks: number;
  pending: number;
  failures: { path: string; error: string }[];
}

const isSettings = (v: unknown): v is KBSettings =>
  isRecord(v) && typeof v.included === "boolean" && typeof v.exclude_drive === "boolean" &&
  Array.isArray(v.excluded_folders) && v.excluded_folders.every((f) => typeof f === "string");
const isStatus = (v: unknown): v is KBStatus =>
  isRecord(v) && typeof v.available === "boolean" && typeof v.indexed === "boolean" &&
  ["documents", "chunks", "pending"].every((k) => typeof v[k] === "number") && Array.isArray(v.failures);

/** A folder typed to be left out: trimmed, with no leading or trailing "/". */
export function cleanKbFolder(typed: string): string {
  return typed.trim().replace(/^\/+|\/+$/g, "");
}

const inVault = (vaultId: string) => ({ params: { path: { vault_id: vaultId } } });

export const kbSettingsQuery = (vaultId: string) =>
  queryOptions({
    queryKey: ["kb-settings", vaultId],
    queryFn: async () => unwrap(await api.GET("/v1/vaults/{vault_id}/kb/settings", inVault(vaultId)), isSettings),
    retry: false,
  });

/** The index status, asked again every few seconds while files wait to be indexed. */
export const kbStatusQuery = (vaultId: string) =>
  queryOptions({
    queryKey: ["kb-status", vaultId],
    queryFn: async () => unwrap(await api.GET("/v1/vaults/{vault_id}/kb/status", inVault(vaultId)), isStatus),
    retry: false,
    staleTime: 0,
    refetchInterval: (q) => whilePending(q.state.data),
  });

/** Saves the whole settings record; the server's answer is what is shown after. */
export async function saveKbSettings(vaultId: string, settings: KBSettings): Promise<KBSettings> {
  return unwrap(await api.PUT("/v1/vaults/{vault_id}/kb/settings", { ...inVault(vaultId), body: settings }), isSettings);
}

export async function reindexKnowledgeBase(vaultId: string): Promise<void> {
  unwrap(await api.POST("/v1/vaults/{vault_id}/kb/reindex", inVault(vaultId)));
}

const useReloadStatus = (vaultId: string) => {
  const client = useQueryClient();
  return () => client.invalidateQueries({ queryKey: kbStatusQuery(vaultId).queryKey });
};

/** Saves the settings; the cache holds the server's answer and the index status is read again. */
export function useSaveKbSettings(vaultId: string, screen?: AfterChange<KBSettings, KBSettings>) {
  const client = useQueryClient();
  const reloadStatus = useReloadStatus(vaultId);
  return useChange(
    {
      mutationFn: (next: KBSettings) => saveKbSettings(vaultId, next),
      onSuccess: (saved) => {
        client.setQueryData(kbSettingsQuery(vaultId).queryKey, saved);
        void reloadStatus();
      },
    },
    screen,
  );
}

/** Indexes the whole knowledge base again; the status shows the work. */
export function useReindexKnowledgeBase(vaultId: string, screen?: AfterChange<void, void>) {
  const reloadStatus = useReloadStatus(vaultId);
  return useChange({ mutationFn: () => reindexKnowledgeBase(vaultId), onSuccess: reloadStatus }, screen);
}
