import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setTransport } from "./bridge";
import * as commands from "./commands";
import { LocalIndexSearch, RESYNC_DELAY_MS } from "./localIndexSearch";
import { isFileChangedError, isMissingFileError, MissingFileError } from "@korvel/sync";
import { readSharedVectors } from "../../packages/core/src/test-support/vectors";
import { isNotFound, NativeFileSystem, NativeStateStore, systemReason } from "./nativeVault";

// The desktop program's command table is the one list of commands.
function tableCommands(): string[] {
  const source = readFileSync(resolve(__dirname, "../../../desktop/src/lib/command_table.cpp"), "utf8");
  const table = source.slice(source.indexOf("kCommands[]"), source.indexOf("};", source.indexOf("kCommands[]")));
  return [...table.matchAll(/\{"([a-z_]+)",/g)].map((m) => m[1]!);
}

interface Call {
  command: string;
  body: unknown;
  headers: Record<string, string>;
}

function record(reply: (command: string) => unknown = () => null): Call[] {
  const calls: Call[] = [];
  setTransport(async (url, init) => {
    const command = decodeURIComponent(url.slice("ipc://localhost/".length));
    const headers = init.headers as Record<string, string>;
    const body = headers["Content-Type"] === "application/json" ? JSON.parse(String(init.body)) : init.body;
    calls.push({ command, body, headers });
    return new Response(JSON.stringify(reply(command)), { headers: { "Content-Type": "application/json" } });
  });
  return calls;
}

afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
});

describe("bindings", () => {
  it("bind every command of the desktop program's table, and nothing else", async () => {
    const table = tableCommands();
    expect(table.length).toBeGreaterThan(20);
    const calls = record();
    for (const binding of Object.values(commands)) {
      if (typeof binding !== "function") continue;
      const result = (binding as (...args: unknown[]) => unknown)("a", "b", new Uint8Array([1]));
      if (typeof result === "function") (result as () => void)();
      else await result;
    }
    await Promise.resolve();
    expect(new Set(calls.map((c) => c.command))).toEqual(new Set(table));
  });
});

describe("NativeFileSystem", () => {
  it("names the vault in every call and writes raw bytes with the vault and name as headers", async () => {
    const calls = record();
    const fs = new NativeFileSystem("v1");
    await fs.list();
    await fs.read("Notes/a.md");
    await fs.writeAtomic("Notes/Café & co.md", new Uint8Array([104, 105]));
    await fs.remove("a.md");
    await fs.rename("a.md", "b/a.md");
    await fs.identity();
    expect(calls.map((c) => [c.command, c.body instanceof Uint8Array ? Array.from(c.body) : c.body])).toEqual([
      ["vault_fs_list", { id: "v1" }],
      ["vault_fs_read", { id: "v1", name: "Notes/a.md" }],
      ["vault_fs_write", [104, 105]],
      ["vault_fs_remove", { id: "v1", name: "a.md" }],
      ["vault_fs_rename", { id: "v1", from: "a.md", to: "b/a.md" }],
      ["vault_fs_identity", { id: "v1" }],
    ]);
    expect(calls[2]!.headers).toEqual({
      "Content-Type": "application/octet-stream",
      "x-vault": "v1",
      "x-name": "Notes%2FCaf%C3%A9%20%26%20co.md",
    });
  });

  it("sends what a write expects the file to hold, and takes the program's refusal for a file changed meanwhile", async () => {
    const calls = record();
    const fs = new NativeFileSystem("v1");
    await fs.writeAtomic("a.md", new Uint8Array([50]), new TextEncoder().encode("one"));
    await fs.writeAtomic("a.md", new Uint8Array([50]), null);
    await fs.writeAtomic("a.md", new Uint8Array([50]));
    expect(calls.map((c) => c.headers["x-expect"])).toEqual([
      "7692c3ad3540bb803c020b3aee66cd8887123234ea0c6e7143c0add73ff431ed",
      "absent",
      undefined,
    ]);
    let answer = commands.VAULT_FILE_CHANGED;
    setTransport(async () => new Response(JSON.stringify(answer), { status: 400 }));
    expect(isFileChangedError(await fs.writeAtomic("a.md", new Uint8Array([50]), null).catch((e: unknown) => e))).toBe(true);
    answer = "Permission denied (os error 13)";
    await expect(fs.writeAtomic("a.md", new Uint8Array([50]), null)).rejects.toBe(answer);
  });

  it("asks for the trash on removal only when made for a vault with no server", async () => {
    const calls = record();
    await new NativeFileSystem("v1", { trash: true }).remove("a/b.md");
    await new NativeFileSystem("v1", { trash: false }).remove("a/b.md");
    expect(calls.map((c) => c.body)).toEqual([{ id: "v1", name: "a/b.md", trash: true }, { id: "v1", name: "a/b.md" }]);
  });

  // The program's own table of how it refuses a read, which its tests check against the program.
  const refusals = readSharedVectors<{ cases: { name: string; text: string; missing: boolean; reason: string }[] }>(
    "desktop/src/vaults/testdata/read_refusals.json",
  ).cases;

  it.each(refusals)("takes the refusal to read $name ($text) as missing only when the file is not there", async ({ text, missing, reason }) => {
    setTransport(async () => new Response(JSON.stringify(text), { status: 400 }));
    const fs = new NativeFileSystem("v1");
    const failure = await fs.read("a.md").catch((e: unknown) => e);
    if (missing) {
      expect(failure).toBeInstanceOf(MissingFileError);
      expect((failure as Error).message).toBe("no such file: a.md");
      // A source that is already gone has nothing to move.
      await expect(fs.rename("a.md", "b.md")).resolves.toBeUndefined();
    } else {
      expect(failure).toBe(text);
      await expect(fs.rename("a.md", "b.md")).rejects.toBe(text);
    }
    expect(isMissingFileError(failure)).toBe(missing);
    expect(isNotFound(text)).toBe(missing);
    expect(systemReason(text)).toBe(reason);
  });

  it("passes a refusal of the vault itself on as its text", async () => {
    setTransport(async () => new Response(JSON.stringify("path leaves the vault"), { status: 400 }));
    await expect(new NativeFileSystem("gone").list()).rejects.toBe("path leaves the vault");
  });

});

