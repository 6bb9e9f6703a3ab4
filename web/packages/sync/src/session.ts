// One open vault: its texts in memory, the one queue through which every access to its storage
// passes, when to save and when to sync, and the realtime hints from the server. Editors only touch
// the in-memory texts; the queue writes them out and runs the sync engine, so the two never race.
import { Slices, fileKind, merge3, pathKey } from "@korvel/core";
import { conflictName } from "./conflictName";
import { decodeStrict, encodeUtf8 } from "./utf8";
import { SyncEngine } from "./engine";
import { MemoryFileSystem, MemoryStateStore } from "./storage/memory";
import { IndexedDbFileSystem, IndexedDbStateStore, openVaultDatabase } from "./storage/indexeddb";
import { systemClock } from "./storage/clock";
import { ApiError } from "@korvel/api-client";
import { HttpTransport } from "./transport";
import { isFileChangedError, type Clock, type FileSystem, type Hasher, type LocalEntry, type StateStore, type SyncEntry, type SyncState, type Transport } from "./types";

export const EDIT_SYNC_DELAY_MS = 10_000;
const SAVE_DELAY_MS = 400;
const FILE_OP_SYNC_DELAY_MS = 300;
const SAFETY_NET_MS = 60_000;
const FIRST_RETRY_MS = 2_000;
const MAX_RETRY_MS = 60_000;
const HEAD_SYNC_DELAY_MS = 100;
const REALTIME_MAX_BACKOFF_MS = 30_000;
const REALTIME_AUTH_RENEW_MS = 5 * 60_000;

export interface VaultStorage {
  fs: FileSystem;
  state: StateStore;
  close?: () => void | Promise<void>;
}

export type StorageFactory = (vaultId: string) => Promise<VaultStorage>;

/** The vault's browser database where there is one, else memory. */
export const defaultStorage: StorageFactory = async (vaultId) => {
  if (!globalThis.indexedDB) return { fs: new MemoryFileSystem(), state: new MemoryStateStore() };
  const db = await openVaultDatabase(vaultId);
  return { fs: new IndexedDbFileSystem(db), state: new IndexedDbStateStore(db), close: () => db.close() };
};

export type AuthStatus = "loading" | "signedOut" | "signedIn" | "offline";

/** What the session needs of the page's sign-in. */
export interface SessionAuth {
  status(): AuthStatus;
  subscribe(listener: () => void): () => void;
  accessToken(): Promise<string | undefined>;
  /** Renews the sign-in; false when that failed or the sign-in has ended. */
  refresh(): Promise<boolean>;
}

/** Page life-cycle hooks; the default listens on the global object where it can. */
export interface PageHooks {
  /** The page is being hidden or left. */
  onLeave(listener: () => void): () => void;
  onOnline(listener: () => void): () => void;
  isOnline(): boolean;
}

export interface WebSocketLike {
  send(data: string): void;
  close(): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: { code: number }) => void) | null;
  onerror: ((event: unknown) => void) | null;
}

export interface VaultSessionOptions {
  /** Names the local copy; on the desktop "local:" and the local vault id. */
  vaultId: string;
  /** The server vault; vaultId when not given; null for a local-only vault. */
  remoteVaultId?: string | null;
  apiBase: string;
  auth: SessionAuth;
  /** Written into conflict-copy names ("Chrome on Windows"). */
  deviceName: string;
  deviceId?: string;
  storage?: StorageFactory;
  transport?: Transport;
  realtime?: boolean;
  /** How long edits wait before they sync (a build setting). */
  editSyncDelayMs?: number;
  clock?: Clock;
  hasher?: Hasher;
  page?: PageHooks;
  webSocket?: (url: string) => WebSocketLike;
  random?: () => number;
  /** A note for developers; the detail is a name, or the failure itself with its cause. */
  log?: (message: string, detail: unknown) => void;
}

