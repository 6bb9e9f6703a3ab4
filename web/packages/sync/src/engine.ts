// The sync engine: keeps one local copy of a server vault in step with the server, in rounds of
// pulling the change feed into the local copy, collecting the local differences as operations,
// uploading the contents the server lacks and committing. The companion's sync client does the same
// from the other side; both must reach the same files, merges and conflict copies.
import { fileKind, merge3, pathKey, tryNormalizePath } from "@korvel/core";
import { conflictName } from "./conflictName";
import { decodeStrict, encodeUtf8 } from "./utf8";
import { systemClock, webCryptoHasher } from "./storage/clock";
import { ApiError, ListingProgress } from "@korvel/api-client";
import {
  isMissingFileError,
  type ChangesPage,
  type Clock,
  type CommitOp,
  type FileSystem,
  type Hasher,
  type StateStore,
  type SyncEntry,
  type SyncState,
  type Transport,
} from "./types";

export const MAX_ROUNDS = 10;
const MAX_OPS = 1000;
const HASH_BATCH = 1000;
const PREFETCH_WIDTH = 8;
/** Uploads that run at once; the server sees them in any order, the commit comes after all. */
export const UPLOAD_WIDTH = 8;
/** Files read and hashed at once while scanning. */
const HASH_WIDTH = 32;

export type SyncEvent =
  | { type: "pulled"; changes: number }
  | { type: "committed"; ops: number }
  | { type: "done" }
  | { type: "conflict"; path: string; copy: string }
  | { type: "merged"; path: string }
  /** A server path the vault path rules refuse: this device leaves the file be. */
  | { type: "skipped"; path: string }
  /** A server file this device could not write (the local file system refused it): left on the server. */
  | { type: "unwritable"; path: string; error: string };

export interface EngineOptions {
  vaultId: string;
  fs: FileSystem;
  state: StateStore;
  transport: Transport;
  /** Written into conflict-copy names. */
  deviceName: string;
  /** Sent with every commit. */
  deviceId?: string;
  clock?: Clock;
  hasher?: Hasher;
  onEvent?: (event: SyncEvent) => void;
  /** File ids in live co-editing: neither committed nor overwritten until released. */
  held?: () => ReadonlySet<string>;
  /** Local files the caller keeps from the server for now. */
  holdBack?: (path: string) => boolean;
  /** A held-back local file that a new server file of the same key may simply overwrite. */
  replaceable?: (path: string) => boolean;
  /** Leave this server file's content on the server until fetched. */
  onDemand?: (path: string, size: number) => boolean;
}

/** A sync refused for a reason that trying again does not mend; its message says the reason. */
export class SyncRefusedError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "SyncRefusedError";
  }
}

export class SyncStuckError extends Error {
  constructor() {
    super("sync is stuck; changes keep conflicting");
    this.name = "SyncStuckError";
  }
}

/** A write, move or rename of one local file that the file system refused. */
class UnwritableError extends Error {
  constructor(readonly cause: unknown) {
    super(cause instanceof Error ? cause.message : String(cause));
    this.name = "UnwritableError";
  }
}

/** Runs a change to one local file; a refusal of the file system becomes an UnwritableError. */
async function writing<T>(change: () => Promise<T>): Promise<T> {
  try {
    return await change();
  } catch (error) {
    throw new UnwritableError(error);
  }
}

interface LocalFile {
  /** The name as the file system lists it. */
  disk: string;
  path: string;
  key: string;
  hash: string;
  size: number;
  mtimeMs: number;
}

interface RemoteFile {
  fileId: string;
  versionId: string;
  path: string;
  hash: string;
  deleted: boolean;
  size?: number;
}

interface Pending {
  op: "create" | "update" | "rename" | "delete";
  fileId?: string;
  path: string;
  hash?: string;
  disk?: string;
}

const byPath = (a: { path: string }, b: { path: string }) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);

export class SyncEngine {
  private readonly fs: FileSystem;
  private readonly store: StateStore;
  private readonly transport: Transport;
  private readonly clock: Clock;
  private readonly hasher: Hasher;
  private state: SyncState | undefined;
  private running: Promise<void> | undefined;
  /** key -> the local file at that key, rebuilt by every scan. */
  private local = new Map<string, LocalFile>();
  /** Local names the path rules refuse, as the last scan listed them: never synced. */
  private refused: string[] = [];
  /** key -> disk name of files that are there but could not be read: never taken as deleted. */
  private unreadable = new Map<string, string>();
  private readonly hashCache = new Map<string, { size: number; mtimeMs: number; hash: string }>();
  /**
   * Listed name -> its normal path and key, or null where the path rules refuse it, for the names
   * the last scan listed: every round and every watch round lists thousands of names that the rules
   * already judged.
   */
  private names = new Map<string, { path: string; key: string } | null>();
  private prefetched = new Map<string, Promise<Uint8Array>>();
  /** The store's identity as of the last pull's scan; undefined where it has none, null where it changed during the scan. */
  private scannedStore: string | null | undefined;
  /** file id -> the local text a hold ended with, for releases that drop the local copy. */
  private readonly released = new Map<string, string>();
  /** file id -> the base to merge local typing from in this pull, where it is not the agreed version. */
  private mergeBases = new Map<string, Uint8Array>();