describe("NativeStateStore", () => {
  it.each([
    [null, undefined],
    ["", undefined],
    ['{"vaultId":"r","cursor":3,"files":{}}', { vaultId: "r", cursor: 3, files: {} }],
  ])("reads %j as %j", async (stored, state) => {
    record(() => stored);
    await expect(new NativeStateStore("v1").load()).resolves.toEqual(state);
  });

  it("saves the state as JSON text", async () => {
    const calls = record();
    await new NativeStateStore("v1").save({ vaultId: "r", cursor: 3, files: {} });
    expect(calls[0]).toMatchObject({ command: "vault_state_save", body: { id: "v1", state: '{"vaultId":"r","cursor":3,"files":{}}' } });
  });
});

describe("LocalIndexSearch", () => {
  it("syncs at once, then once after a quiet half second, and searches after the sync it waits for", async () => {
    vi.useFakeTimers();
    const hits = [{ path: "a.md", title: "a", score: -1, snippet: "alpha", line: 1 }];
    const calls = record((c) => (c === "index_search" ? hits : { indexed: 1, removed: 0, total: 1, ms: 1 }));
    const search = new LocalIndexSearch("v1");
    search.sync([]);
    await vi.advanceTimersByTimeAsync(RESYNC_DELAY_MS - 1);
    search.sync([]);
    await vi.advanceTimersByTimeAsync(RESYNC_DELAY_MS - 1);
    expect(calls.map((c) => c.command)).toEqual(["index_sync"]);
    await vi.advanceTimersByTimeAsync(1);
    const result = await search.search("alp");
    expect(result.hits).toEqual(hits);
    expect(typeof result.ms).toBe("number");
    expect(calls.map((c) => [c.command, c.body])).toEqual([
      ["index_sync", { id: "v1" }],
      ["index_sync", { id: "v1" }],
      ["index_search", { id: "v1", query: "alp", limit: 50 }],
    ]);
    search.sync([]);
    search.close();
    await vi.advanceTimersByTimeAsync(RESYNC_DELAY_MS);
    expect(calls).toHaveLength(3);
  });

  it("indexes a change still waiting for its quiet half second before it searches", async () => {
    vi.useFakeTimers();
    const calls = record((c) => (c === "index_search" ? [] : { indexed: 1, removed: 0, total: 1, ms: 1 }));
    const search = new LocalIndexSearch("v1");
    await vi.advanceTimersByTimeAsync(0);
    search.sync([]);
    await search.search("new words");
    expect(calls.map((c) => c.command)).toEqual(["index_sync", "index_sync", "index_search"]);
    // The flushed change is not indexed a second time when its half second would have passed.
    await vi.advanceTimersByTimeAsync(RESYNC_DELAY_MS);
    expect(calls).toHaveLength(3);
  });

  it("runs index passes one at a time, and still searches after a failed pass", async () => {
    vi.useFakeTimers();
    let running = 0;
    let overlap = false;
    const releases: (() => void)[] = [];
    setTransport(async (url) => {
      if (url.endsWith("index_search")) return new Response(JSON.stringify("unknown vault"), { status: 400 });
      running++;
      overlap ||= running > 1;
      await new Promise<void>((r) => releases.push(r));
      running--;
      return new Response(JSON.stringify("database is locked"), { status: 400 });
    });
    const search = new LocalIndexSearch("v1");
    search.sync([]);
    await vi.advanceTimersByTimeAsync(RESYNC_DELAY_MS);
    expect(releases).toHaveLength(1);
    releases.shift()!();
    await vi.advanceTimersByTimeAsync(0);
    expect(releases).toHaveLength(1);
    releases.shift()!();
    await expect(search.search("x")).rejects.toBe("unknown vault");
    expect(overlap).toBe(false);
  });
});
