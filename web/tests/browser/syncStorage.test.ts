// The sync and search packages in real chromium: vault storage in IndexedDB, a vault session over it
// against the test server (failed syncs, reloads, a database deleted under it, a full quota), and the
// search index in its worker. A small test page built here exposes the packages; nothing ships.
import { beforeEach, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { watchErrors } from "./harness";
import { fixtureRun } from "./fixturePages";
import { TOKEN, VAULT, baseState, vaultFiles } from "../../packages/sync/src/test-support/server";
import type * as SyncPackage from "@korvel/sync";
import type * as SearchPackage from "@korvel/search";

declare global {
  interface Window {
    korvel: { sync: typeof SyncPackage; search: typeof SearchPackage };
    session?: SyncPackage.VaultSession;
  }
}

const run = fixtureRun("sync", { state: baseState });
let context: BrowserContext;

beforeEach(async () => {
  context = await run.browser.newContext();
  run.contexts.push(context);
});

async function open(): Promise<{ page: Page; errors: string[] }> {
  const page = await context.newPage();
  const errors = watchErrors(page);
  await page.goto(run.site.url + "/");
  await page.waitForFunction(() => document.title === "ready");
  return { page, errors };
}

/** Opens a vault session on the page's own IndexedDB, signed in with a personal token. */
function openSession(page: Page) {
  return page.evaluate(
    async ({ vault, token }) => {
      const { VaultSession } = window.korvel.sync;
      window.session = new VaultSession({
        vaultId: vault,
        apiBase: location.origin,
        deviceName: "Chrome on Linux",
        realtime: false,
        auth: { status: () => "signedIn", subscribe: () => () => undefined, accessToken: async () => token, refresh: async () => true },
      });
      await window.session.open();
      return window.session.store.get();
    },
    { vault: VAULT, token: TOKEN },
  );
}

const serverFiles = () => vaultFiles(run.api.server);

describe("IndexedDB vault storage", () => {
  it("stores bytes and state, with increasing times, across connections", async () => {
    const { page, errors } = await open();
    const result = await page.evaluate(async () => {
      const { openVaultDatabase, IndexedDbFileSystem, IndexedDbStateStore, vaultDatabaseName } = window.korvel.sync;
      const enc = (s: string) => new TextEncoder().encode(s);
      let db = await openVaultDatabase("v1");
      let fs = new IndexedDbFileSystem(db);
      await fs.writeAtomic("a.md", enc("one"));
      await fs.writeAtomic("a.md", enc("two"));
      await fs.writeAtomic("b.bin", new Uint8Array([0, 255, 7]));
      await fs.writeAtomic("c.md", enc("c"));
      await fs.rename("c.md", "b.bin");
      await fs.rename("missing.md", "x.md");
      await fs.remove("missing.md");
      const times = (await fs.list()).map((e) => e.mtimeMs);
      const missing = await fs.read("nope.md").then(() => "read", (e: Error) => e.message);
      const state = { vaultId: "v1", cursor: 4, files: { f: { fileId: "f", versionId: "1", path: "a.md", hash: "h", deleted: false } } };
      await new IndexedDbStateStore(db).save(state);
      db.close();
      db = await openVaultDatabase("v1");
      fs = new IndexedDbFileSystem(db);
      const listed = await fs.list();
      const bytes = await fs.read("b.bin");
      const names = (await indexedDB.databases()).map((d) => d.name);
      return {
        listed: listed.map((e) => [e.name, e.size]),
        a: new TextDecoder().decode(await fs.read("a.md")),
        bytesIsArray: bytes instanceof Uint8Array,
        b: [...bytes],
        times,
        missing,
        state: await new IndexedDbStateStore(db).load(),
        name: vaultDatabaseName("v1"),
        names,
      };
    });
    expect(result.listed).toEqual([["a.md", 3], ["b.bin", 1]]);
    expect(result.a).toBe("two");
    expect(result.b).toEqual([99]);
    expect(result.bytesIsArray).toBe(true);
    expect(new Set(result.times).size).toBe(result.times.length);
    expect(result.missing).toBe("no such file: nope.md");
    expect(result.state).toEqual({ vaultId: "v1", cursor: 4, files: { f: { fileId: "f", versionId: "1", path: "a.md", hash: "h", deleted: false } } });
    expect(result.names).toContain("korvel-vault-v1");
    expect(errors).toEqual([]);
  });

  it("lists each file with the size of its bytes after writes, overwrites, renames and removals, across connections", async () => {
    const { page, errors } = await open();
    const steps = await page.evaluate(async () => {
      const { openVaultDatabase, IndexedDbFileSystem } = window.korvel.sync;
      const enc = (s: string) => new TextEncoder().encode(s);
      let db = await openVaultDatabase("agree");
      let fs = new IndexedDbFileSystem(db);
      // What the listing says beside what the bytes are, for every listed file.
      const check = async (step: string) => {
        const listed = await fs.list();
        const read = await Promise.all(listed.map(async (e) => [e.name, (await fs.read(e.name)).byteLength]));
        return { step, listed: listed.map((e) => [e.name, e.size]), read, times: listed.map((e) => e.mtimeMs) };
      };
      const out = [];
      await fs.writeAtomic("a.md", enc("one"));
      out.push(await check("write"));
      await fs.writeAtomic("a.md", enc("a longer text"));
      out.push(await check("overwrite"));
      await fs.writeAtomic("dir/b.bin", new Uint8Array(70_000));
      await fs.writeAtomic("empty.md", new Uint8Array(0));
      out.push(await check("write more"));
      await fs.rename("a.md", "c.md");
      out.push(await check("rename"));
      await fs.rename("empty.md", "c.md");
      out.push(await check("rename onto an existing name"));
      await fs.rename("missing.md", "x.md");
      await fs.remove("missing.md");
      out.push(await check("missing source and removal"));
      await fs.remove("dir/b.bin");
      out.push(await check("remove"));
      db.close();
      db = await openVaultDatabase("agree");
      fs = new IndexedDbFileSystem(db);
      out.push(await check("reopened"));
      db.close();
      return out;
    });
    const expected: Record<string, [string, number][]> = {
      write: [["a.md", 3]],
      overwrite: [["a.md", 13]],
      "write more": [["a.md", 13], ["dir/b.bin", 70_000], ["empty.md", 0]],
      rename: [["c.md", 13], ["dir/b.bin", 70_000], ["empty.md", 0]],
      "rename onto an existing name": [["c.md", 0], ["dir/b.bin", 70_000]],
      "missing source and removal": [["c.md", 0], ["dir/b.bin", 70_000]],
      remove: [["c.md", 0]],
      reopened: [["c.md", 0]],
    };
    for (const { step, listed, read } of steps) {
      expect({ step, listed }).toEqual({ step, listed: expected[step] });
      expect({ step, read }).toEqual({ step, read: listed });
    }
    // The renamed file took a new time; the listing shows it.
    expect(steps[3]!.times[0]).toBeGreaterThan(steps[2]!.times[0]!);
    expect(errors).toEqual([]);
  });

  it("reads a batch of files as one read of each would", async () => {
    const { page, errors } = await open();
    const result = await page.evaluate(async () => {
      const { openVaultDatabase, IndexedDbFileSystem } = window.korvel.sync;
      const db = await openVaultDatabase("batch");
      const fs = new IndexedDbFileSystem(db);
      await fs.writeAtomic("a.md", new TextEncoder().encode("alpha"));
      await fs.writeAtomic("bin/x.png", new Uint8Array([0, 255, 1]));
      await fs.writeAtomic("empty.md", new Uint8Array(0));
      const names = ["bin/x.png", "missing.md", "a.md", "empty.md", "a.md"];
      const show = (r: Uint8Array | Error) => (r instanceof Uint8Array ? [...r] : `${r.name}: ${r.message}`);
      const batch = (await fs.readMany(names)).map(show);
      const single = await Promise.all(names.map((n) => fs.read(n).then(show, show)));
      db.close();
      return { batch, single };
    });
    expect(result.batch).toEqual([[0, 255, 1], "MissingFileError: no such file: missing.md", [97, 108, 112, 104, 97], [], [97, 108, 112, 104, 97]]);
    expect(result.single).toEqual(result.batch);
    expect(errors).toEqual([]);
  });

  it("keeps bytes and listing as they were when a write is refused part-way", async () => {
    const { page } = await open();
    const cdp = await context.newCDPSession(page);
    await cdp.send("Storage.overrideQuotaForOrigin", { origin: run.site.url, quotaSize: 256 * 1024 });
    const result = await page.evaluate(async () => {
      const { openVaultDatabase, IndexedDbFileSystem } = window.korvel.sync;
      const db = await openVaultDatabase("refused");
      const fs = new IndexedDbFileSystem(db);
      await fs.writeAtomic("n.md", new TextEncoder().encode("small"));
      // Random bytes, so the browser cannot compress them under the quota.
      const big = new Uint8Array(1024 * 1024);
      for (let i = 0; i < big.length; i += 65_536) crypto.getRandomValues(big.subarray(i, i + 65_536));
      const failures = [];
      for (const write of [() => fs.writeAtomic("n.md", big), () => fs.writeAtomic("new.md", big), () => fs.rename("n.md", "new.md")]) {
        failures.push(await write().then(() => "done", (e: Error) => e.name));
      }
      const listed = (await fs.list()).map((e) => [e.name, e.size]);
      const read = await Promise.all(listed.map(async ([name]) => new TextDecoder().decode(await fs.read(name as string))));
      db.close();
      return { failures, listed, read };
    });
    await cdp.send("Storage.overrideQuotaForOrigin", { origin: run.site.url });
    // The refused writes changed nothing. The small rename after them may be refused too, as chromium
    // settles its count of what the refused writes used only later; either way bytes and listing agree.
    const [first, second, rename] = result.failures;
    expect([first, second]).toEqual(["VaultStorageFullError", "VaultStorageFullError"]);
    expect(["done", "VaultStorageFullError"]).toContain(rename);
    expect(result).toEqual({ failures: [first, second, rename], listed: [[rename === "done" ? "new.md" : "n.md", 5]], read: ["small"] });
  });

  it("hashes as the desktop does: lower-case SHA-256 through the platform's digest", async () => {
    const { page } = await open();
    const hash = await page.evaluate(() => window.korvel.sync.webCryptoHasher(new TextEncoder().encode("abc")));
    expect(hash).toBe("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  });
});

describe("a vault session over IndexedDB", () => {
  it("keeps an unsynced edit through a failed sync and a reload, and lets the copy go once synced", async () => {
    let { page } = await open();
    await openSession(page);
    run.api.server.faults.push({ method: "POST", path: `/v1/vaults/${VAULT}/commit`, status: 500, times: -1, body: { title: "Internal Server Error" } });
    const failed = await page.evaluate(async () => {
      window.session!.create("n.md", "typed offline");
      await window.session!.syncNow();
      const { offline, syncing, error } = window.session!.store.get();
      // The server's refusal itself, with its status.
      return { offline, syncing, name: (error as Error).name, status: (error as { status?: number }).status };
    });
    expect(failed).toEqual({ offline: true, syncing: false, name: "ApiError", status: 500 });

    await page.close();
    ({ page } = await open());
    const keptBeforeOpen = await page.evaluate((name) => window.korvel.sync.vaultDatabasesToKeep([name]).then((s) => [...s]), `korvel-vault-${VAULT}`);
    expect(keptBeforeOpen).toEqual([`korvel-vault-${VAULT}`]);
    run.api.server.faults.length = 0;
    await openSession(page);
    const after = await page.evaluate(async () => {
      const text = window.session!.text("n.md");
      await window.session!.syncNow();
      await window.session!.close();
      return text;
    });
    expect(after).toBe("typed offline");
    expect(serverFiles()).toEqual({ "n.md": "typed offline" });
    const keptAfterSync = await page.evaluate((name) => window.korvel.sync.vaultDatabasesToKeep([name]).then((s) => [...s]), `korvel-vault-${VAULT}`);
    expect(keptAfterSync).toEqual([]);
  });

  it("fails clearly when its database is deleted under it, keeping the text and the server's files", async () => {
    const { page } = await open();
    await openSession(page);
    await page.evaluate(async () => {
      window.session!.create("n.md", "synced");
      await window.session!.syncNow();
    });
    expect(serverFiles()).toEqual({ "n.md": "synced" });

    const other = await context.newPage();
    await other.goto(run.site.url + "/");
    const deleted = await other.evaluate(
      (name) =>
        new Promise<string>((done) => {
          const req = indexedDB.deleteDatabase(name);
          req.onsuccess = () => done("deleted");
          req.onblocked = () => done("blocked");
          req.onerror = () => done("error");
        }),
      `korvel-vault-${VAULT}`,
    );
    expect(deleted).toBe("deleted");

    const state = await page.evaluate(async () => {
      window.session!.write("n.md", "edited after the delete");
      await window.session!.syncNow();
      const { offline, error } = window.session!.store.get();
      return { offline, error: error instanceof Error ? error.message : error, text: window.session!.text("n.md") };
    });
    expect(state.text).toBe("edited after the delete");
    expect(state.offline).toBe(true);
    expect(state.error).toMatch(/was closed or deleted; reload the page/);
    expect(serverFiles()).toEqual({ "n.md": "synced" });
  });

  it("reports a full storage quota and keeps the edit in memory", async () => {
    const { page } = await open();
    const cdp = await context.newCDPSession(page);
    await cdp.send("Storage.overrideQuotaForOrigin", { origin: run.site.url, quotaSize: 64 * 1024 });
    await openSession(page);
    const state = await page.evaluate(async () => {
      // Random text, so the browser cannot compress it under the quota.
      let big = "";
      while (big.length < 512 * 1024) big += [...crypto.getRandomValues(new Uint8Array(32 * 1024))].map((b) => b.toString(16).padStart(2, "0")).join("");
      window.session!.create("big.md", big);
      await window.session!.syncNow();
      const { offline, error } = window.session!.store.get();
      return { offline, error: error instanceof Error ? error.message : error, kept: window.session!.text("big.md")?.length };
    });
    expect(state.kept).toBe(512 * 1024);
    expect(state.offline).toBe(true);
    expect(state.error).toBe("The browser's storage for this site is full; free some space and the edits will be saved.");
    await cdp.send("Storage.overrideQuotaForOrigin", { origin: run.site.url });
    const saved = await page.evaluate(async () => {
      await window.session!.syncNow();
      return window.session!.store.get().error;
    });
    expect(saved).toBeNull();
    expect(serverFiles()["big.md"]).toHaveLength(512 * 1024);
  });
});

describe("search in its worker", () => {
  it("indexes and answers in a worker named korvel-search", async () => {
    const { page, errors } = await open();
    const workerStarted = page.waitForEvent("worker");
    const hits = await page.evaluate(async () => {
      const client = new window.korvel.search.SearchClient();
      client.sync([
        { path: "Café.md", content: "# Café\nMeeting at the café" },
        { path: "tags.md", content: "#project/alpha plans" },
      ]);
      const one = await client.search("caf");
      const two = await client.search("tag:project");
      (window as unknown as { client: unknown }).client = client;
      return [one.hits.map((h) => h.path), two.hits.map((h) => h.path)];
    });
    expect(hits).toEqual([["Café.md"], ["tags.md"]]);
    const worker = await workerStarted;
    expect(await worker.evaluate(() => (self as unknown as { name: string }).name)).toBe("korvel-search");
    expect(errors).toEqual([]);
  });
});