  constructor(private readonly options: EngineOptions) {
    this.fs = options.fs;
    this.store = options.state;
    this.transport = options.transport;
    this.clock = options.clock ?? systemClock;
    this.hasher = options.hasher ?? webCryptoHasher;
  }

  /** One sync; a call while one runs joins it. */
  sync(): Promise<void> {
    this.running ??= this.run().finally(() => {
      this.running = undefined;
    });
    return this.running;
  }

  private emit(event: SyncEvent): void {
    this.options.onEvent?.(event);
  }

  private held(): ReadonlySet<string> {
    return this.options.held?.() ?? new Set();
  }

  private async loadState(): Promise<SyncState> {
    if (this.state) return this.state;
    const stored = await this.store.load();
    this.state = stored && stored.vaultId === this.options.vaultId ? stored : { vaultId: this.options.vaultId, cursor: 0, files: {} };
    return this.state;
  }

  private async save(): Promise<void> {
    await this.store.save(this.state!);
  }

  private async run(): Promise<void> {
    await this.loadState();
    let nextPage: Promise<ChangesPage> | undefined;
    for (let round = 0; round < MAX_ROUNDS; round++) {
      await this.pull(nextPage);
      nextPage = undefined;
      const { ops, pending } = this.collect();
      if (ops.length === 0) {
        if (typeof this.scannedStore === "string") this.state!.store = this.scannedStore;
        await this.save();
        this.emit({ type: "done" });
        return;
      }
      this.checkNotLost(pending);
      await this.upload(pending);
      const outcome = await this.transport.commit(ops, this.options.deviceId, crypto.randomUUID());
      // A refused batch changed nothing; the next pull brings the newer server state.
      if ("conflicts" in outcome) continue;
      this.applyResults(outcome.results, pending);
      // The next round's first page is asked for while the state is saved.
      if (round + 1 < MAX_ROUNDS) nextPage = this.changesFrom(this.state!.cursor);
      await this.save();
      this.emit({ type: "committed", ops: ops.length });
    }
    throw new SyncStuckError();
  }

  /**
   * Files missing from a folder that was unmounted, replaced or recreated under the same name are
   * not a person's deletes. Such a folder is told by what it is, not by its being empty: its
   * identity is not the one recorded at the last finished sync, and then nothing is deleted on the
   * server. A store without an identity keeps its state inside it, so its deletes are always its
   * own. Without a recorded identity (a state from before identities were kept) a copy that lists
   * no files while every live file would be deleted is refused as before.
   */
  private checkNotLost(pending: Pending[]): void {
    const deletes = pending.filter((p) => p.op === "delete").length;
    if (deletes === 0 || this.scannedStore === undefined) return;
    const recorded = this.state!.store;
    if (recorded !== undefined || this.scannedStore === null) {
      if (this.scannedStore === recorded) return;
      throw new SyncRefusedError(
        `the folder of this vault is not the one it synced with before; it may have been replaced or unmounted, so its ${deletes} missing files are not deleted on the server`,
      );
    }
    const held = this.held();
    const live = Object.values(this.state!.files).filter((e) => !e.deleted && !e.remoteOnly && !held.has(e.fileId)).length;
    if (this.local.size === 0 && this.unreadable.size === 0 && deletes === live) {
      throw new SyncRefusedError(`the local copy of this vault is empty; it may have been deleted or cleared, so its ${deletes} files are not deleted on the server`);
    }
  }

  // ---- the local side ----

  private liveKeys(): Map<string, SyncEntry> {
    const out = new Map<string, SyncEntry>();
    for (const e of Object.values(this.state!.files)) if (!e.deleted) out.set(this.keyOf(e.path), e);
    return out;
  }

  /** The key of a path; a file listed under exactly that spelling already has it worked out. */
  private keyOf(path: string): string {
    const named = this.names.get(path);
    return named && named.path === path ? named.key : pathKey(path);
  }

  /** A listed name's normal path and key, or null where the path rules refuse it. */
  private named(name: string, names: Map<string, { path: string; key: string } | null>): { path: string; key: string } | null {
    let named = this.names.get(name);
    if (named === undefined) {
      const path = tryNormalizePath(name);
      named = path === null ? null : { path, key: pathKey(path) };
    }
    names.set(name, named);
    return named;
  }

  private taken = (key: string): boolean => this.local.has(key) || this.unreadable.has(key) || this.liveKeys().has(key);

