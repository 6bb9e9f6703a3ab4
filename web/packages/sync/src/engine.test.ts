// @vitest-environment node
// The engine against the real test server, over HTTP, with memory storage on each "device".
import { createHash } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SyncEngine, SyncRefusedError, SyncStuckError, syncWithRetry } from "./engine";
import { conflictName } from "./conflictName";
import { ApiError, MAX_PAGES_WITHOUT_NEW } from "@korvel/api-client";
import { pathKey } from "@korvel/core";
import { VAULT, device, fixedClock, startServer, type Server } from "./test-support/server";
import { MemoryFileSystem } from "./storage/memory";
import { MissingFileError, type FileSystem } from "./types";

// Each test talks to a real server over loopback; a busy machine can make that slow.
vi.setConfig({ testTimeout: 30_000 });

let srv: Server;
beforeEach(async () => {
  srv = await startServer();
});
afterEach(async () => {
  await srv.close();
});

const requests = (method: string, path: string) => srv.server.log.filter((r) => r.method === method && r.path.endsWith(path));
const commits = () => requests("POST", "/commit").map((r) => JSON.parse(r.body).ops as Record<string, unknown>[]);

describe("conflictName", () => {
  it.each([
    ["Ideas/Plan.md", "Ideas/Plan (conflict Chrome on Windows 2026-03-07 0905).md"],
    [".env", ".env (conflict Chrome on Windows 2026-03-07 0905)"],
    ["a.b/archive.tar.gz", "a.b/archive.tar (conflict Chrome on Windows 2026-03-07 0905).gz"],
  ])("%s", (path, expected) => {
    expect(conflictName(path, "Chrome on Windows", new Date(2026, 2, 7, 9, 5), () => false)).toBe(expected);
  });

  it("counts up while the name's key is taken", () => {
    const taken = new Set(["IDEAS/PLAN (CONFLICT PC 2026-03-07 0905).MD", "IDEAS/PLAN (CONFLICT PC 2026-03-07 0905) 2.MD"]);
    expect(conflictName("Ideas/Plan.md", "PC", new Date(2026, 2, 7, 9, 5), (k) => taken.has(k))).toBe("Ideas/Plan (conflict PC 2026-03-07 0905) 3.md");
  });
});

describe("conflictName of a long name", () => {
  const bytes = (text: string) => new TextEncoder().encode(text).byteLength;
  const at = new Date(2026, 2, 7, 9, 5);
  const suffix = " (conflict Chrome on Windows 2026-03-07 0905)";
  // Each case: a base name whose copy would not fit one path component, how it is cut.
  it.each([
    ["248 ASCII bytes", "a".repeat(248), ".md"],
    ["255 ASCII bytes with no extension", "b".repeat(255), ""],
    ["82 CJK characters", "漢".repeat(82), ".md"],
    ["emoji, cut between surrogate pairs", "😀".repeat(62), ".md"],
    ["accents", "é".repeat(126), ".canvas"],
  ])("%s: fits 255 bytes, cut between characters, suffix and extension kept", (_, base, ext) => {
    const copy = conflictName(`Folder/${base}${ext}`, "Chrome on Windows", at, () => false);
    const name = copy.slice("Folder/".length);
    expect(bytes(name)).toBeLessThanOrEqual(255);
    expect(bytes(name)).toBeGreaterThan(255 - 4); // cut no more than one character needs
    expect(name.endsWith(suffix + ext)).toBe(true);
    const kept = name.slice(0, name.length - (suffix + ext).length);
    expect(base.startsWith(kept)).toBe(true);
    expect(kept.length).toBeGreaterThan(0);
    expect(new TextDecoder("utf-8", { fatal: true }).decode(new TextEncoder().encode(kept))).toBe(kept);
  });

  it("stays unique and within 255 bytes while the cut name's numbered forms are taken", () => {
    const path = "漢".repeat(82) + ".md";
    const taken = new Set<string>();
    const made: string[] = [];
    for (let i = 0; i < 12; i++) {
      const copy = conflictName(path, "PC", at, (k) => taken.has(k));
      made.push(copy);
      taken.add(pathKey(copy));
    }
    expect(new Set(made).size).toBe(12);
    expect(made.every((m) => bytes(m) <= 255)).toBe(true);
    expect(made[11]!.endsWith(" (conflict PC 2026-03-07 0905) 12.md")).toBe(true);
  });
});

