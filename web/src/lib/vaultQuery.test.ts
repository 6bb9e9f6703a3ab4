import { afterEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "./api";
import { configureSession } from "./session";
import { vaultQuery } from "./queries";
import { VAULT_LIST_KEY } from "@korvel/sync";

const WORK = { id: "r1", name: "Work", workspace_id: "w1" };

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

// Every screen that shows an account vault (the workspace page, the comments panel, the vault's settings,
// the MCP dialog) reads this one cache entry, so it must hold the same record whichever of them fills it.
describe("an account vault's cached record", () => {
  it.each([
    { name: "the server's answer while online", online: true, remembered: [], expected: WORK },
    { name: "the remembered record while the server cannot be reached", online: false, remembered: [WORK], expected: WORK },
  ])("holds $name", async ({ online, remembered, expected }) => {
    configureSession(null);
    localStorage.setItem(VAULT_LIST_KEY, JSON.stringify(remembered));
    vi.stubGlobal("fetch", async () => {
      if (!online) throw new TypeError("Failed to fetch");
      return new Response(JSON.stringify(WORK), { headers: { "Content-Type": "application/json" } });
    });
    const client = createQueryClient();
    expect(await client.fetchQuery(vaultQuery("r1"))).toEqual(expected);
    expect(client.getQueryData(["vault", "r1"])).toEqual(expected);
  });

  it("reports a vault neither reachable nor remembered as a failure, without trying again", async () => {
    configureSession(null);
    let calls = 0;
    vi.stubGlobal("fetch", async () => {
      calls++;
      throw new TypeError("Failed to fetch");
    });
    const client = createQueryClient();
    await expect(client.fetchQuery(vaultQuery("r1"))).rejects.toThrow("Failed to fetch");
    expect(calls).toBe(1);
  });
});