  private async scan(): Promise<void> {
    const listed = await this.fs.list();
    const groups = new Map<string, LocalFile[]>();
    const unreadable = new Map<string, string>();
    const names = new Map<string, { path: string; key: string } | null>();
    // Files not in the hash cache are read and hashed a batch at a time, so digests overlap.
    const fresh = listed.filter((e) => {
      const cached = this.hashCache.get(e.name);
      return !(cached && cached.size === e.size && cached.mtimeMs === e.mtimeMs) && this.named(e.name, names) !== null;
    });
    const hashed = new Map<string, { hash: string; size: number } | { error: unknown }>();
    for (let i = 0; i < fresh.length; i += HASH_WIDTH) {
      const batch = fresh.slice(i, i + HASH_WIDTH);
      const contents = await this.readBatch(batch.map((e) => e.name));
      await Promise.all(
        batch.map(async (e, j) => {
          const bytes = contents[j];
          if (!(bytes instanceof Uint8Array)) {
            hashed.set(e.name, { error: bytes?.error });
            return;
          }
          try {
            hashed.set(e.name, { hash: await this.hasher(bytes), size: bytes.byteLength });
          } catch (error) {
            hashed.set(e.name, { error });
          }
        }),
      );
    }
    const refused: string[] = [];
    for (const entry of listed) {
      const named = this.named(entry.name, names);
      // Names the path rules refuse never sync (other devices could not hold them); they are listed
      // so that the person learns of them.
      if (named === null) {
        refused.push(entry.name);
        continue;
      }
      const { path, key } = named;
      let hash: string;
      let size = entry.size;
      const read = hashed.get(entry.name);
      if (read === undefined) {
        hash = this.hashCache.get(entry.name)!.hash;
      } else if ("error" in read) {
        // Gone since the listing: simply not there. Anything else: there, but not known.
        if (!isMissingFileError(read.error)) unreadable.set(key, entry.name);
        continue;
      } else {
        hash = read.hash;
        size = read.size;
        this.hashCache.set(entry.name, { size: entry.size, mtimeMs: entry.mtimeMs, hash });
      }
      const file: LocalFile = { disk: entry.name, path, key, hash, size, mtimeMs: entry.mtimeMs };
      const group = groups.get(key);
      if (group) group.push(file);
      else groups.set(key, [file]);
    }
    for (const name of this.hashCache.keys()) if (!names.get(name)) this.hashCache.delete(name);
    this.names = names;

    this.unreadable = unreadable;
    this.refused = refused.sort();
    this.local = new Map();
    const extras: LocalFile[] = [];
    for (const [key, group] of groups) {
      let newest = group[0]!;
      for (const f of group) if (f.mtimeMs > newest.mtimeMs) newest = f;
      this.local.set(key, newest);
      for (const f of group) if (f !== newest) extras.push(f);
    }
    // Several spellings of one path: the newest stays; an older one is dropped only when it holds
    // exactly the agreed content, else it is kept as a conflict copy.
    const live = extras.length ? this.liveKeys() : new Map<string, SyncEntry>();
    for (const f of extras) {
      if (live.get(f.key)?.hash === f.hash) await this.fs.remove(f.disk);
      else await this.moveAside(f);
    }
  }

  /**
   * The files' bytes, or for each one that could not be read what its read failed with. A batch
   * read that fails as a whole fails every file of it, as one read per file would have.
   */
  private async readBatch(names: string[]): Promise<(Uint8Array | { error: unknown })[]> {
    const failed = (error: unknown) => ({ error });
    if (!this.fs.readMany) return Promise.all(names.map((name) => this.fs.read(name).catch(failed)));
    try {
      const contents = await this.fs.readMany(names);
      return names.map((_, i) => (contents[i] instanceof Uint8Array ? contents[i] : failed(contents[i])));
    } catch (error) {
      return names.map(() => failed(error));
    }
  }

  private async moveAside(file: LocalFile): Promise<void> {
    const copy = conflictName(file.path, this.options.deviceName, this.clock.now(), this.taken);
    await writing(() => this.fs.rename(file.disk, copy));
    if (this.local.get(file.key)?.disk === file.disk) this.local.delete(file.key);
    const key = pathKey(copy);
    this.local.set(key, { ...file, disk: copy, path: copy, key });
    this.emit({ type: "conflict", path: file.path, copy });
  }

  private async writeLocal(path: string, bytes: Uint8Array, hash?: string): Promise<void> {
    const key = pathKey(path);
    await writing(() => this.fs.writeAtomic(path, bytes));
    const before = this.local.get(key);
    if (before && before.disk !== path) await this.fs.remove(before.disk);
    this.local.set(key, { disk: path, path, key, hash: hash ?? (await this.hasher(bytes)), size: bytes.byteLength, mtimeMs: this.clock.now().getTime() });
  }

