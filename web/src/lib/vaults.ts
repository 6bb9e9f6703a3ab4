// The signed-in person's server vaults, with the last list remembered on the device, so that vaults
// whose local copy is here still open when the server cannot be reached.
import { isPage, unwrap } from "@korvel/api-client";
import { api } from "./api";
import { storageGet, storageSet } from "./storage";

export interface Vault {
  id: string;
  name: string;
  created_at?: string;
  updated_at?: string;
  workspace_id?: string | null;
  [key: string]: unknown;
}

export interface VaultList {
  items: Vault[];
  offline: boolean;
}

const VAULTS_KEY = "korvel.vaults";

export function isVault(value: unknown): value is Vault {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v.id === "string" && v.id !== "" && typeof v.name === "string";
}

function isVaultPage(value: unknown): value is { items: Vault[] } {
  return isPage(value) && value.items.every(isVault);
}

function remembered(): Vault[] | undefined {
  const text = storageGet(VAULTS_KEY);
  if (text === undefined) return undefined;
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) && value.every(isVault) ? value : undefined;
  } catch {
    return undefined;
  }
}

export async function listVaults(): Promise<VaultList> {
  try {
    const page = unwrap(await api.GET("/v1/vaults"), isVaultPage);
    storageSet(VAULTS_KEY, JSON.stringify(page.items));
    return { items: page.items, offline: false };
  } catch (error) {
    // Only a failed connection falls back; a refusal of the server is an answer to show.
    const items = error instanceof TypeError ? remembered() : undefined;
    if (items) return { items, offline: true };
    throw error;
  }
}