describe("sync between two devices", () => {
  it("starts from the tree, then carries creates, edits, renames and deletes both ways", async () => {
    srv.write({ path: "Inbox/first.md", content: "first\n" });
    const a = device(srv.url, "A");
    const b = device(srv.url, "B");
    await a.engine.sync();
    expect(requests("GET", "/changes")).toHaveLength(0); // a first sync reads the tree, not the history
    expect(requests("GET", "/tree")).toHaveLength(1);
    expect((await a.state.load())?.cursor).toBe(1);
    expect(await a.files()).toEqual({ "Inbox/first.md": "first\n" });

    await a.put("Notes/one.md", "one\n");
    await a.put("pic.bin", "\u0000\u0001");
    await a.engine.sync();
    await b.engine.sync();
    expect(await b.files()).toEqual(await a.files());

    await b.fs.rename("pic.bin", "Pictures/pic.bin");
    await b.put("Notes/one.md", "one\ntwo\n");
    await b.fs.remove("Inbox/first.md");
    await b.engine.sync();
    expect(commits().at(-1)!.map((op) => op.type).sort()).toEqual(["delete", "put", "rename"]);
    await a.engine.sync();
    expect(await a.files()).toEqual({ "Notes/one.md": "one\ntwo\n", "Pictures/pic.bin": "\u0000\u0001" });
    expect(srv.files()).toEqual(await a.files());
  });

  it("merges edits of different lines and keeps a conflict copy for the same line", async () => {
    srv.write({ path: "n.md", content: "a\nb\nc\n" });
    const a = device(srv.url, "A");
    const b = device(srv.url, "Chrome on Windows");
    await a.engine.sync();
    await b.engine.sync();
    await a.put("n.md", "A\nb\nc\n");
    await a.engine.sync();
    await b.put("n.md", "a\nb\nC\n");
    await b.engine.sync();
    expect(b.events).toContainEqual({ type: "merged", path: "n.md" });
    expect(srv.files()["n.md"]).toBe("A\nb\nC\n");

    await a.engine.sync();
    await a.put("n.md", "A\nX\nC\n");
    await a.engine.sync();
    await b.put("n.md", "A\nY\nC\n");
    await b.engine.sync();
    const copy = "n (conflict Chrome on Windows 2026-03-07 0905).md";
    expect(b.events).toContainEqual({ type: "conflict", path: "n.md", copy });
    expect(await b.files()).toEqual({ "n.md": "A\nX\nC\n", [copy]: "A\nY\nC\n" });
    await a.engine.sync();
    expect(await a.files()).toEqual(await b.files());
  });

  it.each([
    ["a binary file", "x.bin", "one", "two", "three"],
    ["text that is not UTF-8", "x.md", "a\nb\n", "a\nb\n\u00ff", "A\nb\n\u00fe"],
  ])("never merges %s: the local version becomes a conflict copy", async (_name, path, base, ours, theirs) => {
    const latin1 = (s: string) => Uint8Array.from(s, (c) => c.charCodeAt(0));
    const a = device(srv.url, "A");
    const b = device(srv.url, "B");
    await a.fs.writeAtomic(path, latin1(base));
    await a.engine.sync();
    await b.engine.sync();
    await a.fs.writeAtomic(path, latin1(theirs));
    await a.engine.sync();
    await b.fs.writeAtomic(path, latin1(ours));
    await b.engine.sync();
    const names = (await b.fs.list()).map((e) => e.name).sort();
    expect(names).toHaveLength(2);
    const copy = names.find((n) => n !== path)!;
    expect(copy).toContain("(conflict B ");
    expect(await b.fs.read(copy)).toEqual(latin1(ours));
    expect(await b.fs.read(path)).toEqual(latin1(theirs));
    expect(b.events.some((e) => e.type === "merged")).toBe(false);
  });

  it("adopts a same-content local file and sets a different one aside", async () => {
    srv.write([{ path: "same.md", content: "same" }, { path: "Other.md", content: "server" }]);
    const a = device(srv.url, "A");
    await a.put("same.md", "same");
    await a.put("other.md", "local");
    await a.engine.sync();
    expect(requests("GET", "/blobs/" + "x").length).toBe(0);
    expect(await a.files()).toEqual({
      "Other.md": "server",
      "other (conflict A 2026-03-07 0905).md": "local",
      "same.md": "same",
    });
    expect(requests("GET", "").filter((r) => r.path.includes("/blobs/"))).toHaveLength(1);
  });

  it("records the server's spelling on adoption and then commits the local spelling", async () => {
    srv.write({ path: "Note.md", content: "x" });
    const a = device(srv.url, "A");
    await a.put("note.md", "x");
    await a.engine.sync();
    expect(commits()).toEqual([[expect.objectContaining({ type: "rename", new_path: "note.md" })]]);
    expect(Object.keys(srv.files())).toEqual(["note.md"]);
  });

  it("commits a local case rename as a rename, and a local move as a rename", async () => {
    const a = device(srv.url, "A");
    await a.put("Note.md", "x");
    await a.put("other.md", "y");
    await a.engine.sync();
    await a.fs.rename("Note.md", "note.md");
    await a.fs.rename("other.md", "Folder/other.md");
    await a.engine.sync();
    expect(commits().at(-1)!.map((op) => [op.type, op.new_path])).toEqual([
      ["rename", "note.md"],
      ["rename", "Folder/other.md"],
    ]);
  });

  it("keeps a file edited here and deleted on the server, committing it on its old id", async () => {
    const a = device(srv.url, "A");
    await a.put("n.md", "v1");
    await a.engine.sync();
    const id = Object.keys((await a.state.load())!.files)[0]!;
    srv.write({ path: "n.md", delete: true });
    await a.put("n.md", "v2 local");
    await a.engine.sync();
    expect(commits().at(-1)).toEqual([expect.objectContaining({ type: "put", file_id: id })]);
    expect(srv.files()).toEqual({ "n.md": "v2 local" });
  });

  it("tidies two spellings of one path: drops the agreed copy, keeps other content aside", async () => {
    const a = device(srv.url, "A");
    await a.put("Plan.md", "agreed");
    await a.engine.sync();
    await a.put("plan.md", "agreed");
    await a.put("PLAN.md", "newer");
    await a.engine.sync();
    expect(await a.files()).toEqual({ "PLAN.md": "newer" });

    await a.put("plan.md", "different");
    await a.put("Plan.md", "newest");
    await a.engine.sync();
    expect(await a.files()).toEqual({ "Plan.md": "newest", "plan (conflict A 2026-03-07 0905).md": "different" });
  });

  it("commits at most 1,000 operations per round", async () => {
    const a = device(srv.url, "A");
    for (let i = 0; i < 2500; i++) await a.put(`n/${i}.md`, `note ${i}`);
    await a.engine.sync();
    expect(commits().map((ops) => ops.length)).toEqual([1000, 1000, 500]);
    expect(Object.keys(srv.files())).toHaveLength(2500);
    // No more requests than the rounds need: the tree once, then the feed once after each commit,
    // a blob check and a commit per round and one upload per content.
    const kinds = new Map<string, number>();
    for (const r of srv.server.log) {
      const kind = `${r.method} ${r.path.replace(/\/blobs\/[0-9a-f]{64}$/, "/blobs/{hash}").replace(/^.*\/vaults\/[^/]+/, "")}`;
      kinds.set(kind, (kinds.get(kind) ?? 0) + 1);
    }
    expect(Object.fromEntries(kinds)).toEqual({
      "GET /tree": 1, "GET /changes": 3, "POST /blobs/check": 3, "PUT /blobs/{hash}": 2500, "POST /commit": 3,
    });
  }, 60_000);

  it("joins a second sync call to the running one", async () => {
    const a = device(srv.url, "A");
    await a.put("x.md", "x");
    await Promise.all([a.engine.sync(), a.engine.sync()]);
    expect(commits()).toHaveLength(1);
    expect(a.events.filter((e) => e.type === "done")).toHaveLength(1);
  });

  it("reads the tree again when the change feed no longer reaches back", async () => {
    const a = device(srv.url, "A");
    const b = device(srv.url, "B");
    await a.put("keep.md", "k");
    await a.put("gone.md", "g");
    await a.engine.sync();
    await b.engine.sync();
    srv.write([{ path: "gone.md", delete: true }, { path: "new.md", content: "n" }]);
    srv.server.vaultData("0190a6f4-0000-7000-8000-00000000000a").compact();
    await b.put("local.md", "mine");
    await b.engine.sync();
    expect(await b.files()).toEqual({ "keep.md": "k", "local.md": "mine", "new.md": "n" });
    expect(requests("GET", "/tree")).toHaveLength(3); // the two first syncs and the expired cursor
  });
});