  /**
   * Writes server content at a path. Whatever else sits at that key (a file this engine does not
   * track as `keep`, or one it could not read) is moved aside first: a download never replaces an
   * untracked local file.
   */
  private async writeDownloaded(path: string, bytes: Uint8Array, hash: string | undefined, keep?: LocalFile): Promise<void> {
    const key = pathKey(path);
    const there = this.local.get(key);
    if (there && there.disk !== keep?.disk) await this.moveAside(there);
    await this.moveUnreadableAside(key);
    await this.writeLocal(path, bytes, hash);
  }

  private async moveUnreadableAside(key: string): Promise<void> {
    const disk = this.unreadable.get(key);
    if (disk === undefined) return;
    const path = tryNormalizePath(disk) ?? disk;
    const copy = conflictName(path, this.options.deviceName, this.clock.now(), this.taken);
    await writing(() => this.fs.rename(disk, copy));
    this.unreadable.delete(key);
    this.unreadable.set(pathKey(copy), copy);
    this.emit({ type: "conflict", path, copy });
  }

  // ---- downloads ----

  private async download(hash: string): Promise<Uint8Array> {
    const bytes = await this.transport.download(hash);
    if ((await this.hasher(bytes)) !== hash) throw new Error(`downloaded blob does not match ${hash}`);
    return bytes;
  }

  /** Content for a hash: from the prefetch when one was started, else downloaded now. */
  private content(hash: string): Promise<Uint8Array> {
    const started = this.prefetched.get(hash);
    if (started) {
      this.prefetched.delete(hash);
      return started;
    }
    return this.download(hash);
  }

  /** Starts the downloads a page will need, at most PREFETCH_WIDTH at a time, in page order. */
  private prefetch(files: RemoteFile[]): void {
    // Built only for a page that brings versions not yet held: most pages of a first sync hold
    // this device's own commits.
    let have: Set<string> | undefined;
    const queue = new Set<string>();
    for (const r of files) {
      if (r.deleted || !r.hash || this.prefetched.has(r.hash) || queue.has(r.hash)) continue;
      const e = this.state!.files[r.fileId];
      if (e && e.versionId === r.versionId) continue;
      if (!have) {
        have = new Set<string>();
        for (const f of this.local.values()) have.add(f.hash);
      }
      if (have.has(r.hash)) continue;
      if (this.options.onDemand?.(r.path, r.size ?? 0)) continue;
      queue.add(r.hash);
    }
    let active = 0;
    const waiting: (() => void)[] = [];
    for (const hash of queue) {
      const started = (async () => {
        if (active >= PREFETCH_WIDTH) await new Promise<void>((go) => waiting.push(go));
        active++;
        try {
          return await this.download(hash);
        } finally {
          active--;
          waiting.shift()?.();
        }
      })();
      // A failure surfaces only when its file is applied.
      started.catch(() => undefined);
      this.prefetched.set(hash, started);
    }
  }

  // ---- pull ----

  /** The change feed's page from a cursor, asked for ahead of its use: a failure shows where it is used. */
  private changesFrom(cursor: number): Promise<ChangesPage> {
    const page = this.transport.changes(cursor);
    page.catch(() => undefined);
    return page;
  }

