export * from "./types";
export { MemoryFileSystem, MemoryStateStore } from "./storage/memory";
export {
  IndexedDbFileSystem,
  IndexedDbStateStore,
  VAULT_DATABASE_PREFIX,
  VaultDatabase,
  VaultDatabaseClosedError,
  deleteVaultDatabase,
  openVaultDatabase,
  vaultDatabaseName,
} from "./storage/indexeddb";
export { MtimeCounter, systemClock, toHex, webCryptoHasher } from "./storage/clock";
export { ApiError, DIRECT_UPLOAD_LIMIT, HttpTransport, UPLOAD_SLICE, type HttpClient, type HttpTransportOptions } from "./transport";
export { MAX_ROUNDS, SyncEngine, SyncStuckError, syncWithRetry, type EngineOptions, type RetryOptions, type SyncEvent } from "./engine";
export { conflictName } from "./conflictName";