describe("local names the vault path rules refuse", () => {
  it("are not synced, and the engine lists them after each sync", async () => {
    const refused = ["what?.md", "a:b.md", "aux.md", "Notes/CON.txt", "trailing.", "Thumbs.db"];
    const a = device(srv.url, "A");
    for (const name of [...refused, "fine.md"]) await a.put(name, "x");
    expect(a.engine.notSynced()).toEqual([]);
    await a.engine.sync();
    expect(Object.keys(srv.files())).toEqual(["fine.md"]);
    expect(a.engine.notSynced()).toEqual([...refused].sort());
    await a.fs.remove("aux.md");
    await a.engine.sync();
    expect(a.engine.notSynced()).toEqual(refused.filter((n) => n !== "aux.md").sort());
  });
});

describe("scans after the first", () => {
  // A scan keeps what it worked out about each listed name for the next one; every scan must still
  // see the local copy exactly as a fresh engine's first scan over the same storage does.
  const view = async (engine: SyncEngine) => {
    await engine["loadState"]();
    await engine["scan"]();
    return { local: Object.fromEntries([...engine["local"]].sort()), refused: engine.notSynced(), unreadable: [...engine["unreadable"]].sort() };
  };
  it("see the local copy as a fresh engine does, through renames, new spellings and refused names", async () => {
    const a = device(srv.url, "A");
    const steps: ((d: typeof a) => Promise<void>)[] = [
      async (d) => {
        for (const name of ["Cafe\u0301.md", "notes/x.md", "Notes/X2.md", "Notes/CON.md", "keep.md"]) await d.put(name, name);
      },
      async (d) => {
        await d.fs.rename("Cafe\u0301.md", "Caf\u00e9.md");
        await d.fs.rename("notes/x.md", "NOTES/x.md");
        await d.put("Thumbs.db", "refused");
        await d.put("keep.md", "edited");
      },
      async (d) => {
        await d.fs.rename("Notes/CON.md", "Notes/con2.md");
        await d.fs.remove("Thumbs.db");
        await d.put("KEEP.md", "a second spelling");
      },
      async (d) => {
        await d.fs.rename("NOTES/x.md", "Cafe\u0301.md");
      },
    ];
    for (const step of steps) {
      await step(a);
      await a.engine.sync();
      const fresh = new SyncEngine({ ...a.engine["options"] });
      expect(await view(a.engine)).toEqual(await view(fresh));
    }
    const local = Object.entries(await a.files()).map(([name, text]) => [name.normalize("NFC"), text]);
    expect(srv.files()).toEqual(Object.fromEntries(local.sort()));
  });
});