  /** Brings the server's changes into the local copy; `asked` is the feed's page from the cursor, if already asked for. */
  private async pull(asked?: Promise<ChangesPage>): Promise<void> {
    this.prefetched = new Map();
    this.mergeBases = new Map();
    const state = this.state!;
    const fromTree = state.cursor === 0 && Object.keys(state.files).length === 0;
    // The feed's first page is asked for before the local copy is scanned, so that the scan runs
    // while the server answers; what the page brings is applied after the scan, as before.
    let firstPage = fromTree ? undefined : (asked ?? this.changesFrom(state.cursor));
    const progress = new ListingProgress("the server's change feed", state.cursor);
    // The store's identity is read on both sides of the scan: the scan is of that store only when
    // both agree (a folder swapped while it was listed is of neither).
    const before = await this.fs.identity?.();
    await this.scan();
    const after = await this.fs.identity?.();
    this.scannedStore = before === after ? before : null;
    const held = this.held();
    // Whether the state holds anything not yet saved that a crash would lose.
    let unsaved = false;
    for (const e of Object.values(state.files)) {
      if (held.has(e.fileId)) continue;
      if (e.dropLocal || e.deferred) unsaved = true;
      if (e.dropLocal) {
        const releasedHash = e.dropLocal;
        delete e.dropLocal;
        const released = this.released.get(e.fileId);
        this.released.delete(e.fileId);
        const l = this.local.get(pathKey(e.path));
        if (l && !e.deleted && l.hash !== e.hash && !(await this.typedAfterRelease(e, l, released, releasedHash))) {
          // With a deferred change the local copy counts as unedited, so the change overwrites it.
          if (e.deferred) e.hash = l.hash;
          else await this.writeLocal(e.path, await this.download(e.hash), e.hash);
        }
      }
      if (e.deferred) {
        const d = e.deferred;
        delete e.deferred;
        await this.applyRemote({ fileId: e.fileId, versionId: d.versionId, path: d.path, hash: d.hash, deleted: d.deleted }, held);
      }
    }
    if (fromTree) return this.snapshot();
    for (;;) {
      const from = state.cursor;
      let page;
      try {
        page = await (firstPage ?? this.transport.changes(from));
        firstPage = undefined;
      } catch (error) {
        if (error instanceof ApiError && error.problem.code === "cursor_expired") return this.snapshot();
        throw error;
      }
      const remote = page.changes.map(
        (c): RemoteFile => ({ fileId: c.file_id, versionId: c.version_id, path: c.path, hash: c.blob_hash ?? "", deleted: c.deleted, size: c.size }),
      );
      this.prefetch(remote);
      for (let i = 0; i < remote.length; i++) {
        const r = remote[i]!;
        const e = state.files[r.fileId];
        // A version the state already holds (this device's own commits come back this way) moves
        // only the cursor. That alone is not saved: after a crash the change is read again and
        // again changes nothing, and the next save takes the cursor along.
        if (!(e && e.versionId === r.versionId && !e.deferred)) unsaved = true;
        await this.applyOrLeave(r, held);
        state.cursor = page.changes[i]!.seq;
      }
      if (unsaved) await this.save();
      unsaved = false;
      if (remote.length) this.emit({ type: "pulled", changes: remote.length });
      if (!page.has_more) return;
      progress.step({ keys: page.changes.map((c) => c.seq), next: state.cursor, head: typeof page.head_seq === "number" ? page.head_seq : undefined });
    }
  }

  private async snapshot(): Promise<void> {
    const state = this.state!;
    const held = this.held();
    const seen = new Set<string>();
    const progress = new ListingProgress("the server's tree listing");
    let head = 0;
    let cursor: string | undefined;
    for (let first = true; ; first = false) {
      const page = await this.transport.tree(first ? 0 : head, cursor);
      const remote = page.files.map((f): RemoteFile => ({ fileId: f.file_id, versionId: f.version_id, path: f.path, hash: f.blob_hash, deleted: false, size: f.size }));
      this.prefetch(remote);
      for (const r of remote) {
        seen.add(r.fileId);
        await this.applyOrLeave(r, held);
      }
      head = page.head_seq;
      if (!page.next_cursor) break;
      progress.step({ keys: remote.map((r) => r.fileId), next: page.next_cursor });
      cursor = page.next_cursor;
    }
    for (const [id, e] of Object.entries(state.files)) {
      if (seen.has(id)) continue;
      if (!e.deleted) {
        // An unedited local copy goes with it; an edited one stays and is offered as a new file.
        const l = this.local.get(pathKey(e.path));
        if (l && l.hash === e.hash) {
          await this.fs.remove(l.disk);
          this.local.delete(l.key);
        }
      }
      delete state.files[id];
    }
    state.cursor = head;
    await this.save();
  }

  private newEntry(r: RemoteFile): SyncEntry {
    return { fileId: r.fileId, versionId: r.versionId, path: r.path, hash: r.hash, deleted: false };
  }

  /**
   * Applies one server file; one that the local file system refuses to hold (a name too long or
   * not allowed there) is reported and left on the server, so that the rest of the vault syncs.
   */
  private async applyOrLeave(r: RemoteFile, held: ReadonlySet<string>): Promise<void> {
    try {
      await this.applyRemote(r, held);
    } catch (error) {
      if (!(error instanceof UnwritableError)) throw error;
      this.emit({ type: "unwritable", path: r.path, error: error.message });
    }
  }

