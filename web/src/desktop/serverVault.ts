// Making an account vault for a folder on this computer.
import { unwrap } from "@korvel/api-client";
import type { Vault } from "@korvel/sync";
import { api } from "../lib/api";

/** Makes an account vault with the given name; answers its id. */
export async function createServerVault(name: string): Promise<string> {
  return unwrap(await api.POST<Vault>("/v1/vaults", { body: { name } })).id;
}
