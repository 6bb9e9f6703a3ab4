// The background download of recent history: a while after a synced vault opened, the versions of
// its notes and the texts of a few earlier versions each, so the history dialog opens at once.
import { useEffect } from "react";
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import { isHidden } from "@korvel/core";
import type { VaultSession } from "@korvel/sync";
import { useWorkspace } from "../context";
import { blobTextQuery, versionsQuery } from "./queries";

export const PREFETCH_VERSIONS = 5;
export const PREFETCH_NOTES = 500;
export const PREFETCH_DELAY_MS = 5_000;
const WORKERS = 2;

/**
 * Fetches the versions of the vault's first notes and a few earlier texts of each, two requests at a
 * time. The first failure stops it: the dialog then asks by itself.
 */
export async function prefetchHistory(session: VaultSession, queries: QueryClient, cancelled: () => boolean): Promise<void> {
  const vaultId = session.remoteVaultId;
  if (vaultId === null) return;
  const notes = session.store.get().paths.filter((p) => /\.md$/i.test(p) && !isHidden(p)).slice(0, PREFETCH_NOTES);
  let next = 0;
  let failed = false;
  const worker = async () => {
    while (!failed && !cancelled() && next < notes.length) {
      const path = notes[next++]!;
      const fileId = session.fileId(path);
      if (fileId === null) continue;
      try {
        const versions = await queries.fetchQuery(versionsQuery(vaultId, path, fileId));
        const earlier = versions.slice(1).filter((v) => !v.deleted && v.blob_hash).slice(0, PREFETCH_VERSIONS);
        for (const v of earlier) {
          if (failed || cancelled()) return;
          await queries.fetchQuery(blobTextQuery(vaultId, v.blob_hash!));
        }
      } catch {
        failed = true;
      }
    }
  };
  await Promise.all(Array.from({ length: WORKERS }, worker));
}

/** Switched on by the workspace page once the vault is ready; leaving the vault cancels it. */
export function useHistoryPrefetch(enabled: boolean): void {
  const c = useWorkspace();
  const queries = useQueryClient();
  useEffect(() => {
    if (!enabled || c.session.remoteVaultId === null) return;
    let cancelled = false;
    const timer = setTimeout(() => void prefetchHistory(c.session, queries, () => cancelled), PREFETCH_DELAY_MS);
    return () => {
      cancelled = true;
      clearTimeout(timer);
    };
  }, [c, queries, enabled]);
}