  private async applyRemote(given: RemoteFile, held: ReadonlySet<string>): Promise<void> {
    // Paths are kept and written in their normal form, whatever spelling the server sent. The
    // server should never hand out a path the rules refuse; if it does, this device leaves it be.
    const path = given.deleted ? given.path : tryNormalizePath(given.path);
    if (path === null) {
      this.emit({ type: "skipped", path: given.path });
      return;
    }
    const r = { ...given, path };
    const files = this.state!.files;
    const e = files[r.fileId];
    if (e && e.versionId === r.versionId) {
      delete e.deferred;
      return;
    }
    if (e && held.has(r.fileId)) {
      e.deferred = { versionId: r.versionId, path: r.path, hash: r.hash, deleted: r.deleted };
      return;
    }
    if (r.deleted) {
      if (!e) return;
      const l = this.local.get(pathKey(e.path));
      // A local edit wins over the deletion: the file stays and the next collect revives it.
      if (l && !e.deleted && l.hash === e.hash) {
        await this.fs.remove(l.disk);
        this.local.delete(l.key);
      }
      e.deleted = true;
      e.hash = "";
      e.versionId = r.versionId;
      delete e.remoteOnly;
      delete e.size;
      return;
    }
    if (!e) return this.applyNew(r);

    // A new version of a known file: first its path, then its content.
    const lkey = pathKey(e.path);
    const rkey = pathKey(r.path);
    const l = this.local.get(lkey);
    let current: LocalFile | undefined;
    if (r.path !== e.path && l) {
      if (rkey !== lkey) {
        const other = this.local.get(rkey);
        if (other) await this.moveAside(other);
        await this.moveUnreadableAside(rkey);
      }
      await writing(() => this.fs.rename(l.disk, r.path));
      this.local.delete(lkey);
      current = { ...l, disk: r.path, path: r.path, key: rkey };
      this.local.set(rkey, current);
    } else if (r.path === e.path) {
      current = l;
    }
    let remoteOnly = false;
    if (r.hash !== e.hash || e.deleted) {
      if (!current) {
        if (this.options.onDemand?.(r.path, r.size ?? 0)) remoteOnly = true;
        else await this.writeDownloaded(r.path, await this.content(r.hash), r.hash);
      } else if (!e.deleted && current.hash === e.hash) {
        await this.writeDownloaded(r.path, await this.content(r.hash), r.hash, current);
      } else if (current.hash !== r.hash) {
        await this.resolveBothChanged(e, current, r);
      }
    }
    const keepRemoteOnly = (e.remoteOnly && !current && !this.local.has(rkey)) || remoteOnly;
    e.path = r.path;
    e.versionId = r.versionId;
    e.hash = r.hash;
    e.deleted = false;
    if (keepRemoteOnly) {
      e.remoteOnly = true;
      e.size = r.size ?? e.size ?? 0;
    } else {
      delete e.remoteOnly;
      delete e.size;
    }
  }

  private async applyNew(r: RemoteFile): Promise<void> {
    const files = this.state!.files;
    const key = pathKey(r.path);
    const l = this.local.get(key);
    if (l) {
      if (l.hash === r.hash && !this.liveKeys().has(key)) {
        files[r.fileId] = this.newEntry(r);
        return;
      }
      const overwrite = this.options.holdBack?.(l.path) && this.options.replaceable?.(l.path);
      if (!overwrite) await this.moveAside(l);
      await this.writeDownloaded(r.path, await this.content(r.hash), r.hash, overwrite ? l : undefined);
    } else if (!this.unreadable.has(key) && this.options.onDemand?.(r.path, r.size ?? 0)) {
      files[r.fileId] = { ...this.newEntry(r), remoteOnly: true, size: r.size ?? 0 };
      return;
    } else {
      await this.writeDownloaded(r.path, await this.content(r.hash), r.hash);
    }
    files[r.fileId] = this.newEntry(r);
  }

  /** Both sides changed a file: merge text line by line, else keep the local version as a copy. */
  private async resolveBothChanged(e: SyncEntry, current: LocalFile, r: RemoteFile): Promise<void> {
    const theirs = await this.content(r.hash);
    if (fileKind(r.path) !== "binary" && !e.deleted && e.hash !== "") {
      // The released text is the base for the first server version only; the next merges from that.
      let base = this.mergeBases.get(e.fileId);
      this.mergeBases.delete(e.fileId);
      if (base === undefined) {
        try {
          base = await this.download(e.hash);
        } catch (error) {
          // The server no longer keeps the base: the conflict copy below keeps both versions.
          if (!(error instanceof ApiError)) throw error;
        }
      }
      if (base) {
        const texts = [base, await this.fs.read(current.disk), theirs].map(decodeStrict);
        // Text that is not valid UTF-8 is never spliced; it is kept whole as a conflict copy.
        if (texts.every((t) => t !== null)) {
          const merged = merge3(texts[0]!, texts[1]!, texts[2]!);
          if (merged !== null) {
            await this.writeDownloaded(r.path, encodeUtf8(merged), undefined, current);
            this.emit({ type: "merged", path: r.path });
            return;
          }
        }
      }
    }
    await this.moveAside(current);
    await this.writeDownloaded(r.path, theirs, r.hash);
  }

  // ---- collect, upload, results ----

