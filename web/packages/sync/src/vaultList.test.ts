// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ApiError, createKorvelClient } from "@korvel/api-client";
import { VAULT_LIST_KEY, vaultList, type KeyValueStorage } from "./vaultList";
import { TOKEN, VAULT, startServer, type Server } from "./test-support/server";

let srv: Server;
beforeEach(async () => {
  srv = await startServer();
});
afterEach(async () => {
  await srv.close();
});

function memoryStorage(): KeyValueStorage & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return { data, getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v), removeItem: (k) => void data.delete(k) };
}

const client = (baseUrl: string) => createKorvelClient({ baseUrl, getAccessToken: async () => TOKEN });
/** A port nobody listens on: requests get no answer. */
const unreachable = () => client("http://127.0.0.1:9");

describe("vault list", () => {
  it("lists, remembers, and replaces the remembered list", async () => {
    const storage = memoryStorage();
    const list = vaultList(client(srv.url), () => storage);
    expect(await list.listVaults()).toEqual({ items: [expect.objectContaining({ id: VAULT, name: "Work" })], offline: false });
    expect(JSON.parse(storage.data.get(VAULT_LIST_KEY)!)).toHaveLength(1);
    srv.server.state.vaults.length = 0;
    expect((await list.listVaults()).items).toEqual([]);
    expect(storage.data.get(VAULT_LIST_KEY)).toBe("[]");
  });

  it("falls back to the remembered list only when there is no answer", async () => {
    const storage = memoryStorage();
    await vaultList(client(srv.url), () => storage).listVaults();
    const before = storage.data.get(VAULT_LIST_KEY);
    const offline = vaultList(unreachable(), () => storage);
    expect(await offline.listVaults()).toEqual({ items: [expect.objectContaining({ id: VAULT })], offline: true });
    expect(storage.data.get(VAULT_LIST_KEY)).toBe(before);
    expect(await offline.getVault(VAULT)).toMatchObject({ id: VAULT, name: "Work" });
    await expect(offline.getVault("other")).rejects.toThrow();

    for (const status of [401, 500]) {
      srv.fault({ method: "GET", status, body: { type: "about:blank", title: "x", status } });
      await expect(vaultList(client(srv.url), () => storage).listVaults()).rejects.toBeInstanceOf(ApiError);
    }
  });

  it("raises a network failure without a usable remembered list", async () => {
    const storage = memoryStorage();
    storage.setItem(VAULT_LIST_KEY, "{not json");
    await expect(vaultList(unreachable(), () => storage).listVaults()).rejects.toThrow(TypeError);
  });

  it("gets one vault, and forgets the list even when storage is blocked", async () => {
    const storage = memoryStorage();
    const list = vaultList(client(srv.url), () => storage);
    expect(await list.getVault(VAULT)).toMatchObject({ id: VAULT, name: "Work" });
    await list.listVaults();
    list.forgetVaultList();
    expect(storage.data.size).toBe(0);
    const blocked = vaultList(client(srv.url), () => {
      throw new DOMException("blocked", "SecurityError");
    });
    expect(() => blocked.forgetVaultList()).not.toThrow();
    expect((await blocked.listVaults()).offline).toBe(false);
  });
});
