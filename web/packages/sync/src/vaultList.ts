// The signed-in person's server vaults, with the last list remembered on the device so that vaults
// whose local copy is here still open when the server cannot be reached.
import { unwrap, type KorvelClient } from "@korvel/api-client";

export const VAULT_LIST_KEY = "korvel.vaults";

/** The server's vault record; this module only stores and returns it. */
export interface Vault {
  id: string;
  name: string;
  [field: string]: unknown;
}

export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface VaultList {
  listVaults(): Promise<{ items: Vault[]; offline: boolean }>;
  getVault(id: string): Promise<Vault>;
  forgetVaultList(): void;
}

/** A request that got no answer at all: the client's own failure, not a problem from the server. */
class NoAnswer {
  constructor(readonly error: unknown) {}
}

async function ask<T>(call: () => Promise<{ data?: T; error?: unknown; response: Response }>): Promise<T> {
  let result;
  try {
    result = await call();
  } catch (error) {
    throw new NoAnswer(error);
  }
  return unwrap(result);
}

/** The page's own storage; a worker or a test under Node has none. */
const pageStorage = (): KeyValueStorage | undefined => (globalThis as { localStorage?: KeyValueStorage }).localStorage;

export function vaultList(client: KorvelClient, storage: () => KeyValueStorage | undefined = pageStorage): VaultList {
  const remembered = (): Vault[] | undefined => {
    try {
      const value: unknown = JSON.parse(storage()?.getItem(VAULT_LIST_KEY) ?? "null");
      return Array.isArray(value) && value.every((v) => v && typeof v === "object" && typeof v.id === "string") ? (value as Vault[]) : undefined;
    } catch {
      return undefined;
    }
  };
  const quietly = (fn: (s: KeyValueStorage) => void) => {
    try {
      const s = storage();
      if (s) fn(s);
    } catch {
      // storage full or blocked: the list simply is not remembered
    }
  };
  return {
    async listVaults() {
      try {
        const { items } = await ask(() => client.GET<{ items: Vault[] }>("/v1/vaults"));
        quietly((s) => s.setItem(VAULT_LIST_KEY, JSON.stringify(items)));
        return { items, offline: false };
      } catch (error) {
        if (!(error instanceof NoAnswer)) throw error;
        const items = remembered();
        if (!items) throw error.error;
        return { items, offline: true };
      }
    },
    async getVault(id) {
      try {
        return await ask(() => client.GET<Vault>("/v1/vaults/{vault_id}", { params: { path: { vault_id: id } } }));
      } catch (error) {
        if (!(error instanceof NoAnswer)) throw error;
        const vault = remembered()?.find((v) => v.id === id);
        if (!vault) throw error.error;
        return vault;
      }
    },
    forgetVaultList() {
      quietly((s) => s.removeItem(VAULT_LIST_KEY));
    },
  };
}