  private collect(): { ops: CommitOp[]; pending: Pending[] } {
    const ops: CommitOp[] = [];
    const pending: Pending[] = [];
    const consumed = new Set<string>();
    const live = this.liveKeys();
    const held = this.held();
    const holdBack = this.options.holdBack;
    const entries = Object.values(this.state!.files).sort(byPath);
    const untracked = [...this.local.values()].filter((f) => !live.has(f.key) && !holdBack?.(f.path)).sort(byPath);
    const put = (e: SyncEntry, f: LocalFile) => {
      ops.push({ type: "put", file_id: e.fileId, base_version_id: e.versionId, blob_hash: f.hash, size: f.size });
      pending.push({ op: "update", fileId: e.fileId, path: e.path, hash: f.hash, disk: f.disk });
    };
    const rename = (e: SyncEntry, to: string) => {
      ops.push({ type: "rename", file_id: e.fileId, base_version_id: e.versionId, new_path: to });
      pending.push({ op: "rename", fileId: e.fileId, path: to });
    };

    for (const e of entries) {
      if (e.deleted) continue;
      const key = this.keyOf(e.path);
      if (held.has(e.fileId)) {
        consumed.add(key);
        continue;
      }
      const l = this.local.get(key);
      if (l) {
        consumed.add(key);
        delete e.remoteOnly;
        delete e.size;
        if (l.path !== e.path) rename(e, l.path);
        else if (l.hash !== e.hash) put(e, l);
        continue;
      }
      if (e.remoteOnly) continue;
      // A file that is there but could not be read is not gone.
      if (this.unreadable.has(key)) continue;
      const moved = untracked.find((f) => !consumed.has(f.key) && f.hash === e.hash);
      if (moved) {
        consumed.add(moved.key);
        rename(e, moved.path);
        continue;
      }
      ops.push({ type: "delete", file_id: e.fileId, base_version_id: e.versionId });
      pending.push({ op: "delete", fileId: e.fileId, path: e.path });
    }
    for (const e of entries) {
      if (!e.deleted) continue;
      const key = this.keyOf(e.path);
      const l = this.local.get(key);
      if (!l || consumed.has(key) || live.has(key) || holdBack?.(l.path)) continue;
      consumed.add(key);
      put(e, l);
    }
    for (const f of untracked) {
      if (consumed.has(f.key)) continue;
      consumed.add(f.key);
      ops.push({ type: "put", path: f.path, blob_hash: f.hash, size: f.size });
      pending.push({ op: "create", path: f.path, hash: f.hash, disk: f.disk });
    }
    return { ops: ops.slice(0, MAX_OPS), pending: pending.slice(0, MAX_OPS) };
  }

  /**
   * Uploads the contents the server lacks, a few at a time; the first failure ends it. Each file is
   * read again and hashed just before its upload, so a file changed since the scan is never sent
   * under its old hash; the bytes sent are the bytes checked. The files are read a slot's width at
   * a time, one batch ahead of the uploads, so a slot that frees starts its next request at once
   * and a storage that pays per read (a browser database) reads a batch in one go.
   */
  private async upload(pending: Pending[]): Promise<void> {
    const first = new Map<string, Pending>();
    for (const p of pending) if (p.hash && !first.has(p.hash)) first.set(p.hash, p);
    const hashes = [...first.keys()];
    const checked = async (p: Pending, bytes: Uint8Array | { error: unknown }): Promise<Uint8Array> => {
      if (!(bytes instanceof Uint8Array)) throw bytes.error;
      if ((await this.hasher(bytes)) !== p.hash) throw new Error(`${p.path} changed while syncing; will retry`);
      return bytes;
    };
    for (let i = 0; i < hashes.length; i += HASH_BATCH) {
      // Hashes the server names that were not asked about have nothing to send.
      const queue = (await this.transport.missing(hashes.slice(i, i + HASH_BATCH))).filter((h) => first.has(h));
      const checks: Promise<Uint8Array>[] = [];
      const check = (at: number): Promise<Uint8Array> | undefined => {
        if (at >= queue.length) return undefined;
        if (checks[at] === undefined) {
          const from = at - (at % UPLOAD_WIDTH);
          const batch = queue.slice(from, from + UPLOAD_WIDTH).map((h) => first.get(h)!);
          const contents = this.readBatch(batch.map((p) => p.disk!));
          batch.forEach((p, j) => {
            const one = contents.then((read) => checked(p, read[j]!));
            // A check started ahead fails the sync only when its upload comes to it.
            one.catch(() => undefined);
            checks[from + j] = one;
          });
        }
        return checks[at];
      };
      let next = 0;
      let failure: { error: unknown } | undefined;
      const worker = async () => {
        while (!failure && next < queue.length) {
          const at = next++;
          const bytes = check(at)!;
          check(at + UPLOAD_WIDTH);
          try {
            const ready = await bytes;
            if (!failure) await this.transport.upload(queue[at]!, ready);
          } catch (error) {
            failure ??= { error };
          }
        }
      };
      await Promise.all(Array.from({ length: UPLOAD_WIDTH }, worker));
      if (failure) throw failure.error;
    }
  }

