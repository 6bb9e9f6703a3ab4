// One binding per command of the desktop program's command table; argument keys are the commands'
// own (camelCase). The platform's own services ("plugin:" calls) are in shell.ts.
import type { LocalEntry } from "@korvel/sync";
import { invoke, invokeBytes, listen } from "./bridge";

export interface LocalVault {
  id: string;
  name: string;
  path: string;
  remoteId: string | null;
  managed: boolean;
  /** In the list only: why the folder cannot be opened (it is gone, or may not be read). */
  folderError?: string;
}

export interface DesktopNotifications {
  comment: boolean;
  share: boolean;
  mention: boolean;
  resolved: boolean;
}

export interface McpSettings {
  enabled: boolean;
  port: number;
  readOnly: boolean;
  excludedVaults: string[];
  vaultPorts: Record<string, number>;
}

export interface AppSettings {
  trayIcon: boolean;
  keepRunning: boolean;
  autoUpdate: boolean;
  openAtLogin: boolean;
  mcp: McpSettings;
  notifications: DesktopNotifications;
}

export interface McpStatus {
  running: boolean;
  port: number;
  vaultPorts: Record<string, number>;
  token: string;
  error?: string | null;
}

export interface AboutInfo {
  version: string;
  build: string;
  os: string;
  osVersion: string;
  arch: string;
  webview: string | null;
}

export interface IndexSyncReport {
  indexed: number;
  removed: number;
  total: number;
  ms: number;
}

/** A hit of the on-disk note index (lower scores are better). */
export interface IndexHit {
  path: string;
  title: string;
  score: number;
  snippet: string;
  line: number;
}

export interface NoteLinks {
  path: string;
  links: string[];
  tags: string[];
}

/** The one secret name the native store accepts. */
export type SecretName = "refresh-token";

// ---- program ----
export const aboutInfo = () => invoke<AboutInfo>("about_info");
export const secretGet = (name: SecretName) => invoke<string | null>("secret_get", { name });
export const secretSet = (name: SecretName, value: string) => invoke<void>("secret_set", { name, value });
export const secretDelete = (name: SecretName) => invoke<void>("secret_delete", { name });
export const getAppSettings = () => invoke<AppSettings>("app_settings_get");
export const setAppSettings = (settings: AppSettings) => invoke<AppSettings>("app_settings_set", { settings });
export const mcpStatus = () => invoke<McpStatus>("mcp_status");
export const mcpNewToken = () => invoke<McpStatus>("mcp_new_token");
export const cliPath = () => invoke<string>("cli_path");
export const cliInstall = () => invoke<string>("cli_install");

// ---- vault registry ----
export const listLocalVaults = () => invoke<LocalVault[]>("local_vaults_list");
export const localVaultsRoot = () => invoke<string>("local_vaults_root");
export const revealLocalVaults = () => invoke<void>("local_vaults_reveal");
export const createLocalVault = (name: string) => invoke<LocalVault>("local_vault_create", { name });
export const pickLocalVault = () => invoke<LocalVault | null>("local_vault_pick");
export const mirrorLocalVault = (remoteId: string, name: string) =>
  invoke<LocalVault>("local_vault_mirror", { remoteId, name });
export const linkLocalVault = (id: string, remoteId: string | null) =>
  invoke<LocalVault>("local_vault_link", { id, remoteId });
export const forgetLocalVault = (id: string) => invoke<void>("local_vault_forget", { id });
export const trashLocalVault = (id: string) => invoke<void>("local_vault_trash", { id });

// ---- vault files and sync state ----
export const vaultFsList = (id: string) => invoke<LocalEntry[]>("vault_fs_list", { id });
export const vaultFsRead = (id: string, name: string) => invoke<Uint8Array>("vault_fs_read", { id, name });
/**
 * Writes a whole file inside a local vault; the native side replaces it atomically. With `expect`
 * (the SHA-256 of the bytes the file must still hold, as 64 hexadecimal digits, or "absent" for no
 * file) the check and the replacement are one step, and a file that changed meanwhile is refused
 * with VAULT_FILE_CHANGED.
 */
export const vaultFsWrite = (id: string, name: string, data: Uint8Array, expect?: string) =>
  invokeBytes<void>("vault_fs_write", data, { "x-vault": id, "x-name": name, ...(expect === undefined ? {} : { "x-expect": expect }) });
/** vault_fs_write's refusal of a file that no longer holds what the write expected. */
export const VAULT_FILE_CHANGED = "the file changed since it was read";
/** Removes a file from a local vault; with `trash`, moves it to the system's trash instead. */
export const vaultFsRemove = (id: string, name: string, trash = false) =>
  invoke<void>("vault_fs_remove", trash ? { id, name, trash } : { id, name });
export const vaultFsRename = (id: string, from: string, to: string) =>
  invoke<void>("vault_fs_rename", { id, from, to });
export const vaultFsIdentity = (id: string) => invoke<string>("vault_fs_identity", { id });
export const vaultStateLoad = (id: string) => invoke<string | null>("vault_state_load", { id });
export const vaultStateSave = (id: string, state: string) => invoke<void>("vault_state_save", { id, state });
export const vaultWatch = (id: string) => invoke<void>("vault_watch", { id });
export const vaultUnwatch = (id: string) => invoke<void>("vault_unwatch", { id });

// ---- note index ----
export const indexSync = (id: string) => invoke<IndexSyncReport>("index_sync", { id });
/** Re-reads (or drops) just the given notes; answers how many paths it handled. */
export const indexUpdate = (id: string, paths: string[]) => invoke<number>("index_update", { id, paths });
export const indexSearch = (id: string, query: string, limit: number) =>
  invoke<IndexHit[]>("index_search", { id, query, limit });
export const indexLinks = (id: string) => invoke<NoteLinks[]>("index_links", { id });

/**
 * Watches a local vault's folder: onChange runs for each change event naming this vault.
 * The listener is in place before the watch starts so no early event is lost.
 */
export function watchLocalVault(id: string, onChange: () => void): () => void {
  const stop = listen<string>("korvel://vault-changed", (payload) => {
    if (payload === id) onChange();
  });
  void vaultWatch(id).catch(() => undefined);
  return () => {
    stop();
    void vaultUnwatch(id).catch(() => undefined);
  };
}
