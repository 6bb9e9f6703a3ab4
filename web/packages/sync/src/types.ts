// The contracts between the sync engine, the vault session and what they run on: the local copy of a
// vault (FileSystem), the engine's stored memory of the server (StateStore), the server (Transport),
// time and hashing. Browser storage and memory implement the first two here; the desktop implements
// them over its native vault commands.

/** One stored file as a listing gives it. */
export interface LocalEntry {
  /** Vault-relative name with "/" separators, spelled as stored. */
  name: string;
  size: number;
  mtimeMs: number;
}

/**
 * The local copy of a vault: a flat set of named files.
 *
 * read() of a missing file fails; so may read() of a file that exists but cannot be read, and callers
 * must not take such a failure for the file being gone (see isMissingFileError).
 */
export interface FileSystem {
  list(): Promise<LocalEntry[]>;
  read(name: string): Promise<Uint8Array>;
  /**
   * Optional: several files at once, in the order asked, each its bytes or the error its own read
   * would have given. A storage that pays for every read separately (a browser database, a
   * transaction per read) reads a batch in one go.
   */
  readMany?(names: string[]): Promise<(Uint8Array | Error)[]>;
  /**
   * Replaces the whole file, creating folders as needed; completes once the write is durable.
   * With `expected` (the bytes last read or written, or null for no file) the write happens only
   * while the file still holds exactly that, checked and replaced as one step; otherwise it fails
   * with FileChangedError and changes nothing. A storage that no other program writes may skip the
   * check.
   */
  writeAtomic(name: string, bytes: Uint8Array, expected?: Uint8Array | null): Promise<void>;
  /** A missing file is no error. */
  remove(name: string): Promise<void>;
  /**
   * Optional: a folder with everything in it, in one step, for a storage whose removals go to the
   * system's trash: the trash then keeps the folder as one entry to restore.
   */
  removeFolder?(folder: string): Promise<void>;
  /** Creates folders as needed; a missing source does nothing. */
  rename(from: string, to: string): Promise<void>;
  /**
   * Optional: what the store is (a folder's device and inode), for a store that can be lost apart
   * from its sync state: a folder unmounted or replaced under the same name. A store whose state is
   * kept inside it (a browser database) has none: losing it loses the state too.
   */
  identity?(): Promise<string>;
}

/** What the engine last agreed with the server about one file. */
export interface SyncEntry {
  fileId: string;
  versionId: string;
  path: string;
  /** Lower-case hex SHA-256 of that version; "" when deleted. */
  hash: string;
  deleted: boolean;
  /** The content stays on the server until fetched (present only when true). */
  remoteOnly?: boolean;
  /** The server's size of a remote-only file (only with remoteOnly). */
  size?: number;
  /** A server change that arrived while the file was held in live co-editing. */
  deferred?: DeferredChange;
  /**
   * A hold ended without keeping the local text: the server's version replaces it at the next pull.
   * A hash names the text the hold ended with: a local copy that changed since is kept and merged.
   */
  dropLocal?: boolean | string;
}

export interface DeferredChange {
  versionId: string;
  path: string;
  hash: string;
  deleted: boolean;
}

export interface SyncState {
  vaultId: string;
  /** The server's change sequence number up to which changes were applied; 0 before the first sync. */
  cursor: number;
  /** Every file the server has told about, live or deleted, by file id. */
  files: Record<string, SyncEntry>;
  /** The identity of the file system at the last finished sync, where it has one. */
  store?: string;
}

export interface StateStore {
  load(): Promise<SyncState | undefined>;
  save(state: SyncState): Promise<void>;
}

export interface Clock {
  /** The current local date and time. */
  now(): Date;
  sleep(ms: number): Promise<void>;
}

/** Bytes to 64 lower-case hexadecimal digits of their SHA-256. */
export type Hasher = (bytes: Uint8Array) => Promise<string>;

// ---- the server's records, as the sync endpoints answer them (snake_case) ----

export interface Change {
  seq: number;
  file_id: string;
  version_id: string;
  path: string;
  /** Absent for a deletion. */
  blob_hash?: string;
  deleted: boolean;
  size?: number;
}

export interface ChangesPage {
  changes: Change[];
  has_more: boolean;
  head_seq: number;
}

export interface TreeFile {
  file_id: string;
  version_id: string;
  path: string;
  blob_hash: string;
  size?: number;
}

export interface TreePage {
  files: TreeFile[];
  head_seq: number;
  next_cursor?: string;
}

export type CommitOp =
  | { type: "put"; file_id: string; base_version_id: string; blob_hash: string; size: number }
  | { type: "put"; path: string; blob_hash: string; size: number }
  | { type: "rename"; file_id: string; base_version_id: string; new_path: string }
  | { type: "delete"; file_id: string; base_version_id: string };

export interface CommitResultItem {
  op_index: number;
  file_id: string;
  version_id: string;
}

export interface CommitConflict {
  code: string;
  op_index: number;
  current?: { deleted: boolean; file_id: string; path: string; version_id: string };
}

export type CommitOutcome = { results: CommitResultItem[]; head_seq?: number } | { conflicts: CommitConflict[] };

export interface Transport {
  changes(since: number): Promise<ChangesPage>;
  tree(at: number, cursor?: string): Promise<TreePage>;
  /** The subset of the hashes whose content the server lacks. */
  missing(hashes: string[]): Promise<string[]>;
  upload(hash: string, bytes: Uint8Array): Promise<void>;
  download(hash: string): Promise<Uint8Array>;
  commit(ops: CommitOp[], deviceId: string | undefined, idempotencyKey: string): Promise<CommitOutcome>;
}

/** A read of a name that is not stored: the only read failure that means the file is gone. */
export class MissingFileError extends Error {
  constructor(name: string) {
    super(`no such file: ${name}`);
    this.name = "MissingFileError";
  }
}

/** A write refused because the file changed since it was read. */
export class FileChangedError extends Error {
  constructor(name: string) {
    super(`changed since it was read: ${name}`);
    this.name = "FileChangedError";
  }
}

export function isFileChangedError(error: unknown): boolean {
  return error instanceof FileChangedError;
}

/** True only when the error says the file is not there (not when it could not be read). */
export function isMissingFileError(error: unknown): boolean {
  return error instanceof MissingFileError;
}