describe("bad input from the server", () => {
  it("refuses a downloaded blob that does not hash to its name, writing nothing", async () => {
    srv.write({ path: "n.md", content: "real" });
    srv.fault({ method: "GET", path: "/v1/vaults/0190a6f4-0000-7000-8000-00000000000a/blobs/*", body: "forged", contentType: "application/octet-stream", status: 200, times: -1 });
    const a = device(srv.url, "A");
    await expect(a.engine.sync()).rejects.toThrow(/downloaded blob does not match [0-9a-f]{64}/);
    expect(await a.files()).toEqual({});
  });

  it("stops when the change feed says there is more but does not move", async () => {
    const a = device(srv.url, "A");
    await a.put("x.md", "x");
    await a.engine.sync();
    srv.fault({ method: "GET", path: "/v1/vaults/0190a6f4-0000-7000-8000-00000000000a/changes", times: -1, status: 200, body: { changes: [], has_more: true, head_seq: 99 } });
    await expect(a.engine.sync()).rejects.toThrow("the server's change feed did not move past cursor 1");
  });

  it("stops when the tree listing hands out a new cursor on every page but never a file", async () => {
    srv.fault({ method: "GET", path: "/v1/vaults/0190a6f4-0000-7000-8000-00000000000a/tree", times: -1, status: 200, numbered: true, body: { files: [], head_seq: 3, next_cursor: "t{n}" } });
    const a = device(srv.url, "A");
    await expect(a.engine.sync()).rejects.toThrow(`the server's tree listing did not move past cursor t${MAX_PAGES_WITHOUT_NEW}: ${MAX_PAGES_WITHOUT_NEW} pages in a row brought nothing new`);
    expect(requests("GET", "/tree")).toHaveLength(MAX_PAGES_WITHOUT_NEW);
  });

  it("stops when every tree page repeats a file already listed under a fresh cursor", async () => {
    srv.write({ path: "a.md", content: "a" });
    const [a] = srv.server.vaultData(VAULT).treeAt(1) as unknown[];
    srv.fault({ method: "GET", path: `/v1/vaults/${VAULT}/tree`, times: 200, status: 200, numbered: true, body: { files: [a], head_seq: 1, next_cursor: "t{n}" } });
    const d = device(srv.url, "A");
    await expect(d.engine.sync()).rejects.toThrow(
      `the server's tree listing did not move past cursor t${MAX_PAGES_WITHOUT_NEW + 1}: ${MAX_PAGES_WITHOUT_NEW} pages in a row brought nothing new`,
    );
    expect(requests("GET", "/tree")).toHaveLength(MAX_PAGES_WITHOUT_NEW + 1);
  });

  it("stops when the change feed says there is more and runs on past the head it announced", async () => {
    const d = device(srv.url, "A");
    await d.put("x.md", "x");
    await d.engine.sync();
    // Each page brings one new change, seq 11, 12, 13, …, always "more", always head 13.
    const change = `{"seq":1{n},"file_id":"0190a6f4-0000-7000-8000-0000000000ff","version_id":"v{n}","path":"gone.md","deleted":true}`;
    srv.fault({ method: "GET", path: `/v1/vaults/${VAULT}/changes`, times: 200, status: 200, numbered: true, body: `{"changes":[${change}],"has_more":true,"head_seq":13}` });
    await expect(d.engine.sync()).rejects.toThrow("the server's change feed did not move past cursor 14: it says there is more past the head it announced (13)");
    expect(requests("GET", "/changes").length).toBeLessThanOrEqual(6);
  });

  it("pages on through a listing whose runs of empty pages stay below the bound", async () => {
    srv.write([{ path: "a.md", content: "a" }, { path: "b.md", content: "b" }]);
    const [a, b] = srv.server.vaultData(VAULT).treeAt(2) as unknown[];
    const page = (files: unknown[], next_cursor?: string, more: Record<string, unknown> = {}) =>
      ({ method: "GET", path: `/v1/vaults/${VAULT}/tree`, status: 200, body: { files, head_seq: 2, next_cursor }, ...more });
    for (const f of [
      page([a], "p1"),
      page([], "e{n}", { numbered: true, times: MAX_PAGES_WITHOUT_NEW - 1 }),
      page([b], "p2"),
      page([], "f{n}", { numbered: true, times: MAX_PAGES_WITHOUT_NEW - 1 }),
      page([]),
    ]) srv.fault(f);
    const d = device(srv.url, "A");
    await d.engine.sync();
    expect(await d.files()).toEqual({ "a.md": "a", "b.md": "b" });
    expect(requests("GET", "/tree")).toHaveLength(2 * MAX_PAGES_WITHOUT_NEW + 1);
  });

  describe("paths spelled otherwise than the vault path rules", () => {
    const NFD = "Cafe\u0301.md";
    const NFC = "Caf\u00e9.md";
    // The server's records of two files, answered with the paths the test gives.
    function answerWith(where: "tree" | "changes", paths: string[]) {
      const vault = srv.server.vaultData(VAULT);
      const before = vault.seq as number;
      srv.write(paths.map((_, i) => ({ path: `f${i}.md`, content: `text ${i}` })));
      const records = (vault.treeAt(vault.seq) as Record<string, unknown>[]).filter((r) => /^f\d/.test(r.path as string));
      const files = records.map((r, i) => ({ ...r, path: paths[i] }));
      const head = vault.seq as number;
      const body =
        where === "tree"
          ? { files, head_seq: head }
          : { changes: files.map((f, i) => ({ ...f, seq: before + i + 1, deleted: false })), has_more: false, head_seq: head };
      srv.fault({ method: "GET", path: `/v1/vaults/${VAULT}/${where}`, status: 200, body });
    }

    it.each(["tree", "changes"] as const)("from the %s: a path is written in its normal form, one the rules refuse is skipped with a warning", async (where) => {
      const d = device(srv.url, "A");
      if (where === "changes") {
        // A first sync of an empty vault leaves the device reading the change feed.
        await d.put("seed.md", "s");
        await d.engine.sync();
      }
      answerWith(where, [NFD, "what?.md"]);
      await d.engine.sync();
      const files = await d.files();
      expect(Object.keys(files).filter((p) => p !== "seed.md")).toEqual([NFC]);
      expect(d.events).toContainEqual({ type: "skipped", path: "what?.md" });
      expect(d.events.filter((e) => e.type === "skipped")).toHaveLength(1);
    });
  });

  it("stops when the tree listing hands out the same cursor again", async () => {
    srv.fault({ method: "GET", path: "/v1/vaults/0190a6f4-0000-7000-8000-00000000000a/tree", times: -1, status: 200, body: { files: [], head_seq: 3, next_cursor: "t1000" } });
    const a = device(srv.url, "A");
    await expect(a.engine.sync()).rejects.toThrow("the server's tree listing did not move past cursor t1000");
    expect(requests("GET", "/tree")).toHaveLength(2);
  });

  it("fails as stuck after ten refused commits, and retries that with back-off", async () => {
    const a = device(srv.url, "A");
    await a.put("x.md", "x");
    srv.fault({ method: "POST", path: "/v1/vaults/0190a6f4-0000-7000-8000-00000000000a/commit", times: -1, status: 409, body: { code: "commit_conflict", conflicts: [] } });
    await expect(a.engine.sync()).rejects.toBeInstanceOf(SyncStuckError);
    expect(commits()).toHaveLength(10);
    const clock = fixedClock();
    await expect(syncWithRetry(a.engine, { clock, maxAttempts: 3 })).rejects.toThrow("sync is stuck; changes keep conflicting");
    expect(clock.slept).toEqual([1000, 2000]);
    srv.server.faults.length = 0;
    await a.engine.sync();
    expect(Object.keys(srv.files())).toEqual(["x.md"]);
  });

  it("lands a commit after a real conflict in the next round", async () => {
    const a = device(srv.url, "A");
    await a.put("n.md", "a\nb\n");
    await a.engine.sync();
    await a.put("n.md", "a\nb\nlocal\n");
    srv.fault({ method: "POST", path: "/v1/vaults/0190a6f4-0000-7000-8000-00000000000a/commit", action: "before", write: { vault_id: "0190a6f4-0000-7000-8000-00000000000a", path: "n.md", content: "server\na\nb\n" } });
    await a.engine.sync();
    expect(srv.files()).toEqual({ "n.md": "server\na\nb\nlocal\n" });
  });

  it("leaves alone server paths that the path rules refuse, and never syncs such local names", async () => {
    srv.write({ path: "bad|name.md", content: "x" });
    const a = device(srv.url, "A");
    await a.put("a:b.md", "local only");
    await a.put("ok.md", "fine");
    await a.engine.sync();
    expect(await a.files()).toEqual({ "a:b.md": "local only", "ok.md": "fine" });
    expect(Object.keys(srv.files()).sort()).toEqual(["bad|name.md", "ok.md"]);
  });

  it.each([
    ["an HTML page", { action: "html", status: 502 }, ApiError],
    ["truncated JSON", { status: 200, body: '{"changes": [', contentType: "application/json" }, Error],
  ])("fails clearly on %s, keeping local edits", async (_name, fault, kind) => {
    const a = device(srv.url, "A");
    await a.put("x.md", "x");
    await a.engine.sync();
    await a.put("x.md", "edited");
    srv.fault({ method: "GET", path: "/v1/vaults/0190a6f4-0000-7000-8000-00000000000a/changes", ...fault });
    await expect(a.engine.sync()).rejects.toBeInstanceOf(kind);
    a.reopen();
    await a.engine.sync();
    expect(srv.files()).toEqual({ "x.md": "edited" });
  });
});

