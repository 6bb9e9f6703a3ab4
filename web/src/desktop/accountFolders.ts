// On the desktop every account vault is also a folder on this computer, linked to it and kept in sync
// in the background while the window does not have it open; folders that exist only here join the
// account. So the notes are ordinary files for the file manager, other editors and the MCP server.
import { matchQuery, type QueryClient, type QueryKey } from "@tanstack/react-query";
import { VaultSession, type SessionAuth, type Vault } from "@korvel/sync";
import { isRecord } from "@korvel/core";
import { queryClient } from "../lib/api";
import { apiBaseUrl } from "../lib/config";
import { localVaultsQuery } from "../lib/desktopQueries";
import { vaultsQuery } from "../lib/queries";
import { accessToken, deviceName, deviceKey, hasUser, refresh, sessionStore, type SessionState } from "../lib/session";
import { storageGet, storageSet } from "../lib/storage";
import type { Store } from "../lib/store";
import {
  linkLocalVault, listLocalVaults, mirrorLocalVault, trashLocalVault, watchLocalVault, type LocalVault,
} from "../platform/commands";
import { NativeFileSystem, NativeStateStore } from "../platform/nativeVault";
import { createServerVault } from "./serverVault";

export const REFRESH_EVERY_MS = 5 * 60_000;
const HANDBACK_CHECKS = 50;
const HANDBACK_CHECK_MS = 100;

/**
 * Account vaults made for local folders whose link then failed, by local vault id. Kept on the device
 * so that a later run links the folder to that vault instead of making another one.
 */
export const PENDING_KEY = "korvel.accountFolders.pending";

/** What a background sync of one folder needs of its session. */
export interface FolderSession {
  open(): Promise<void>;
  syncNow(): Promise<void>;
  close(): Promise<void>;
}

export interface AccountFolderDeps {
  queries: QueryClient;
  session: Store<SessionState>;
  listLocal: () => Promise<LocalVault[]>;
  mirror: (remoteId: string, name: string) => Promise<LocalVault>;
  link: (id: string, remoteId: string | null) => Promise<LocalVault>;
  trash: (id: string) => Promise<void>;
  createServerVault: (name: string) => Promise<string>;
  openSession: (folder: LocalVault) => FolderSession;
  watch: (id: string, onChange: () => void) => () => void;
  storage: { get: (key: string) => string | undefined; set: (key: string, value: string) => void };
  sleep: (ms: number) => Promise<void>;
}

interface Running {
  session: FolderSession;
  stopWatch?: () => void;
}

type VaultListData = { items: Vault[]; offline: boolean };

const quietly = <T>(work: Promise<T>) => void work.catch(() => undefined);

