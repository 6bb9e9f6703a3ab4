// Whether a local copy holds edits the server has not got: a sign-in that ends on its own (a
// refused renewal) must not take such copies with it.
import { pathKey, tryNormalizePath } from "@korvel/core";
import { webCryptoHasher } from "./storage/clock";
import { IndexedDbFileSystem, IndexedDbStateStore, VAULT_DATABASE_PREFIX, openVaultDatabase } from "./storage/indexeddb";
import { openSessionVaultIds } from "./session";
import type { FileSystem, Hasher, StateStore, SyncEntry } from "./types";

/** True when a file differs from what was last agreed with the server, or an agreed file is gone. */
export async function hasUnsyncedEdits(fs: FileSystem, state: StateStore, hasher: Hasher = webCryptoHasher): Promise<boolean> {
  const stored = await state.load();
  const live = new Map<string, SyncEntry>();
  for (const e of Object.values(stored?.files ?? {})) if (!e.deleted) live.set(pathKey(e.path), e);
  const seen = new Set<string>();
  for (const entry of await fs.list()) {
    const path = tryNormalizePath(entry.name);
    // Names sync never takes are not edits it could lose.
    if (path === null) continue;
    const key = pathKey(path);
    seen.add(key);
    const e = live.get(key);
    if (!e || e.path !== path || e.deferred || (await hasher(await fs.read(entry.name))) !== e.hash) return true;
  }
  for (const [key, e] of live) if (!e.remoteOnly && !seen.has(key)) return true;
  return false;
}

/**
 * Of these vault databases, the ones to keep: those a session of this page has open, those with
 * unsynced edits, and any that cannot be checked.
 */
export async function vaultDatabasesToKeep(names: string[]): Promise<Set<string>> {
  const open = new Set(openSessionVaultIds());
  const keep = new Set<string>();
  for (const name of names) {
    if (!name.startsWith(VAULT_DATABASE_PREFIX)) continue;
    const vaultId = name.slice(VAULT_DATABASE_PREFIX.length);
    if (open.has(vaultId)) {
      keep.add(name);
      continue;
    }
    try {
      const db = await openVaultDatabase(vaultId);
      try {
        if (await hasUnsyncedEdits(new IndexedDbFileSystem(db), new IndexedDbStateStore(db))) keep.add(name);
      } finally {
        db.close();
      }
    } catch {
      keep.add(name);
    }
  }
  return keep;
}