describe("safety of the local side", () => {
  it("never takes a file that could not be read for deleted, nor writes over it", async () => {
    const a = device(srv.url, "A");
    await a.put("locked.md", "v1");
    await a.engine.sync();
    srv.write({ path: "locked.md", content: "v2 from server" });
    const read = a.fs.read.bind(a.fs);
    a.fs.read = async (name) => {
      if (name === "locked.md") throw new Error("permission denied");
      return read(name);
    };
    await a.fs.writeAtomic("locked.md", new TextEncoder().encode("v1 edited"));
    await a.engine.sync();
    expect(commits().flat().filter((op) => op.type === "delete")).toEqual([]);
    a.fs.read = read;
    const files = await a.files();
    expect(Object.values(files).sort()).toEqual(["v1 edited", "v2 from server"]);
    expect(files["locked.md"]).toBe("v2 from server");
  });

  // A storage may read a scan's files in batches; the sync must come out as with one read per file.
  it.each([
    ["one read per file", undefined],
    ["a batch read", "batch"],
    ["a batch read that fails as a whole", "batch fails"],
  ] as const)("scans with %s: an unreadable file is kept, a vanished one deleted, edits committed", async (_, batch) => {
    const a = device(srv.url, "A");
    const names = Array.from({ length: 40 }, (_, i) => `f${String(i).padStart(2, "0")}.md`);
    for (const name of names) await a.put(name, `v1 ${name}`);
    await a.engine.sync();
    // A new engine hashes every file again, in more than one batch.
    a.reopen();
    for (const name of names.slice(1, 6)) await a.put(name, `v2 ${name}`);
    const read = a.fs.read.bind(a.fs);
    a.fs.read = async (name) => {
      if (name === "f07.md") throw new Error("permission denied");
      if (name === "f08.md") throw new MissingFileError(name);
      return read(name);
    };
    let batches = 0;
    if (batch) {
      const fs: FileSystem = a.fs;
      fs.readMany = async (asked) => {
        batches++;
        if (batch === "batch fails") throw new Error("the database went away");
        // Read in another order than asked, as a storage may answer.
        const out = new Map<string, Uint8Array | Error>();
        for (const name of [...asked].reverse()) out.set(name, await a.fs.read(name).catch((e: Error) => e));
        return asked.map((name) => out.get(name)!);
      };
    }
    await a.engine.sync();
    a.fs.read = read;
    const server = srv.files();
    if (batch === "batch fails") {
      // Nothing could be read: nothing is taken for deleted and nothing is committed.
      expect(Object.keys(server)).toEqual(names);
      expect(Object.values(server).every((text) => text.startsWith("v1"))).toBe(true);
    } else {
      expect(Object.keys(server)).toEqual(names.filter((n) => n !== "f08.md"));
      expect(names.filter((n) => server[n]?.startsWith("v2"))).toEqual(names.slice(1, 6));
      expect(server["f07.md"]).toBe("v1 f07.md");
    }
    // The batches were taken (40 files are two at least).
    expect(batches >= 2).toBe(batch !== undefined);
  });

  it("does not delete every file on the server when the local copy comes back empty", async () => {
    const a = device(srv.url, "A");
    const fs: FileSystem = a.fs;
    let folder = "1:100";
    fs.identity = async () => folder;
    await a.put("one.md", "1");
    await a.put("two.md", "2");
    await a.engine.sync();
    // An empty folder in its place (a mount point with its drive gone, a folder made anew).
    await a.fs.remove("one.md");
    await a.fs.remove("two.md");
    folder = "2:7";
    const refused = a.engine.sync();
    await expect(refused).rejects.toThrow(
      new SyncRefusedError("the folder of this vault is not the one it synced with before; it may have been replaced or unmounted, so its 2 missing files are not deleted on the server"),
    );
    expect(Object.keys(srv.files()).sort()).toEqual(["one.md", "two.md"]);
    // Trying again does not mend it; the folder coming back does.
    await expect(syncWithRetry(a.engine, { clock: fixedClock() })).rejects.toBeInstanceOf(SyncRefusedError);
    expect(requests("POST", "/commit")).toHaveLength(1);
    folder = "1:100";
    await a.put("one.md", "1");
    await a.put("two.md", "2");
    await a.engine.sync();
    expect(Object.keys(srv.files()).sort()).toEqual(["one.md", "two.md"]);
  });

  it("never takes a folder swapped while a sync lists it for the one it synced with", async () => {
    const a = device(srv.url, "A");
    const fs: FileSystem = a.fs;
    let folder = "1:100";
    fs.identity = async () => folder;
    await a.put("one.md", "1");
    await a.engine.sync();
    // The folder is listed with its note, then an empty one takes its place before the sync ends.
    const list = a.fs.list.bind(a.fs);
    fs.list = async () => {
      const listed = await list();
      fs.list = list;
      await a.fs.remove("one.md");
      folder = "2:7";
      return listed;
    };
    await a.engine.sync();
    await expect(a.engine.sync()).rejects.toBeInstanceOf(SyncRefusedError);
    expect(srv.files()).toEqual({ "one.md": "1" });
  });

  // Whose deletes they are is told by what the store is, never by its being empty.
  it.each([
    ["the same folder, every note deleted", "same", 0, ["after.md"]],
    ["the same folder, every note but one deleted", "same", 1, ["after.md", "n0.md"]],
    ["a store that keeps its state inside it (no identity), emptied", "none", 0, ["after.md"]],
    ["a replaced folder with one note left", "replaced", 1, "refused"],
    ["a folder synced before its identity was recorded, empty", "unrecorded", 0, "refused"],
  ] as const)("%s: %j", async (_, store, left, expected) => {
    const a = device(srv.url, "A");
    const b = device(srv.url, "B");
    const fs: FileSystem = a.fs;
    let folder = "1:100";
    if (store !== "none") fs.identity = async () => folder;
    for (let i = 0; i < 3; i++) await a.put(`n${i}.md`, `note ${i}`);
    await a.engine.sync();
    await b.engine.sync();
    if (store === "unrecorded") {
      const state = (await a.state.load())!;
      delete state.store;
      await a.state.save(state);
      a.reopen();
    }
    for (let i = left; i < 3; i++) await a.fs.remove(`n${i}.md`);
    if (store === "replaced") folder = "2:7";
    const sync = a.engine.sync();
    if (expected === "refused") {
      await expect(sync).rejects.toBeInstanceOf(SyncRefusedError);
      expect(Object.keys(srv.files())).toEqual(["n0.md", "n1.md", "n2.md"]);
      return;
    }
    await sync;
    await b.put("after.md", "after");
    await b.engine.sync();
    expect(Object.keys(srv.files())).toEqual(expected);
    expect(Object.keys(await b.files())).toEqual(expected);
  });

  // Each file is read again just before its upload, one by one or a batch at a time, and a file
  // that is no longer what the scan hashed fails the round.
  it.each([
    ["changes", "one read per file", "f13.md changed while syncing; will retry"],
    ["changes", "a batch read", "f13.md changed while syncing; will retry"],
    ["vanishes", "one read per file", "no such file: f13.md"],
    ["vanishes", "a batch read", "no such file: f13.md"],
    ["cannot be read", "a batch read", "permission denied"],
  ] as const)("fails a round whose file %s between collect and upload (%s), committing nothing", async (what, reads, message) => {
    const a = device(srv.url, "A");
    const names = Array.from({ length: 20 }, (_, i) => `f${String(i).padStart(2, "0")}.md`);
    for (const name of names) await a.put(name, `v1 ${name}`);
    const read = a.fs.read.bind(a.fs);
    let batches = 0;
    if (reads === "a batch read") {
      const fs: FileSystem = a.fs;
      fs.readMany = async (asked) => {
        batches++;
        return Promise.all(asked.map((name) => a.fs.read(name).catch((e: Error) => e)));
      };
    }
    const missing = a.engine["transport"].missing.bind(a.engine["transport"]);
    a.engine["transport"].missing = async (hashes: string[]) => {
      if (what === "changes") await a.put("f13.md", "changed meanwhile");
      else if (what === "vanishes") await a.fs.remove("f13.md");
      else a.fs.read = async (name) => (name === "f13.md" ? Promise.reject(new Error("permission denied")) : read(name));
      return missing(hashes);
    };
    await expect(a.engine.sync()).rejects.toThrow(message);
    expect(commits()).toEqual([]);
    // Every content sent was sent under its own hash.
    const puts = srv.server.log.filter((r) => r.method === "PUT");
    expect(puts.length).toBeGreaterThan(0);
    for (const put of puts) expect(put.path.endsWith("/" + createHash("sha256").update(put.body).digest("hex"))).toBe(true);
    if (reads === "a batch read") expect(batches).toBeGreaterThan(2);
  });
});