export function createAccountFolders(deps: AccountFolderDeps) {
  const running = new Map<string, Running>();
  // How many of the window's sessions have each folder: one that closes may still be saving while
  // the next one of the same folder has opened.
  const inWindow = new Map<string, number>();
  // The window's sessions of each folder that are closing: the folder is theirs until they have.
  const handingBack = new Map<string, Promise<void>>();
  const removing = new Set<string>();
  const tried = new Set<string>();
  let mirrored = "";
  let refreshing: Promise<void> | null = null;
  let mirroring: Promise<unknown> = Promise.resolve();

  const signedIn = () => hasUser(deps.session.get());
  const stale = (...keys: QueryKey[]) => {
    for (const queryKey of keys) quietly(deps.queries.invalidateQueries({ queryKey }));
  };

  const readPending = (): Record<string, string> => {
    try {
      const value: unknown = JSON.parse(deps.storage.get(PENDING_KEY) ?? "{}");
      return isRecord(value) ? (value as Record<string, string>) : {};
    } catch {
      return {};
    }
  };
  const writePending = (pending: Record<string, string>) => deps.storage.set(PENDING_KEY, JSON.stringify(pending));

  /** The account vault to link a folder to: one made for it earlier that still exists, else a new one. */
  async function serverVaultFor(folder: LocalVault): Promise<string> {
    const pending = readPending();
    const earlier = pending[folder.id];
    const list = deps.queries.getQueryData<VaultListData>(vaultsQuery.queryKey);
    const gone = earlier !== undefined && list !== undefined && !list.offline && !list.items.some((v) => v.id === earlier);
    if (earlier !== undefined && !gone) return earlier;
    const made = await deps.createServerVault(folder.name);
    writePending({ ...pending, [folder.id]: made });
    return made;
  }

  async function linkLocalOnlyVaults(): Promise<boolean> {
    if (!signedIn()) return false;
    let linked = false;
    for (const folder of await deps.listLocal()) {
      if (folder.remoteId !== null || tried.has(folder.id)) continue;
      tried.add(folder.id);
      try {
        await deps.link(folder.id, await serverVaultFor(folder));
        const { [folder.id]: _done, ...rest } = readPending();
        writePending(rest);
        linked = true;
      } catch {
        // Offline, or refused: the folder stays local for this run.
      }
    }
    if (linked) stale(localVaultsQuery.queryKey, vaultsQuery.queryKey);
    return linked;
  }

  async function mirrorAccountVaults(items: Vault[]): Promise<LocalVault[]> {
    const folders: LocalVault[] = [];
    for (const vault of items) {
      try {
        folders.push(await deps.mirror(vault.id, vault.name));
      } catch {
        // The next list change or refresh tries again.
      }
    }
    stale(localVaultsQuery.queryKey);
    return folders;
  }

  function stopSession(id: string): Promise<void> {
    const entry = running.get(id);
    if (!entry) return Promise.resolve();
    running.delete(id);
    entry.stopWatch?.();
    return entry.session.close();
  }

  function startSession(folder: LocalVault): void {
    const session = deps.openSession(folder);
    const entry: Running = { session };
    running.set(folder.id, entry);
    // Offline or signed out: the next refresh tries again.
    quietly(session.open());
    // Edits made by other programs go up at once.
    const stop = deps.watch(folder.id, () => quietly(session.syncNow()));
    if (running.get(folder.id) === entry) entry.stopWatch = stop;
    else stop();
  }

  function refreshNow(): Promise<void> {
    refreshing ??= (async () => {
      try {
        if (!signedIn()) {
          await Promise.all([...running.keys()].map((id) => stopSession(id).catch(() => undefined)));
          return;
        }
        const linked = (await deps.listLocal()).filter((v) => v.remoteId !== null && !removing.has(v.remoteId));
        const wanted = new Set(linked.filter((v) => !inWindow.has(v.id)).map((v) => v.id));
        for (const id of [...running.keys()]) if (!wanted.has(id)) quietly(stopSession(id));
        for (const folder of linked) {
          // Checked again: the window may have opened it, or a deletion begun, while the list loaded.
          if (!wanted.has(folder.id) || running.has(folder.id) || inWindow.has(folder.id) || removing.has(folder.remoteId!)) continue;
          startSession(folder);
        }
      } finally {
        refreshing = null;
      }
    })();
    return refreshing;
  }

  function onVaultList(data: VaultListData | undefined): void {
    if (!data || data.offline) return;
    const key = JSON.stringify(data.items.map((v) => [v.id, v.name]));
    if (key === mirrored) return;
    mirrored = key;
    // Local-only folders are linked first, so mirroring finds them linked and makes no second folder.
    mirroring = mirroring.then(async () => {
      await linkLocalOnlyVaults().catch(() => false);
      await mirrorAccountVaults(data.items).catch(() => undefined);
      await refreshNow().catch(() => undefined);
    });
  }

  function sessionStep(): void {
    if (signedIn()) quietly(deps.queries.fetchQuery(vaultsQuery));
    else mirrored = "";
    quietly(refreshNow());
  }

  return {
    start(): void {
      deps.queries.getQueryCache().subscribe((event) => {
        if (event.type !== "updated" || !matchQuery({ queryKey: vaultsQuery.queryKey, exact: true }, event.query)) return;
        onVaultList(event.query.state.data as VaultListData | undefined);
      });
      deps.session.subscribe((next, prev) => {
        if (next.status !== prev.status) sessionStep();
      });
      sessionStep();
      setInterval(() => quietly(refreshNow()), REFRESH_EVERY_MS);
    },
    refresh: refreshNow,
    linkLocalOnlyVaults,
    mirrorAccountVaults,
    /** The folder of one account vault, made when needed; the workspace opens account vaults as folders. */
    folderFor: (vault: Vault) => deps.mirror(vault.id, vault.name),
    /**
     * Called before the window opens a local vault (true) and when it closes one (false), with the
     * completion of the window session's close: the folder is handed back once that has settled.
     */
    async setOpenInWindow(id: string, open: boolean, closed: Promise<void> = Promise.resolve()): Promise<void> {
      if (open) {
        inWindow.set(id, (inWindow.get(id) ?? 0) + 1);
        // Waits for a background sync writing the folder, so the window reads every note it brought.
        await stopSession(id).catch(() => undefined);
        return;
      }
      const done = Promise.all([handingBack.get(id), closed.catch(() => undefined)]).then(() => undefined);
      handingBack.set(id, done);
      await done;
      if (handingBack.get(id) === done) handingBack.delete(id);
      const count = (inWindow.get(id) ?? 1) - 1;
      if (count > 0) inWindow.set(id, count);
      else inWindow.delete(id);
      await refreshNow().catch(() => undefined);
    },
    /** After an account vault was deleted: its folder goes to the Trash and is never synced again. */
    async trashAccountFolder(remoteId: string, leave: (localId: string) => Promise<void>): Promise<void> {
      removing.add(remoteId);
      try {
        const folder = (await deps.listLocal()).find((v) => v.remoteId === remoteId);
        if (!folder) return;
        await leave(folder.id);
        for (let i = 0; i < HANDBACK_CHECKS && inWindow.has(folder.id) && !handingBack.has(folder.id); i++) {
          await deps.sleep(HANDBACK_CHECK_MS);
        }
        // A window session that is closing keeps writing the folder until its close has settled.
        await handingBack.get(folder.id);
        await refreshing?.catch(() => undefined);
        await stopSession(folder.id).catch(() => undefined);
        await deps.trash(folder.id);
        stale(localVaultsQuery.queryKey);
      } finally {
        removing.delete(remoteId);
      }
    },
    /** Test seam: the folders with a background session. */
    runningIds: () => [...running.keys()],
  };
}

