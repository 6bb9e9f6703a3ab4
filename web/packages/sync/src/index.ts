export * from "./types";
export { MemoryFileSystem, MemoryStateStore } from "./storage/memory";
export {
  IndexedDbFileSystem,
  IndexedDbStateStore,
  VAULT_DATABASE_PREFIX,
  VaultDatabase,
  VaultDatabaseClosedError,
  VaultStorageFullError,
  deleteVaultDatabase,
  openVaultDatabase,
  vaultDatabaseName,
} from "./storage/indexeddb";
export { MtimeCounter, systemClock, toHex, webCryptoHasher } from "./storage/clock";
export { DIRECT_UPLOAD_LIMIT, HttpTransport, UPLOAD_SLICE, type HttpClient, type HttpTransportOptions } from "./transport";
export { MAX_ROUNDS, SyncEngine, UPLOAD_WIDTH, SyncRefusedError, SyncStuckError, retryable, syncWithRetry, type EngineOptions, type RetryOptions, type SyncEvent } from "./engine";
export { conflictName } from "./conflictName";
export { decodeStrict } from "./utf8";
export {
  EDIT_SYNC_DELAY_MS,
  SnapshotStore,
  VaultSession,
  defaultStorage,
  openSessionVaultIds,
  type AuthStatus,
  type DocListener,
  type PageHooks,
  type SessionAuth,
  type StorageFactory,
  type VaultSessionOptions,
  type VaultSnapshot,
  type VaultStorage,
  type WebSocketLike,
} from "./session";
export { VAULT_LIST_KEY, vaultList, type KeyValueStorage, type Vault, type VaultList } from "./vaultList";
export { hasUnsyncedEdits, vaultDatabasesToKeep } from "./unsynced";