describe("names the local file system cannot hold", () => {
  /** Refuses, as a real file system does, a path component of more than 255 bytes or one named in `refused`. */
  function strictNames(fs: MemoryFileSystem, refused: string[] = []): void {
    const check = (name: string) => {
      for (const part of name.split("/")) {
        if (new TextEncoder().encode(part).byteLength > 255 || refused.includes(name)) throw new Error(`File name too long (os error 36): ${name}`);
      }
    };
    const write = fs.writeAtomic.bind(fs);
    const rename = fs.rename.bind(fs);
    fs.writeAtomic = async (name, bytes) => (check(name), write(name, bytes));
    fs.rename = async (from, to) => (check(to), rename(from, to));
  }
  const long = "漢".repeat(82) + ".md";

  it.each([
    ["edited on both sides", true],
    ["met on a first sync", false],
  ])("a note of a 249-byte name %s gets a conflict copy that fits, and later syncs go on", async (_, bothSides) => {
    const a = device(srv.url, "A");
    const b = device(srv.url, "Chrome on Windows");
    strictNames(b.fs);
    if (bothSides) {
      srv.write({ path: long, content: "base\n" });
      await a.engine.sync();
      await b.engine.sync();
      await a.put(long, "from A\n");
      await a.engine.sync();
      await b.put(long, "from B\n");
    } else {
      await a.put(long, "from A\n");
      await a.engine.sync();
      await b.put(long, "from B\n");
    }
    await b.engine.sync();
    const copy = b.events.find((e) => e.type === "conflict");
    expect(copy).toMatchObject({ type: "conflict", path: long });
    const server = srv.files();
    expect(server[long]).toBe("from A\n");
    expect(Object.entries(server).filter(([, text]) => text === "from B\n")).toHaveLength(1);
    // A later edit elsewhere still reaches the server.
    await b.put("after.md", "after");
    await b.engine.sync();
    expect(srv.files()["after.md"]).toBe("after");
    expect(await a.engine.sync().then(() => a.files())).toEqual(await b.files());
  });

  it("reports a server file it cannot write here and syncs the rest of the vault", async () => {
    srv.write([{ path: "Bad name.md", content: "kept on the server" }, { path: "fine.md", content: "fine" }]);
    const b = device(srv.url, "B");
    strictNames(b.fs, ["Bad name.md"]);
    await b.put("mine.md", "mine");
    await b.engine.sync();
    expect(await b.files()).toEqual({ "fine.md": "fine", "mine.md": "mine" });
    expect(b.events).toContainEqual({ type: "unwritable", path: "Bad name.md", error: "File name too long (os error 36): Bad name.md" });
    expect(srv.files()).toEqual({ "Bad name.md": "kept on the server", "fine.md": "fine", "mine.md": "mine" });
    // Changes after it still come in, and the file it could not write is not taken for deleted.
    srv.write({ path: "later.md", content: "later" });
    await b.engine.sync();
    expect(await b.files()).toEqual({ "fine.md": "fine", "later.md": "later", "mine.md": "mine" });
    expect(commits().flat().filter((op) => op.type === "delete")).toEqual([]);
  });
});