  private applyResults(results: { op_index: number; file_id: string; version_id: string }[], pending: Pending[]): void {
    const files = this.state!.files;
    for (const r of results) {
      const p = pending[r.op_index];
      if (!p) continue;
      if (p.op === "create") {
        files[r.file_id] = { fileId: r.file_id, versionId: r.version_id, path: p.path, hash: p.hash!, deleted: false };
        continue;
      }
      const e = files[r.file_id];
      if (!e) continue;
      e.versionId = r.version_id;
      if (p.op === "update") {
        e.hash = p.hash!;
        e.deleted = false;
      } else if (p.op === "rename") {
        e.path = p.path;
      } else {
        e.hash = "";
        e.deleted = true;
      }
    }
  }

  // ---- for the vault session and on-demand files ----

  /** The local file at this path has exactly the agreed server content and nothing waits for it. */
  async isInSync(path: string): Promise<boolean> {
    if (!this.state) return false;
    await this.scan();
    const key = pathKey(path);
    const e = this.liveKeys().get(key);
    if (!e || e.deferred) return false;
    return this.local.get(key)?.hash === e.hash;
  }

  /**
   * Ends a hold: without keepLocal the server's version replaces the local copy at the next pull.
   * `releasedText` is the local text as the hold left it: what is typed after it is kept.
   */
  async release(fileId: string, keepLocal: boolean, releasedText?: string): Promise<void> {
    const e = this.state?.files[fileId];
    if (!e || keepLocal) return;
    e.dropLocal = true;
    if (releasedText === undefined) {
      this.released.delete(fileId);
      return;
    }
    this.released.set(fileId, releasedText);
    // Kept with the state, so a reload before the next pull still knows what may be dropped.
    const hash = await this.hasher(encodeUtf8(releasedText));
    if (e.dropLocal === true && this.released.get(fileId) === releasedText) e.dropLocal = hash;
  }

  /**
   * Whether the local copy of a released file changed after the release. Then it is not dropped:
   * the released text becomes the base its typing is merged from, so the server's version takes
   * the released text's place and the typing goes on top (or, if they clash, a conflict copy keeps
   * the typing).
   */
  private async typedAfterRelease(e: SyncEntry, l: LocalFile, released: string | undefined, releasedHash: boolean | string): Promise<boolean> {
    if (released === undefined) {
      // After a reload only the released text's hash is known. The live session saved that text on
      // the server, so it is fetched from there; if it cannot be, the copy is merged from the agreed
      // version, which may leave a conflict copy but keeps the typing.
      if (typeof releasedHash !== "string" || releasedHash === l.hash) return false;
      try {
        this.mergeBases.set(e.fileId, await this.download(releasedHash));
      } catch (error) {
        if (!(error instanceof ApiError)) throw error;
      }
      return true;
    }
    const bytes = encodeUtf8(released);
    if ((await this.hasher(bytes)) === l.hash) return false;
    this.mergeBases.set(e.fileId, bytes);
    return true;
  }

  remoteOnly(): { path: string; size: number }[] {
    return Object.values(this.state?.files ?? {})
      .filter((e) => !e.deleted && e.remoteOnly)
      .map((e) => ({ path: e.path, size: e.size ?? 0 }));
  }

  async fetch(path: string): Promise<void> {
    await this.loadState();
    const key = pathKey(path);
    const e = Object.values(this.state!.files).find((x) => !x.deleted && x.remoteOnly && pathKey(x.path) === key);
    if (!e) return;
    await this.writeLocal(e.path, await this.download(e.hash), e.hash);
    delete e.remoteOnly;
    delete e.size;
    await this.save();
  }

  /** Local files that are not synced because the path rules refuse their names, sorted. */
  notSynced(): readonly string[] {
    return this.refused;
  }

  /** The state as loaded, for the session's look-ups (undefined before the first sync). */
  get loadedState(): SyncState | undefined {
    return this.state;
  }
}

export interface RetryOptions {
  clock?: Clock;
  maxAttempts?: number;
  baseDelayMs?: number;
  maxDelayMs?: number;
}

/** Whether trying the sync again may end otherwise: not for a refusal of the engine or of the server. */
export function retryable(error: unknown): boolean {
  if (error instanceof SyncRefusedError) return false;
  return !(error instanceof ApiError) || error.status >= 500 || error.status === 429;
}

/** Syncs, retrying network failures, stuck syncs, changing files and server errors with back-off. */
export async function syncWithRetry(engine: Pick<SyncEngine, "sync">, options: RetryOptions = {}): Promise<void> {
  const clock = options.clock ?? systemClock;
  const attempts = options.maxAttempts ?? 6;
  let delay = options.baseDelayMs ?? 1000;
  const ceiling = options.maxDelayMs ?? 300_000;
  for (let attempt = 1; ; attempt++) {
    try {
      return await engine.sync();
    } catch (error) {
      if (attempt >= attempts || !retryable(error)) throw error;
      await clock.sleep(delay);
      delay = Math.min(delay * 2, ceiling);
    }
  }
}
