// One binding per native command the interface calls; argument keys are the commands' own (camelCase).
import { invoke, listen, invokeBytes } from "./bridge";

export interface LocalVault {
  id: string;
  name: string;
  path: string;
  remoteId: string | null;
  managed: boolean;
}

export interface LocalEntry {
  name: string;
  size: number;
  mtimeMs: number;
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

/** The one secret name the native store accepts. */
export type SecretName = "refresh-token";

export const listLocalVaults = () => invoke<LocalVault[]>("local_vaults_list");
export const createLocalVault = (name: string) => invoke<LocalVault>("local_vault_create", { name });
export const localVaultsRoot = () => invoke<string>("local_vaults_root");
export const revealLocalVaults = () => invoke<void>("local_vaults_reveal");
export const cliPath = () => invoke<string>("cli_path");
export const pickLocalVault = () => invoke<LocalVault | null>("local_vault_pick");
export const forgetLocalVault = (id: string) => invoke<void>("local_vault_forget", { id });
export const trashLocalVault = (id: string) => invoke<void>("local_vault_trash", { id });
export const linkLocalVault = (id: string, remoteId: string | null) =>
  invoke<LocalVault>("local_vault_link", { id, remoteId });
export const secretGet = (name: SecretName) => invoke<string | null>("secret_get", { name });
export const secretSet = (name: SecretName, value: string) => invoke<void>("secret_set", { name, value });
export const secretDelete = (name: SecretName) => invoke<void>("secret_delete", { name });
export const getAppSettings = () => invoke<AppSettings>("app_settings_get");
export const setAppSettings = (settings: AppSettings) => invoke<AppSettings>("app_settings_set", { settings });
export const mcpStatus = () => invoke<McpStatus>("mcp_status");
export const mcpNewToken = () => invoke<McpStatus>("mcp_new_token");

/** Writes a whole file inside a local vault; the native side replaces it atomically. */
export const vaultFsWrite = (id: string, name: string, data: Uint8Array) =>
  invokeBytes<void>("vault_fs_write", data, { "x-vault": id, "x-name": name });
export const vaultFsRead = (id: string, name: string) => invoke<Uint8Array>("vault_fs_read", { id, name });
export const vaultFsList = (id: string) => invoke<LocalEntry[]>("vault_fs_list", { id });

/**
 * Watches a local vault's folder: onChange runs for each change event naming this vault.
 * The listener is in place before the watch starts so no early event is lost.
 */
export function watchLocalVault(id: string, onChange: () => void): () => void {
  const stop = listen<string>("korvel://vault-changed", (payload) => {
    if (payload === id) onChange();
  });
  void invoke("vault_watch", { id }).catch(() => undefined);
  return () => {
    stop();
    void invoke("vault_unwatch", { id }).catch(() => undefined);
  };
}