describe("a crash at any save of the state", () => {
  // The state is saved once a batch, not once a file. Wherever a sync dies at a save, the next
  // engine over the same storage redoes what the lost state knew: no note is lost, no file is
  // recorded as synced that was not, and nothing turns into a conflict copy.
  async function run(crashAt: number | undefined): Promise<{ local: Record<string, string>; server: Record<string, string>; saves: number; events: string[] }> {
    const s = await startServer();
    try {
      s.write([{ path: "x.md", content: "x1" }, { path: "y.md", content: "y1" }, { path: "z.md", content: "z1" }, { path: "gone.md", content: "g" }]);
      const a = device(s.url, "A");
      await a.engine.sync();
      s.write([{ path: "x.md", content: "x2 from the server" }, { path: "w.md", content: "w1" }, { path: "gone.md", delete: true }]);
      await a.put("y.md", "y2 typed here");
      await a.fs.rename("z.md", "sub/z.md");
      for (let i = 0; i < 3; i++) await a.put(`new/${i}.md`, `new ${i}`);
      const save = a.state.save.bind(a.state);
      let saves = 0;
      a.state.save = async (state) => {
        if (++saves === crashAt) throw new Error("crashed");
        return save(state);
      };
      const crashed = await a.engine.sync().then(() => false, (error: Error) => (expect(error.message).toBe("crashed"), true));
      expect(crashed).toBe(crashAt !== undefined);
      a.state.save = save;
      a.reopen();
      await a.engine.sync();
      const before = s.server.log.length;
      await a.engine.sync();
      // Settled: the restarted engine agrees with the server, so a further sync sends no commit.
      expect(s.server.log.slice(before).filter((r) => r.path.endsWith("/commit"))).toEqual([]);
      return { local: await a.files(), server: s.files(), saves, events: a.events.map((e) => e.type).filter((t) => t === "conflict" || t === "merged") };
    } finally {
      await s.close();
    }
  }

  it("leaves the same files here and on the server as a sync that did not crash", async () => {
    const plain = await run(undefined);
    expect(plain.local).toEqual({
      "new/0.md": "new 0", "new/1.md": "new 1", "new/2.md": "new 2", "sub/z.md": "z1", "w.md": "w1", "x.md": "x2 from the server", "y.md": "y2 typed here",
    });
    expect(plain.server).toEqual(plain.local);
    expect(plain.saves).toBeGreaterThan(1);
    for (let crashAt = 1; crashAt <= plain.saves; crashAt++) {
      const after = await run(crashAt);
      expect({ crashAt, ...after, saves: 0 }).toEqual({ crashAt, local: plain.local, server: plain.local, saves: 0, events: [] });
    }
  });
});