export type AccountFolders = ReturnType<typeof createAccountFolders>;

/** The page's sign-in as a vault session needs it. */
export const pageAuth: SessionAuth = {
  status: () => sessionStore.get().status,
  subscribe: (listener) => sessionStore.subscribe(() => listener()),
  accessToken,
  refresh,
};

function defaultDeps(): AccountFolderDeps {
  return {
    queries: queryClient,
    session: sessionStore,
    listLocal: listLocalVaults,
    mirror: mirrorLocalVault,
    link: linkLocalVault,
    trash: trashLocalVault,
    createServerVault,
    openSession: (folder) =>
      new VaultSession({
        vaultId: `local:${folder.id}`,
        remoteVaultId: folder.remoteId,
        apiBase: apiBaseUrl(),
        auth: pageAuth,
        deviceName: deviceName(),
        deviceId: storageGet(deviceKey),
        storage: async () => ({ fs: new NativeFileSystem(folder.id), state: new NativeStateStore(folder.id) }),
      }),
    watch: watchLocalVault,
    storage: { get: storageGet, set: storageSet },
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
  };
}

let folders: AccountFolders | null = null;

/** The page's account folders; made on first use, started by the desktop bridge. */
export function accountFolders(): AccountFolders {
  return (folders ??= createAccountFolders(defaultDeps()));
}

let started = false;

export function startAccountFolders(): void {
  if (started) return;
  started = true;
  accountFolders().start();
}