export interface VaultSnapshot {
  status: "loading" | "ready" | "error";
  /** The last failure, as it was thrown; null once a sync or save goes through. */
  error: unknown;
  syncing: boolean;
  offline: boolean;
  signedOut: boolean;
  paths: string[];
  revision: number;
  /** Local files that do not sync because the vault path rules refuse their names, sorted. */
  notSynced: readonly string[];
  /**
   * Why the last save failed and which texts it left unsaved (sorted); null once a save goes
   * through. The texts stay in memory and the save is tried again.
   */
  saveFailure: SaveFailure | null;
}

export interface SaveFailure {
  /** What the storage threw. */
  error: unknown;
  paths: readonly string[];
}

export type DocListener = (path: string, text: string | null) => void;

/** A small observable value: every change replaces the snapshot and tells every listener. */
export class SnapshotStore {
  private listeners = new Set<(s: VaultSnapshot) => void>();
  constructor(private value: VaultSnapshot) {}
  get(): VaultSnapshot {
    return this.value;
  }
  set(patch: Partial<VaultSnapshot>): void {
    this.value = { ...this.value, ...patch };
    for (const l of [...this.listeners]) l(this.value);
  }
  subscribe(listener: (s: VaultSnapshot) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

function defaultPage(): PageHooks {
  const g = globalThis as unknown as {
    addEventListener?: (type: string, fn: () => void) => void;
    removeEventListener?: (type: string, fn: () => void) => void;
    document?: { visibilityState?: string; hasFocus?: () => boolean; addEventListener?: (t: string, f: () => void) => void; removeEventListener?: (t: string, f: () => void) => void };
    navigator?: { onLine?: boolean };
  };
  return {
    onLeave(listener) {
      const fn = () => {
        if (g.document?.visibilityState === "visible" && g.document.hasFocus?.()) return;
        listener();
      };
      g.addEventListener?.("pagehide", fn);
      g.document?.addEventListener?.("visibilitychange", fn);
      return () => {
        g.removeEventListener?.("pagehide", fn);
        g.document?.removeEventListener?.("visibilitychange", fn);
      };
    },
    onOnline(listener) {
      g.addEventListener?.("online", listener);
      return () => g.removeEventListener?.("online", listener);
    },
    isOnline: () => g.navigator?.onLine !== false,
  };
}

const collator = new Intl.Collator();

/** Vault ids of sessions open in this page: their storage is in use. */
const openSessions = new Map<string, number>();

export function openSessionVaultIds(): string[] {
  return [...openSessions.keys()];
}

type Timer = ReturnType<typeof setTimeout>;

export class VaultSession {
  readonly vaultId: string;
  readonly remoteVaultId: string | null;
  /**
   * What the last failed sync or open threw (a transport's ApiError, a storage's refusal, ...), so
   * a screen can say what went wrong; null once a sync succeeds or waits for sign-in.
   */
  failure: unknown = null;
  readonly store = new SnapshotStore({ status: "loading", error: null, syncing: false, offline: false, signedOut: false, paths: [], revision: 0, notSynced: [], saveFailure: null });

  private fs: FileSystem | undefined;
  private state: StateStore | undefined;
  private closeStorage: (() => void | Promise<void>) | undefined;
  private engine: SyncEngine | undefined;
  private readonly clock: Clock;
  private readonly page: PageHooks;
  private readonly log: (message: string, detail: unknown) => void;

  private readonly docs = new Map<string, string>();
  private readonly dirty = new Set<string>();
  /** Paths whose write is under way: taken out of `dirty`, not yet on the storage. */
  private readonly writing = new Set<string>();
  private readonly drafts = new Map<string, string>();
  private readonly moves = new Map<string, string>();
  private readonly flushed = new Map<string, string>();
  private readonly mtimes = new Map<string, number>();
  private readonly held = new Set<string>();
  private readonly docListeners = new Set<DocListener>();
  private listedPaths = new Set<string>();
  private keys = new Set<string>();

  private tail: Promise<unknown> = Promise.resolve();
  private scheduled: Timer | undefined;
  private editTimer: Timer | undefined;
  private saveTimer: Timer | undefined;
  private safetyNet: ReturnType<typeof setInterval> | undefined;
  private retryDelay = FIRST_RETRY_MS;
  private edits = 0;
  private closed = false;
  private unsubscribers: (() => void)[] = [];
  private socket: WebSocketLike | undefined;
  private realtimeTimer: Timer | undefined;
  private realtimeAttempt = 0;

  constructor(private readonly options: VaultSessionOptions) {
    this.vaultId = options.vaultId;
    this.remoteVaultId = options.remoteVaultId === undefined ? options.vaultId : options.remoteVaultId;
    this.clock = options.clock ?? systemClock;
    this.page = options.page ?? defaultPage();
    this.log = options.log ?? ((message, detail) => console.warn(message, detail));
  }

  // ---- reading ----

  text(path: string): string | undefined {
    return this.docs.get(path);
  }

  has(path: string): boolean {
    return this.keys.has(pathKey(path));
  }

  textFiles(): { path: string; content: string }[] {
    return [...this.docs].map(([path, content]) => ({ path, content }));
  }

  /** The server's file id of this path's live entry; null before the file first synced. */
  fileId(path: string): string | null {
    return this.syncedEntry(path)?.fileId ?? null;
  }

  /** The server's version id of this path's live entry: it changes when a change of the file syncs, not as it is typed. */
  versionId(path: string): string | null {
    return this.syncedEntry(path)?.versionId ?? null;
  }

  private syncedEntry(path: string): SyncEntry | undefined {
    const key = pathKey(path);
    const files = this.engine?.loadedState?.files ?? this.storedState?.files ?? {};
    return Object.values(files).find((e) => !e.deleted && pathKey(e.path) === key);
  }

  private storedState: SyncState | undefined;

  readBinary(path: string): Promise<Uint8Array> {
    return this.queue(() => this.requireFs().read(path));
  }

  onDoc(listener: DocListener): () => void {
    this.docListeners.add(listener);
    return () => this.docListeners.delete(listener);
  }

  isDraft(path: string): boolean {
    return this.drafts.has(path);
  }

  /** Saves what is typed now, after every step already queued; settles with the save's outcome. */
  save(): Promise<void> {
    return this.queue(() => this.flush());
  }

  /** Whether any typed text has not reached the storage yet (waiting for its save, or refused). */
  hasUnsaved(): boolean {
    return this.dirty.size > 0 || this.writing.size > 0;
  }

  // ---- the queue ----

  /** Runs a step after every earlier one, whatever their outcome; the caller sees its own result. */
  private queue<T>(step: () => Promise<T>): Promise<T> {
    const run = this.tail.then(step, step);
    this.tail = run.then(
      () => undefined,
      () => undefined,
    );
    return run;
  }

  private requireFs(): FileSystem {
    if (!this.fs) throw new Error("vault is not open");
    return this.fs;
  }

  // ---- writing ----

  write(path: string, text: string, options: { live?: boolean } = {}): void {
    if (this.docs.get(path) === text) return;
    this.docs.set(path, text);
    if (!this.keys.has(pathKey(path))) this.updatePaths();
    const draft = this.drafts.get(path);
    if (draft !== undefined) {
      if (text.trim() === "" || text === draft) {
        this.bump();
        return;
      }
      this.drafts.delete(path);
    }
    this.dirty.add(path);
    this.edits++;
    this.bump();
    this.restartSaveTimer();
    // Not pushed back by further typing: a long stretch of typing still syncs every few seconds.
    if (!options.live && this.editTimer === undefined) this.startEditTimer();
  }

  replace(path: string, text: string): void {
    this.write(path, text);
    this.tell(path, text);
  }

  create(path: string, text: string, options: { draft?: boolean } = {}): void {
    this.docs.set(path, text);
    if (options.draft) {
      this.drafts.set(path, text);
    } else {
      this.dirty.add(path);
      this.scheduleSync(FILE_OP_SYNC_DELAY_MS);
    }
    this.updatePaths();
    this.bump();
  }

  writeBinary(path: string, bytes: Uint8Array): Promise<void> {
    return this.queue(async () => {
      await this.requireFs().writeAtomic(path, bytes);
      this.listedPaths.add(path);
      this.updatePaths();
      this.bump();
      this.scheduleSync(FILE_OP_SYNC_DELAY_MS);
    });
  }

  rename(from: string, to: string): Promise<void> {
    // Memory moves at once, so typing right after goes to the new path.
    for (const map of [this.docs, this.flushed, this.mtimes] as Map<string, unknown>[]) {
      if (map.has(from)) {
        map.set(to, map.get(from));
        map.delete(from);
      }
    }
    if (this.dirty.delete(from)) this.dirty.add(to);
    if (this.drafts.delete(from)) this.dirty.add(to);
    if (this.listedPaths.delete(from)) this.listedPaths.add(to);
    this.moves.set(from, to);
    this.updatePaths();
    this.bump();
    return this.queue(async () => {
      const fs = this.requireFs();
      try {
        if ((await fs.list()).some((e) => e.name === from)) {
          await fs.rename(from, to);
          // A moved file may get a new time, which must not look like another program's edit.
          const moved = (await fs.list()).find((e) => e.name === to);
          if (moved) this.mtimes.set(to, moved.mtimeMs);
        }
      } finally {
        this.moves.delete(from);
      }
      await this.flush();
    }).finally(() => this.scheduleSync(FILE_OP_SYNC_DELAY_MS));
  }

  remove(path: string): Promise<void> {
    if (this.drafts.delete(path)) {
      this.docs.delete(path);
      this.updatePaths();
      this.bump();
      return Promise.resolve();
    }
    return this.queue(async () => {
      await this.requireFs().remove(path);
      this.docs.delete(path);
      this.dirty.delete(path);
      this.flushed.delete(path);
      this.mtimes.delete(path);
      this.listedPaths.delete(path);
      this.updatePaths();
      this.bump();
      this.scheduleSync(FILE_OP_SYNC_DELAY_MS);
    });
  }

  /**
   * Removes a folder whole where the storage can (see `FileSystem.removeFolder`); the removals of
   * its files that follow then find nothing left on disk and only forget them.
   */
  removeFolderWhole(folder: string): Promise<void> {
    return this.queue(async () => {
      const fs = this.requireFs();
      if (fs.removeFolder) await fs.removeFolder(folder);
    });
  }

  /** The wanted path, or the first free "stem 2.ext", "stem 3.ext", ... */
  freePath(wanted: string): string {
    if (!this.has(wanted)) return wanted;
    const slash = wanted.lastIndexOf("/");
    const dot = wanted.lastIndexOf(".");
    const [stem, ext] = dot > slash ? [wanted.slice(0, dot), wanted.slice(dot)] : [wanted, ""];
    for (let n = 2; ; n++) {
      const candidate = `${stem} ${n}${ext}`;
      if (!this.has(candidate)) return candidate;
    }
  }

  private tell(path: string, text: string | null): void {
    for (const l of [...this.docListeners]) l(path, text);
  }

  private bump(): void {
    this.store.set({ revision: this.store.get().revision + 1 });
  }

  private updatePaths(): void {
    const all = new Set<string>(this.listedPaths);
    for (const p of this.docs.keys()) all.add(p);
    const paths = [...all].sort(collator.compare);
    this.keys = new Set(paths.map(pathKey));
    this.store.set({ paths });
  }

  // ---- timers ----

  private restartSaveTimer(): void {
    if (this.saveTimer !== undefined) clearTimeout(this.saveTimer);
    this.saveTimer = setTimeout(() => {
      this.saveTimer = undefined;
      this.queue(() => this.flush()).catch((error: unknown) => {
        this.store.set({ error });
        // The reason may pass (a folder made writable again, a disk with room): try again.
        this.retryLater();
      });
    }, SAVE_DELAY_MS);
  }

  private startEditTimer(): void {
    this.editTimer = setTimeout(() => {
      this.editTimer = undefined;
      void this.syncNow();
    }, this.options.editSyncDelayMs ?? EDIT_SYNC_DELAY_MS);
  }

  scheduleSync(delay: number): void {
    if (this.closed) return;
    if (this.scheduled !== undefined) clearTimeout(this.scheduled);
    this.scheduled = setTimeout(() => {
      this.scheduled = undefined;
      void this.syncNow();
    }, delay);
  }

  // ---- save and reconcile ----

  /** Schedules a sync after the retry delay, and doubles the delay for the next failure. */
  private retryLater(): void {
    this.scheduleSync(this.retryDelay);
    this.retryDelay = Math.min(this.retryDelay * 2, MAX_RETRY_MS);
  }

  /**
   * Writes the edited texts, never over a file that another program changed since: each write
   * expects the file to hold what this session last wrote or read, and the storage checks that as
   * it replaces the file. A path held back stays edited until a reconcile has merged that change.
   * A failure is kept in the snapshot, with the texts it left unsaved, until a save goes through.
   */
  private async flush(): Promise<void> {
    try {
      await this.writeDirty();
    } catch (error) {
      this.store.set({ saveFailure: { error, paths: [...this.dirty].sort() } });
      throw error;
    }
    if (this.store.get().saveFailure !== null) this.store.set({ saveFailure: null });
  }

  private async writeDirty(): Promise<void> {
    if (this.dirty.size === 0) return;
    const fs = this.requireFs();
    const taken = [...this.dirty];
    this.dirty.clear();
    for (const path of taken) this.writing.add(path);
    const written: string[] = [];
    try {
      const listed = byName(await fs.list());
      for (const path of taken) {
        const text = this.docs.get(path);
        if (text === undefined) continue;
        const recorded = this.mtimes.get(path);
        if (recorded !== undefined && listed.get(path)?.mtimeMs !== recorded) {
          // Changed elsewhere since this session wrote or read it: reconcile merges first.
          this.dirty.add(path);
          continue;
        }
        const base = this.flushed.get(path);
        try {
          await fs.writeAtomic(path, encodeUtf8(text), base === undefined ? null : encodeUtf8(base));
        } catch (error) {
          if (!isFileChangedError(error)) throw error;
          // Changed elsewhere after the listing, or within the same listed time: reconcile must read it.
          this.mtimes.delete(path);
          this.dirty.add(path);
          continue;
        }
        this.flushed.set(path, text);
        written.push(path);
      }
    } catch (error) {
      // What was not written stays edited, for the next save.
      for (const path of taken) if (!written.includes(path) && this.docs.has(path)) this.dirty.add(path);
      throw error;
    } finally {
      for (const path of written) this.listedPaths.add(path);
      for (const path of taken) this.writing.delete(path);
    }
    const after = byName(await fs.list());
    for (const path of written) {
      const entry = after.get(path);
      if (entry) this.mtimes.set(path, entry.mtimeMs);
    }
  }

  /**
   * Reconcile, then save what it merged: a text merged with another writer's change (or a conflict
   * copy) reaches the storage now, not only after the next edit.
   */
  private async reconcileAndSave(): Promise<void> {
    await this.reconcile();
    await this.flush();
  }

  /** Brings the storage's files into memory, merging texts edited here meanwhile. */
  private async reconcile(): Promise<void> {
    const fs = this.requireFs();
    const listed = await fs.list();
    const targets = new Set(this.moves.values());
    const seen = new Set<string>();
    let changed = false;
    // Reading a large vault from storage that answers at once would hold the page for its whole
    // length: the page draws between slices of it.
    const slices = new Slices();
    for (const entry of listed) {
      if (slices.due()) await slices.next();
      const path = entry.name;
      if (this.moves.has(path)) continue;
      seen.add(path);
      if (this.drafts.delete(path)) changed = true;
      if (fileKind(path) === "binary" || this.mtimes.get(path) === entry.mtimeMs) continue;
      // Vanished, unreadable, or not UTF-8: not a text this session edits.
      const text = await fs.read(path).then(decodeStrict, () => null);
      if (text === null) continue;
      this.mtimes.set(path, entry.mtimeMs);
      const base = this.flushed.get(path);
      this.flushed.set(path, text);
      const mine = this.docs.get(path);
      if (mine === undefined || (!this.dirty.has(path) && mine !== text)) {
        this.docs.set(path, text);
        this.tell(path, text);
        changed = true;
      } else if (this.dirty.has(path) && text !== base) {
        const merged = merge3(base ?? "", mine, text);
        if (merged !== null) {
          this.docs.set(path, merged);
          if (merged === text) this.dirty.delete(path);
          this.tell(path, merged);
        } else {
          const taken = new Set([...listed.map((e) => pathKey(e.name)), ...[...this.docs.keys()].map(pathKey)]);
          const copy = conflictName(path, this.options.deviceName, this.clock.now(), (k) => taken.has(k));
          this.docs.set(copy, text);
          this.dirty.add(copy);
        }
        changed = true;
      }
    }
    for (const path of [...this.docs.keys()]) {
      if (seen.has(path) || targets.has(path) || this.drafts.has(path)) continue;
      if (this.dirty.has(path)) {
        // Removed elsewhere while edited here: the edit wins and is written back at the next save,
        // as a new file.
        this.mtimes.delete(path);
        this.flushed.delete(path);
        continue;
      }
      this.docs.delete(path);
      this.flushed.delete(path);
      this.mtimes.delete(path);
      this.tell(path, null);
      changed = true;
    }
    const before = this.store.get().paths;
    this.listedPaths = seen;
    this.updatePaths();
    const after = this.store.get().paths;
    if (changed || before.length !== after.length || before.some((p, i) => p !== after[i])) this.bump();
  }

  // ---- syncing ----

  private set(patch: Partial<VaultSnapshot>): void {
    this.store.set(patch);
  }

  private waitForSignIn(): void {
    this.failure = null;
    this.set({ syncing: false, offline: false, signedOut: true, error: null, ...(this.store.get().status === "loading" ? { status: "ready" } : {}) });
  }

  syncNow(): Promise<void> {
    if (this.scheduled !== undefined) {
      clearTimeout(this.scheduled);
      this.scheduled = undefined;
    }
    return this.queue(() => this.runSync());
  }

  private async runSync(): Promise<void> {
    if (this.closed) return;
    this.set({ syncing: true });
    if (this.editTimer !== undefined) {
      clearTimeout(this.editTimer);
      this.editTimer = undefined;
    }
    const editsBefore = this.edits;
    try {
      await this.flush();
      if (this.remoteVaultId === null) {
        await this.reconcileAndSave();
        this.retryDelay = FIRST_RETRY_MS;
        this.failure = null;
        this.set({ syncing: false, offline: false, status: "ready", error: null });
        return;
      }
      if (!this.engine) throw new Error("vault is not open");
      if (this.options.auth.status() === "signedOut") {
        // What the storage holds shows while nobody is signed in: a folder of notes is not empty.
        await this.reconcile();
        return this.waitForSignIn();
      }
      if (!this.page.isOnline()) throw new Error("offline");
      await this.engine.sync();
      await this.reconcileAndSave();
      this.retryDelay = FIRST_RETRY_MS;
      this.failure = null;
      this.set({ syncing: false, offline: false, signedOut: false, status: "ready", error: null, notSynced: this.engine.notSynced() });
      if (this.edits !== editsBefore && this.editTimer === undefined) this.startEditTimer();
    } catch (error) {
      if (error instanceof ApiError && error.status === 401) {
        const renewed = await this.options.auth.refresh();
        if (!renewed && this.options.auth.status() === "signedOut") {
          await this.reconcile().catch(() => undefined);
          return this.waitForSignIn();
        }
      }
      this.log("sync failed", error);
      this.failure = error;
      this.set({ syncing: false, offline: true, error });
      this.retryLater();
    }
  }

  // ---- lifecycle ----

  /** Opens the storage and brings the vault in; a failure to open shows as status "error" too. */
  async open(): Promise<void> {
    try {
      await this.openStorage();
    } catch (error) {
      this.log("open failed", error);
      this.failure = error;
      this.set({ status: "error", error });
      throw error;
    }
  }

  private async openStorage(): Promise<void> {
    const storage = await (this.options.storage ?? defaultStorage)(this.vaultId);
    this.fs = storage.fs;
    this.state = storage.state;
    this.closeStorage = storage.close;
    openSessions.set(this.vaultId, (openSessions.get(this.vaultId) ?? 0) + 1);
    this.unsubscribers.push(this.page.onLeave(() => this.leavePage()));
    if (this.remoteVaultId === null) {
      await this.queue(() => this.reconcile());
      this.set({ status: "ready" });
      return;
    }
    const remote = this.remoteVaultId;
    const { auth } = this.options;
    this.engine = new SyncEngine({
      vaultId: remote,
      fs: storage.fs,
      state: storage.state,
      transport:
        this.options.transport ??
        new HttpTransport({ baseUrl: this.options.apiBase, vaultId: remote, token: async () => (await auth.accessToken()) ?? "" }),
      deviceName: this.options.deviceName,
      deviceId: this.options.deviceId,
      clock: this.options.clock,
      hasher: this.options.hasher,
      held: () => this.held,
      onEvent: (event) => {
        if (event.type === "skipped") this.log("sync left a server file alone: its name is not allowed in a vault", event.path);
        if (event.type === "unwritable") this.log("sync left a server file alone: it cannot be written here", `${event.path}: ${event.error}`);
      },
    });
    this.safetyNet = setInterval(() => this.scheduleSync(0), SAFETY_NET_MS);
    this.unsubscribers.push(this.page.onOnline(() => this.scheduleSync(0)));
    this.unsubscribers.push(
      auth.subscribe(() => {
        if (auth.status() === "signedIn" && this.store.get().signedOut) this.scheduleSync(0);
      }),
    );
    if (this.options.realtime ?? true) this.connectRealtime();
    this.storedState = await storage.state.load();
    if (this.storedState && this.storedState.cursor > 0) {
      // A copy from an earlier visit opens at once, also offline; the sync follows.
      await this.queue(() => this.reconcile());
      this.set({ status: "ready" });
      void this.syncNow();
      return;
    }
    await this.syncNow();
    if (this.store.get().status === "loading") this.set({ status: this.store.get().offline ? "error" : "ready" });
  }

  private leavePage(): void {
    if (this.editTimer !== undefined) void this.syncNow();
    else this.queue(() => this.flush()).catch(() => undefined);
  }

  /** Settles once a sync already queued has finished and the typed text is saved. */
  async close(): Promise<void> {
    if (this.closed) return;
    this.closed = true;
    for (const t of [this.scheduled, this.editTimer, this.saveTimer, this.realtimeTimer]) if (t !== undefined) clearTimeout(t);
    if (this.safetyNet !== undefined) clearInterval(this.safetyNet);
    for (const u of this.unsubscribers) u();
    this.unsubscribers = [];
    const socket = this.socket;
    this.socket = undefined;
    socket?.close();
    await this.queue(() => this.flush()).catch(() => undefined);
    const count = (openSessions.get(this.vaultId) ?? 1) - 1;
    if (count > 0) openSessions.set(this.vaultId, count);
    else openSessions.delete(this.vaultId);
    await this.closeStorage?.();
  }

  // ---- live co-editing ----

  hold(path: string): Promise<{ fileId: string; text: string } | null> {
    const engine = this.engine;
    if (!engine || this.dirty.has(path)) return Promise.resolve(null);
    return this.queue(async () => {
      if (!(await engine.isInSync(path))) return null;
      const text = this.flushed.get(path) ?? this.docs.get(path);
      const fileId = this.fileId(path);
      if (text === undefined || fileId === null) return null;
      this.held.add(fileId);
      return { fileId, text };
    });
  }

  release(fileId: string, keepLocal: boolean): void {
    if (!this.held.delete(fileId)) return;
    const path = this.engine?.loadedState?.files[fileId]?.path;
    void this.engine?.release(fileId, keepLocal, path === undefined ? undefined : this.docs.get(path));
    this.scheduleSync(0);
  }

  // ---- realtime hints ----

  private connectRealtime(): void {
    if (this.closed) return;
    const make = this.options.webSocket ?? ((url: string) => new WebSocket(url) as unknown as WebSocketLike);
    const url = this.options.apiBase.replace(/\/+$/, "").replace(/^http/, "ws") + "/v1/realtime";
    let socket: WebSocketLike;
    try {
      socket = make(url);
    } catch (error) {
      this.log("realtime connection failed", error);
      return this.reconnectLater(0);
    }
    this.socket = socket;
    let renew: ReturnType<typeof setInterval> | undefined;
    const sendAuth = async () => {
      const token = await this.options.auth.accessToken();
      if (token && this.socket === socket) socket.send(JSON.stringify({ type: "auth", access_token: token }));
    };
    socket.onopen = () => void sendAuth();
    socket.onmessage = (event) => {
      let msg: { type?: unknown; vault_id?: unknown; head_seq?: unknown };
      try {
        msg = JSON.parse(String(event.data));
      } catch {
        return;
      }
      if (msg?.type === "ready") {
        this.realtimeAttempt = 0;
        socket.send(JSON.stringify({ type: "subscribe", vault_ids: [this.remoteVaultId] }));
        if (renew === undefined) renew = setInterval(() => void sendAuth(), REALTIME_AUTH_RENEW_MS);
      } else if (msg?.type === "ping") {
        socket.send(JSON.stringify({ type: "pong" }));
      } else if (msg?.type === "head" && msg.vault_id === this.remoteVaultId) {
        const head = typeof msg.head_seq === "number" ? msg.head_seq : 0;
        void this.headArrived(head);
      }
    };
    socket.onerror = () => undefined;
    socket.onclose = (event) => {
      if (renew !== undefined) clearInterval(renew);
      if (this.closed || this.socket !== socket) return;
      this.socket = undefined;
      this.reconnectLater(event.code);
    };
  }

  private reconnectLater(code: number): void {
    const random = this.options.random ?? Math.random;
    const delay = Math.min(REALTIME_MAX_BACKOFF_MS, 1000 * 2 ** this.realtimeAttempt) * (0.5 + random() * 0.5);
    this.realtimeTimer = setTimeout(async () => {
      this.realtimeTimer = undefined;
      if (this.closed) return;
      if (code === 4001 || code === 4002) await this.options.auth.refresh();
      this.realtimeAttempt++;
      this.connectRealtime();
    }, delay);
  }

  private async headArrived(head: number): Promise<void> {
    const state = this.engine?.loadedState ?? (await this.state?.load());
    if (!state || head > state.cursor) this.scheduleSync(HEAD_SYNC_DELAY_MS);
  }
}

function byName(entries: LocalEntry[]): Map<string, LocalEntry> {
  return new Map(entries.map((e) => [e.name, e]));
}