describe("holds and on-demand files", () => {
  /** A fresh server with one note, synced to a device that now holds it in live editing. */
  async function heldNote(content: string) {
    await srv.close();
    srv = await startServer();
    srv.write({ path: "n.md", content });
    const held = new Set<string>();
    const a = device(srv.url, "A", { held: () => held });
    await a.engine.sync();
    const id = Object.keys((await a.state.load())!.files)[0]!;
    held.add(id);
    return { a, id, held };
  }

  it("keeps only the last server change while held; releasing merges or replaces", async () => {
    for (const keepLocal of [true, false]) {
      const { a, id, held } = await heldNote("a\nb\nc\n");
      for (const c of ["x\na\nb\nc\n", "y\na\nb\nc\n", "z\na\nb\nc\n"]) srv.write({ path: "n.md", content: c });
      await a.put("n.md", "a\nb\nc\nlocal\n");
      await a.engine.sync();
      const entry = (await a.state.load())!.files[id]!;
      expect(entry.deferred?.hash).toBe(srv.server.vaultData("0190a6f4-0000-7000-8000-00000000000a").current(id).blob_hash);
      expect(commits()).toEqual([]);
      held.delete(id);
      a.engine.release(id, keepLocal);
      await a.engine.sync();
      expect(await a.get("n.md")).toBe(keepLocal ? "z\na\nb\nc\nlocal\n" : "z\na\nb\nc\n");
      expect(srv.files()["n.md"]).toBe(await a.get("n.md"));
    }
  });

  it("drops only the released text when the release outlives a reload, never what was typed after it", async () => {
    // A hold ends while a sync is saving its state; the page is reloaded before the next pull.
    for (const typedAfter of [false, true]) {
      const { a, id, held } = await heldNote("a\nb\nc\n");
      const live = "a\nb\nc\nlive\n";
      srv.write({ path: "n.md", content: live });
      await a.put("n.md", live);
      await a.engine.sync();
      held.delete(id);
      await a.engine.release(id, false, live);
      await a.engine["save"]();
      const typed = typedAfter ? `${live}typed\n` : live;
      await a.put("n.md", typed);
      a.reopen();
      await a.engine.sync();
      expect(await a.files()).toEqual({ "n.md": typed });
      expect(srv.files()).toEqual({ "n.md": typed });
    }
  });

  it("leaves on-demand files on the server until fetched", async () => {
    srv.write([{ path: "big.pdf", content: "pdf bytes" }, { path: "n.md", content: "note" }]);
    const a = device(srv.url, "A", { onDemand: (path) => path.endsWith(".pdf") });
    await a.engine.sync();
    expect(await a.files()).toEqual({ "n.md": "note" });
    expect(a.engine.remoteOnly()).toEqual([{ path: "big.pdf", size: 9 }]);
    await a.engine.sync();
    expect(commits()).toEqual([]);
    await a.engine.fetch("BIG.pdf");
    expect(await a.get("big.pdf")).toBe("pdf bytes");
    expect(a.engine.remoteOnly()).toEqual([]);
  });

  it("answers isInSync only for an unedited, synced file", async () => {
    const a = device(srv.url, "A");
    await a.put("n.md", "x");
    expect(await a.engine.isInSync("n.md")).toBe(false);
    await a.engine.sync();
    expect(await a.engine.isInSync("N.md")).toBe(true);
    await a.put("n.md", "edited");
    expect(await a.engine.isInSync("n.md")).toBe(false);
  });
});

describe("syncWithRetry", () => {
  it.each([
    ["a network failure", new TypeError("fetch failed"), 3],
    ["a server error", new ApiError({ type: "about:blank", title: "Service Unavailable", status: 503 }), 3],
    ["rate limiting", new ApiError({ type: "about:blank", title: "Too Many Requests", status: 429, detail: "slow down" }), 3],
    ["a refusal", new ApiError({ type: "about:blank", title: "Forbidden", status: 403, code: "forbidden", detail: "no" }), 1],
  ])("retries %s as it should", async (_name, error, calls) => {
    let n = 0;
    const clock = fixedClock();
    await expect(syncWithRetry({ sync: async () => { n++; throw error; } }, { clock, maxAttempts: 3, baseDelayMs: 10, maxDelayMs: 15 })).rejects.toBe(error);
    expect(n).toBe(calls);
    expect(clock.slept).toEqual(calls === 3 ? [10, 15] : []);
  });

  it("discards a stored state of another vault", async () => {
    const fs = new MemoryFileSystem();
    const state = { load: async () => ({ vaultId: "other", cursor: 5, files: {} }), save: async () => undefined };
    const engine = new SyncEngine({ vaultId: "0190a6f4-0000-7000-8000-00000000000a", fs, state, deviceName: "A", transport: { tree: async () => ({ files: [], head_seq: 0 }) } as never });
    await engine.sync();
    expect(engine.loadedState).toEqual({ vaultId: "0190a6f4-0000-7000-8000-00000000000a", cursor: 0, files: {} });
  });
});
