// A vault's local copy and sync state in the browser's per-origin database: one database per vault,
// "files" holding {data, mtimeMs} by vault-relative name and "meta" holding the sync state.
import { ShownError } from "@korvel/core";
import { MissingFileError, type FileSystem, type LocalEntry, type StateStore, type SyncState } from "../types";
import { MtimeCounter } from "./clock";

export const VAULT_DATABASE_PREFIX = "korvel-vault-";
const VERSION = 1;
const FILES = "files";
const META = "meta";
const STATE_KEY = "state";

interface StoredFile {
  data: Uint8Array;
  mtimeMs: number;
}

export function vaultDatabaseName(vaultId: string): string {
  return VAULT_DATABASE_PREFIX + vaultId;
}

/** The database went away under us: deleted by another page, or closed by the browser. */
export class VaultDatabaseClosedError extends ShownError {
  constructor(name: string) {
    super(`The local copy of this vault (${name}) was closed or deleted; reload the page to open it again.`);
    this.name = "VaultDatabaseClosedError";
  }
}

function requestError(request: IDBRequest): Error {
  return request.error ?? new Error("IndexedDB request failed");
}

function promised<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(requestError(request));
  });
}

/** The browser refused a write for lack of room; the edits stay in memory and are saved later. */
export class VaultStorageFullError extends ShownError {
  constructor() {
    super("The browser's storage for this site is full; free some space and the edits will be saved.");
    this.name = "VaultStorageFullError";
  }
}

function transactionError(tx: IDBTransaction, fallback: string): Error {
  if (tx.error?.name === "QuotaExceededError") return new VaultStorageFullError();
  return tx.error ?? new Error(fallback);
}

function completed(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(transactionError(tx, "IndexedDB transaction failed"));
    tx.onabort = () => reject(transactionError(tx, "IndexedDB transaction aborted"));
  });
}

/**
 * One open vault database. When another page deletes or upgrades it, this connection closes at once
 * (so that page is not blocked) and every later operation fails with VaultDatabaseClosedError instead
 * of reading an empty store as "every file deleted".
 */
export class VaultDatabase {
  private closed = false;

  constructor(readonly db: IDBDatabase) {
    db.onversionchange = () => this.close();
    db.onclose = () => {
      this.closed = true;
    };
  }

  get isClosed(): boolean {
    return this.closed;
  }

  close(): void {
    this.closed = true;
    this.db.close();
  }

  transaction(stores: string | string[], mode: IDBTransactionMode): IDBTransaction {
    if (this.closed) throw new VaultDatabaseClosedError(this.db.name);
    try {
      return this.db.transaction(stores, mode);
    } catch (error) {
      if (error instanceof DOMException && error.name === "InvalidStateError") {
        this.closed = true;
        throw new VaultDatabaseClosedError(this.db.name);
      }
      throw error;
    }
  }
}

function factory(): IDBFactory {
  const idb = globalThis.indexedDB;
  if (!idb) throw new Error("this browser has no IndexedDB");
  return idb;
}

/** Opens (creating or upgrading to version 1) the vault's database. */
export function openVaultDatabase(vaultId: string): Promise<VaultDatabase> {
  const request = factory().open(vaultDatabaseName(vaultId), VERSION);
  request.onupgradeneeded = () => {
    const db = request.result;
    if (!db.objectStoreNames.contains(FILES)) db.createObjectStore(FILES);
    if (!db.objectStoreNames.contains(META)) db.createObjectStore(META);
  };
  return promised(request).then((db) => new VaultDatabase(db));
}

export function deleteVaultDatabase(vaultId: string): Promise<void> {
  const request = factory().deleteDatabase(vaultDatabaseName(vaultId));
  return promised(request).then(() => undefined);
}

export class IndexedDbFileSystem implements FileSystem {
  private readonly times: MtimeCounter;

  constructor(
    private readonly database: VaultDatabase,
    now?: () => number,
  ) {
    this.times = new MtimeCounter(now);
  }

  async list(): Promise<LocalEntry[]> {
    const tx = this.database.transaction(FILES, "readonly");
    const store = tx.objectStore(FILES);
    // Two requests in one transaction: all keys, then all values in the same key order.
    const [keys, values] = await Promise.all([
      promised(store.getAllKeys()),
      promised(store.getAll() as IDBRequest<StoredFile[]>),
      completed(tx),
    ]);
    return keys.map((key, i) => ({ name: String(key), size: values[i]!.data.byteLength, mtimeMs: values[i]!.mtimeMs }));
  }

  async read(name: string): Promise<Uint8Array> {
    const tx = this.database.transaction(FILES, "readonly");
    const [value] = await Promise.all([promised(tx.objectStore(FILES).get(name) as IDBRequest<StoredFile | undefined>), completed(tx)]);
    if (!value) throw new MissingFileError(name);
    return value.data;
  }

  /** All of the files in one transaction: with thousands of files, a transaction each dominates a scan. */
  async readMany(names: string[]): Promise<(Uint8Array | Error)[]> {
    const tx = this.database.transaction(FILES, "readonly");
    const store = tx.objectStore(FILES);
    const [values] = await Promise.all([
      Promise.all(names.map((name) => promised(store.get(name) as IDBRequest<StoredFile | undefined>))),
      completed(tx),
    ]);
    return values.map((value, i) => value?.data ?? new MissingFileError(names[i]!));
  }

  async writeAtomic(name: string, bytes: Uint8Array): Promise<void> {
    const tx = this.database.transaction(FILES, "readwrite");
    const value: StoredFile = { data: bytes.slice(), mtimeMs: this.times.next() };
    tx.objectStore(FILES).put(value, name);
    await completed(tx);
  }

  async remove(name: string): Promise<void> {
    const tx = this.database.transaction(FILES, "readwrite");
    tx.objectStore(FILES).delete(name);
    await completed(tx);
  }

  async rename(from: string, to: string): Promise<void> {
    const tx = this.database.transaction(FILES, "readwrite");
    const store = tx.objectStore(FILES);
    const get = store.get(from) as IDBRequest<StoredFile | undefined>;
    get.onsuccess = () => {
      const value = get.result;
      if (!value) return;
      store.delete(from);
      store.put({ data: value.data, mtimeMs: this.times.next() }, to);
    };
    await completed(tx);
  }
}

export class IndexedDbStateStore implements StateStore {
  constructor(private readonly database: VaultDatabase) {}

  async load(): Promise<SyncState | undefined> {
    const tx = this.database.transaction(META, "readonly");
    const [value] = await Promise.all([promised(tx.objectStore(META).get(STATE_KEY) as IDBRequest<SyncState | undefined>), completed(tx)]);
    return value;
  }

  async save(state: SyncState): Promise<void> {
    const tx = this.database.transaction(META, "readwrite");
    tx.objectStore(META).put(state, STATE_KEY);
    await completed(tx);
  }
}
