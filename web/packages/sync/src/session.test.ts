// @vitest-environment node
// The vault session against the real test server, with memory storage and fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "@korvel/api-client";
import { MemoryFileSystem, MemoryStateStore } from "./storage/memory";
import { HttpTransport } from "./transport";
import { VaultSession, openSessionVaultIds, type AuthStatus, type SessionAuth, type VaultSessionOptions, type WebSocketLike } from "./session";
import { TOKEN, VAULT, device, fixedClock, nodeWebSocket, startServer, type Server } from "./test-support/server";
import type { FileSystem, Transport } from "./types";

vi.setConfig({ testTimeout: 30_000 });

let srv: Server;
beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  srv = await startServer();
});
afterEach(async () => {
  vi.useRealTimers();
  await srv.close();
});

function fakeAuth(initial: AuthStatus = "signedIn") {
  let status = initial;
  const listeners = new Set<() => void>();
  const auth: SessionAuth & { set(s: AuthStatus): void; refreshes: number; refreshTo?: AuthStatus } = {
    status: () => status,
    subscribe: (l) => (listeners.add(l), () => listeners.delete(l)),
    accessToken: async () => (status === "signedIn" ? TOKEN : undefined),
    refreshes: 0,
    async refresh() {
      auth.refreshes++;
      if (auth.refreshTo) auth.set(auth.refreshTo);
      return status === "signedIn";
    },
    set(s) {
      status = s;
      listeners.forEach((l) => l());
    },
  };
  return auth;
}

/** One device's storage, kept across sessions as a reload keeps a browser database. */
function storage() {
  const fs = new MemoryFileSystem();
  const state = new MemoryStateStore();
  return { fs, state, factory: async () => ({ fs: fs as FileSystem, state }) };
}

type Store = ReturnType<typeof storage>;

function session(store: Store, extra: Partial<VaultSessionOptions> = {}) {
  const auth = (extra.auth as ReturnType<typeof fakeAuth>) ?? fakeAuth();
  const logs: string[] = [];
  const s = new VaultSession({
    vaultId: VAULT,
    apiBase: srv.url,
    auth,
    deviceName: "Chrome on Linux",
    storage: store.factory,
    realtime: false,
    clock: fixedClock(),
    page: { onLeave: () => () => undefined, onOnline: () => () => undefined, isOnline: () => true },
    log: (m, d) => void logs.push(`${m}: ${d instanceof Error ? d.message : String(d)}`),
    ...extra,
  });
  return { s, auth, logs };
}

const text = async (fs: FileSystem, name: string) => new TextDecoder().decode(await fs.read(name));
const names = async (fs: FileSystem) => (await fs.list()).map((e) => e.name).sort();

/** Counts the syncs a session starts. */
function syncStarts(s: VaultSession): () => number {
  let n = 0;
  let was = s.store.get().syncing;
  s.store.subscribe((snap) => {
    if (snap.syncing && !was) n++;
    was = snap.syncing;
  });
  return () => n;
}

/** Lets real I/O (the in-process server) run until the session has no sync going. */
async function settle(s: VaultSession): Promise<void> {
  await waitFor(() => !s.store.get().syncing, "the session kept syncing");
}

/** Lets real I/O run until the condition holds, for at most 20 s of real time (clocks are fake). */
async function waitFor(condition: () => boolean | Promise<boolean>, what: string): Promise<void> {
  const deadline = Date.now() + 20_000;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(what);
    await new Promise((r) => setImmediate(r));
  }
}

describe("opening", () => {
  it("opens a new vault with a first sync, and an earlier copy at once, also offline", async () => {
    srv.write({ path: "a.md", content: "A" });
    const store = storage();
    const first = session(store).s;
    await first.open();
    expect(first.store.get()).toMatchObject({ status: "ready", paths: ["a.md"], offline: false });
    expect(first.text("a.md")).toBe("A");
    await first.close();

    srv.fault({ action: "drop", times: -1 });
    const again = session(store).s;
    await again.open();
    expect(again.store.get().status).toBe("ready");
    expect(again.text("a.md")).toBe("A");
    await again.close();
  });

  it("ends in status error when the first open of a vault without a local copy fails", async () => {
    srv.fault({ action: "html", times: -1 });
    const { s, logs } = session(storage());
    await s.open();
    expect(s.store.get()).toMatchObject({ status: "error", offline: true });
    expect(s.store.get().error).toBeInstanceOf(ApiError);
    expect((s.store.get().error as ApiError).status).toBe(502);
    expect(logs[0]).toMatch(/^sync failed: /);
    await s.close();
  });

  it.each([
    ["a folder that cannot be listed", { remoteVaultId: null }, "list"],
    ["a storage that cannot be opened", {}, "open"],
  ] as const)("reports %s as an error of the session, with the failure kept", async (_name, extra, failing) => {
    const refusal = "not a folder";
    const store = storage();
    const fs: FileSystem = {
      list: () => Promise.reject(refusal),
      read: (n) => store.fs.read(n),
      writeAtomic: (n, b) => store.fs.writeAtomic(n, b),
      remove: (n) => store.fs.remove(n),
      rename: (a, b) => store.fs.rename(a, b),
    };
    const factory = failing === "open" ? () => Promise.reject(refusal) : async () => ({ fs, state: store.state });
    const { s } = session(store, { ...extra, storage: factory });
    await expect(s.open()).rejects.toBe(refusal);
    expect(s.store.get()).toMatchObject({ status: "error", error: refusal });
    expect(s.failure).toBe(refusal);
    await s.close();
  });

  it("keeps the failure of the last sync, and drops it once a sync succeeds", async () => {
    srv.fault({ action: "html", times: 1 });
    const { s } = session(storage());
    await s.open();
    expect(s.failure).toMatchObject({ status: 502 });
    await s.syncNow();
    expect(s.failure).toBeNull();
    expect(s.store.get()).toMatchObject({ status: "ready", error: null });
    await s.close();
  });

  it("shows a signed-out vault as signedOut, and syncs as soon as someone signs in", async () => {
    const store = storage();
    await store.fs.writeAtomic("kept.md", new TextEncoder().encode("already here"));
    const { s, auth } = session(store, { auth: fakeAuth("signedOut") });
    await s.open();
    expect(s.store.get()).toMatchObject({ status: "ready", signedOut: true, offline: false, paths: ["kept.md"] });
    expect(s.text("kept.md")).toBe("already here");
    s.create("n.md", "typed while signed out");
    await vi.advanceTimersByTimeAsync(400);
    expect(srv.files()).toEqual({});
    auth.set("signedIn");
    await vi.advanceTimersByTimeAsync(0);
    await s.syncNow();
    expect(s.store.get().signedOut).toBe(false);
    expect(srv.files()).toEqual({ "kept.md": "already here", "n.md": "typed while signed out" });
    await s.close();
  });

  it("waits for sign-in when a 401 ends the sign-in", async () => {
    const auth = fakeAuth();
    auth.refreshTo = "signedOut";
    const { s } = session(storage(), { auth, transport: new HttpTransport({ baseUrl: srv.url, vaultId: VAULT, token: async () => "expired" }) });
    await s.open();
    expect(auth.refreshes).toBe(1);
    expect(s.store.get()).toMatchObject({ status: "ready", signedOut: true, offline: false, error: null });
    await s.close();
  });
});

describe("names the vault path rules refuse", () => {
  it("warns of a server file it leaves alone", async () => {
    srv.write({ path: "ok.md", content: "x" });
    const [record] = srv.server.vaultData(VAULT).treeAt(1) as Record<string, unknown>[];
    srv.fault({ method: "GET", path: `/v1/vaults/${VAULT}/tree`, status: 200, body: { files: [record, { ...record, file_id: "f2", path: "aux.md" }], head_seq: 1 } });
    const { s, logs } = session(storage());
    await s.open();
    expect(s.store.get().paths).toEqual(["ok.md"]);
    expect(logs).toEqual(['sync left a server file alone: its name is not allowed in a vault: aux.md']);
    await s.close();
  });

  it("offers the local files it does not sync after each sync", async () => {
    const store = storage();
    await store.fs.writeAtomic("what?.md", new TextEncoder().encode("x"));
    const { s } = session(store);
    await s.open();
    expect(s.store.get().notSynced).toEqual(["what?.md"]);
    await store.fs.writeAtomic("CON.txt", new TextEncoder().encode("x"));
    await s.syncNow();
    expect(s.store.get().notSynced).toEqual(["CON.txt", "what?.md"]);
    await s.close();
  });
});

describe("drafts and edits", () => {
  it("keeps an untouched draft in memory only; text or a name makes it a file", async () => {
    const store = storage();
    const { s } = session(store);
    await s.open();
    s.create("Untitled.md", "", { draft: true });
    s.create("Untitled 2.md", "", { draft: true });
    s.create("Untitled 3.md", "", { draft: true });
    expect(s.freePath("Untitled.md")).toBe("Untitled 4.md");
    s.write("Untitled.md", "   ");
    expect(s.isDraft("Untitled.md")).toBe(true);
    s.write("Untitled 2.md", "x");
    await s.rename("Untitled 3.md", "Named.md");
    await s.remove("Untitled.md");
    await s.syncNow();
    await s.close();
    expect(await names(store.fs)).toEqual(["Named.md", "Untitled 2.md"]);
    expect(srv.files()).toEqual({ "Named.md": "", "Untitled 2.md": "x" });
  });

  it("saves 400 ms after typing pauses and syncs about every 10 s while typing goes on", async () => {
    const store = storage();
    const { s } = session(store);
    await s.open();
    s.create("n.md", "");
    await s.syncNow();
    const starts = syncStarts(s);
    for (let i = 1; i <= 50; i++) {
      s.write("n.md", "x".repeat(i));
      await vi.advanceTimersByTimeAsync(300);
      await settle(s);
    }
    // 15 s of typing every 300 ms: the save timer never fired, the edit sync ran once, at 10 s.
    expect(starts()).toBe(1);
    await vi.advanceTimersByTimeAsync(400);
    expect(await text(store.fs, "n.md")).toBe("x".repeat(50));
    await vi.advanceTimersByTimeAsync(10_000);
    expect(starts()).toBe(2);
    await settle(s);
    expect(srv.files()["n.md"]).toBe("x".repeat(50));
    await s.close();
  });

  it("saves, or syncs when an edit waits for one, as the page is left", async () => {
    const store = storage();
    let leave = () => undefined as void;
    const page = { onLeave: (l: () => void) => ((leave = l), () => undefined), onOnline: () => () => undefined, isOnline: () => true };
    const { s } = session(store, { page });
    await s.open();
    s.create("typed.md", "x");
    await s.syncNow();
    const starts = syncStarts(s);
    s.write("typed.md", "waiting for its sync");
    leave();
    await waitFor(() => starts() === 1, "leaving did not sync");
    await settle(s);
    expect(srv.files()["typed.md"]).toBe("waiting for its sync");
    s.write("typed.md", "live edit", { live: true });
    leave();
    await vi.advanceTimersByTimeAsync(0);
    expect(await text(store.fs, "typed.md")).toBe("live edit");
    expect(srv.files()["typed.md"]).toBe("waiting for its sync");
    await s.close();
  });

  it("writes text typed right after a rename to the new path only", async () => {
    const store = storage();
    srv.write({ path: "old.md", content: "v1" });
    const { s } = session(store);
    await s.open();
    const moved = s.rename("old.md", "new.md");
    s.write("new.md", "v2 typed");
    await moved;
    await s.syncNow();
    expect(await names(store.fs)).toEqual(["new.md"]);
    expect(srv.files()).toEqual({ "new.md": "v2 typed" });
    await s.close();
  });

  it("does not save over a file another program changed; the next sync merges", async () => {
    const store = storage();
    srv.write({ path: "n.md", content: "a\nb\nc\n" });
    const { s } = session(store);
    await s.open();
    s.write("n.md", "a\nb\nc\nmine\n");
    await store.fs.writeAtomic("n.md", new TextEncoder().encode("theirs\na\nb\nc\n"));
    await vi.advanceTimersByTimeAsync(400);
    expect(await text(store.fs, "n.md")).toBe("theirs\na\nb\nc\n");
    await s.syncNow();
    expect(s.text("n.md")).toBe("theirs\na\nb\nc\nmine\n");
    await s.syncNow();
    expect(srv.files()["n.md"]).toBe("theirs\na\nb\nc\nmine\n");
    await s.close();
  });
});

describe("another writer between the session's look at a file and its write", () => {
  // The other writer appends a line at the moment given; the session has typed on the first line.
  type Moment = "between listing and write" | "between write and the listing after it";
  it.each<[Moment]>([["between listing and write"], ["between write and the listing after it"]])(
    "a save loses no line of another writer that writes %s, and makes no conflict copy",
    async (moment) => {
      const memory = new MemoryFileSystem();
      await memory.writeAtomic("n.md", new TextEncoder().encode("title\nbody\n## Log\n"));
      let armed = false;
      let lastCall = "";
      const theirs = async () => {
        armed = false;
        const now = new TextDecoder().decode(await memory.read("n.md"));
        await memory.writeAtomic("n.md", new TextEncoder().encode(`${now}- theirs\n`));
      };
      const fs: FileSystem = {
        list: async () => {
          if (armed && moment === "between write and the listing after it" && lastCall === "write") await theirs();
          lastCall = "list";
          return memory.list();
        },
        read: (name) => memory.read(name),
        writeAtomic: async (name, bytes, expected) => {
          if (armed && moment === "between listing and write") await theirs();
          lastCall = "write";
          return memory.writeAtomic(name, bytes, expected);
        },
        remove: (name) => memory.remove(name),
        rename: (from, to) => memory.rename(from, to),
      };
      const { s } = session(storage(), { remoteVaultId: null, storage: async () => ({ fs, state: new MemoryStateStore() }) });
      await s.open();
      s.write("n.md", "title typed\nbody\n## Log\n");
      armed = true;
      await vi.advanceTimersByTimeAsync(400);
      s.write("n.md", `${s.text("n.md")!.split("\n")[0]} more\nbody\n## Log\n${s.text("n.md")!.split("## Log\n")[1]}`);
      await vi.advanceTimersByTimeAsync(400);
      await s.syncNow();
      await vi.advanceTimersByTimeAsync(400);
      expect(new TextDecoder().decode(await memory.read("n.md"))).toBe("title typed more\nbody\n## Log\n- theirs\n");
      expect((await memory.list()).map((e) => e.name)).toEqual(["n.md"]);
      expect(s.text("n.md")).toBe("title typed more\nbody\n## Log\n- theirs\n");
      await s.close();
    },
  );
});

describe("an edit during a sync that brings a change to the same note", () => {
  function typingDuringPull(store: Store, typed: string) {
    let s: VaultSession | undefined;
    let armed = false;
    const http = new HttpTransport({ baseUrl: srv.url, vaultId: VAULT, token: async () => TOKEN });
    const transport: Transport = Object.assign(Object.create(http) as Transport, {
      changes: async (since: number) => {
        if (armed) {
          armed = false;
          s!.write("n.md", typed);
        }
        return http.changes(since);
      },
    });
    s = session(store, { transport }).s;
    return { s, arm: () => void (armed = true) };
  }

  it.each([
    ["other lines: both changes end in the editor and on the server", "a\nb\nc\nmine\n", "theirs\na\nb\nc\n", "theirs\na\nb\nc\nmine\n", false],
    ["the same line: the editor keeps its text, the other text becomes a conflict copy", "a\nMINE\nc\n", "a\nTHEIRS\nc\n", "a\nMINE\nc\n", true],
  ])("%s", async (_name, mine, theirs, expected, conflict) => {
    const store = storage();
    srv.write({ path: "n.md", content: "a\nb\nc\n" });
    const { s, arm } = typingDuringPull(store, mine);
    await s.open();
    const told: [string, string | null][] = [];
    s.onDoc((p, t) => void told.push([p, t]));
    srv.write({ path: "n.md", content: theirs });
    arm();
    await s.syncNow();
    expect(s.text("n.md")).toBe(expected);
    await s.syncNow();
    const copy = "n (conflict Chrome on Linux 2026-03-07 0905).md";
    expect(srv.files()).toEqual(conflict ? { "n.md": expected, [copy]: theirs } : { "n.md": expected });
    if (!conflict) expect(told).toContainEqual(["n.md", expected]);
    await s.close();
  });
});

describe("failures keep every edit", () => {
  it("keeps an unsynced edit through a failed sync and a reload", async () => {
    const store = storage();
    srv.write({ path: "n.md", content: "v1" });
    const first = session(store);
    await first.s.open();
    srv.fault({ method: "POST", path: `/v1/vaults/${VAULT}/commit`, status: 500, times: -1, body: { title: "Internal Server Error" } });
    first.s.write("n.md", "v2 unsynced");
    await first.s.syncNow();
    expect(first.s.store.get()).toMatchObject({ offline: true, syncing: false });
    expect(first.s.store.get().error).toBeInstanceOf(ApiError);
    expect((first.s.store.get().error as ApiError).status).toBe(500);
    await first.s.close();

    srv.server.faults.length = 0;
    const again = session(store).s;
    await again.open();
    expect(again.text("n.md")).toBe("v2 unsynced");
    await again.syncNow();
    expect(srv.files()).toEqual({ "n.md": "v2 unsynced" });
    await again.close();
  });

  it("retries failed syncs after 2 s, doubling", async () => {
    const { s } = session(storage());
    srv.fault({ action: "drop", times: -1 });
    const starts = syncStarts(s);
    await s.open();
    expect(starts()).toBe(1);
    for (const [n, wait] of [[2, 2000], [3, 4000], [4, 8000]] as const) {
      await vi.advanceTimersByTimeAsync(wait - 1);
      expect(starts()).toBe(n - 1);
      await vi.advanceTimersByTimeAsync(1);
      expect(starts()).toBe(n);
      await settle(s);
      expect(s.store.get().offline).toBe(true);
    }
    await s.close();
  });

  it("reports a storage that refuses writes (quota) and saves the edit once it accepts them again", async () => {
    const store = storage();
    const { s } = session(store);
    await s.open();
    s.create("n.md", "start");
    await s.syncNow();
    const write = store.fs.writeAtomic.bind(store.fs);
    store.fs.writeAtomic = async () => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    };
    s.write("n.md", "edited while full");
    await vi.advanceTimersByTimeAsync(400);
    const full = s.store.get().error;
    expect(full).toBeInstanceOf(DOMException);
    expect((full as DOMException).message).toBe("The quota has been exceeded.");
    await s.syncNow();
    expect(s.store.get()).toMatchObject({ offline: true });
    expect((s.store.get().error as DOMException).name).toBe("QuotaExceededError");
    store.fs.writeAtomic = write;
    await s.syncNow();
    expect(await text(store.fs, "n.md")).toBe("edited while full");
    expect(srv.files()["n.md"]).toBe("edited while full");
    await s.close();
  });
});

describe("a save that fails", () => {
  it("says why and for which notes until a save succeeds, and tries again on its own", async () => {
    const store = storage();
    const { s } = session(store, { remoteVaultId: null });
    await s.open();
    s.create("n.md", "start");
    await s.syncNow();
    const write = store.fs.writeAtomic.bind(store.fs);
    let refusals = 0;
    store.fs.writeAtomic = async () => {
      refusals++;
      throw "Permission denied (os error 13)";
    };
    s.write("n.md", "typed while refused");
    expect(s.hasUnsaved()).toBe(true);
    await vi.advanceTimersByTimeAsync(400);
    expect(s.store.get().saveFailure).toEqual({ error: "Permission denied (os error 13)", paths: ["n.md"] });
    expect(s.text("n.md")).toBe("typed while refused");
    // Tried again with the growing delay, with no typing and no sync asked for.
    const before = refusals;
    await vi.advanceTimersByTimeAsync(2_000);
    await settle(s);
    expect(refusals).toBeGreaterThan(before);
    expect(s.store.get().saveFailure?.paths).toEqual(["n.md"]);
    // A note typed meanwhile joins the unsaved ones at its own save.
    s.create("m.md", "second");
    await s.syncNow();
    expect(s.store.get().saveFailure).toEqual({ error: "Permission denied (os error 13)", paths: ["m.md", "n.md"] });

    store.fs.writeAtomic = write;
    await vi.advanceTimersByTimeAsync(60_000);
    await settle(s);
    expect(await text(store.fs, "n.md")).toBe("typed while refused");
    expect(await text(store.fs, "m.md")).toBe("second");
    expect(s.store.get().saveFailure).toBeNull();
    expect(s.hasUnsaved()).toBe(false);
    await s.close();
  });

  it("counts text waiting for its save as unsaved, and a saved one not", async () => {
    const { s } = session(storage(), { remoteVaultId: null });
    await s.open();
    expect(s.hasUnsaved()).toBe(false);
    s.create("d.md", "", { draft: true });
    expect(s.hasUnsaved()).toBe(false);
    s.write("d.md", "typed");
    expect(s.hasUnsaved()).toBe(true);
    await vi.advanceTimersByTimeAsync(400);
    await settle(s);
    expect(s.hasUnsaved()).toBe(false);
    expect(s.store.get().saveFailure).toBeNull();
    await s.close();
  });

  it("counts text as unsaved while its write is under way, also when a retry follows a refused save", async () => {
    const store = storage();
    const { s } = session(store, { remoteVaultId: null });
    await s.open();
    s.create("n.md", "start");
    await s.syncNow();
    const write = store.fs.writeAtomic.bind(store.fs);
    const started: (() => void)[] = [];
    // Each write waits until let go: the first is refused, the later ones go through.
    store.fs.writeAtomic = (...args) =>
      new Promise<void>((resolve) => started.push(resolve)).then(() =>
        started.length === 1 ? Promise.reject("Permission denied (os error 13)") : write(...args),
      );
    s.write("n.md", "typed");
    const refused = s.save().catch(() => undefined);
    // A retry queued behind the save starts its own write the moment the save ends.
    const retry = s.syncNow();
    await vi.waitFor(() => expect(started.length).toBe(1));
    started[0]?.();
    await refused;
    expect(s.hasUnsaved()).toBe(true);
    await vi.waitFor(() => expect(started.length).toBe(2));
    expect(s.hasUnsaved()).toBe(true);
    started[1]?.();
    await retry;
    expect(s.hasUnsaved()).toBe(false);
    expect(await text(store.fs, "n.md")).toBe("typed");
    await s.close();
  });
});

describe("a server that stops answering", () => {
  it("ends the request after the idle time with a clear error, then retries as after any network failure", async () => {
    srv.write({ path: "a.md", content: "A" });
    srv.fault({ method: "GET", path: `/v1/vaults/${VAULT}/tree`, action: "hang" });
    const { s, logs } = session(storage());
    const opened = s.open();
    await waitFor(() => srv.server.log.some((r) => r.path.endsWith("/tree")), "the tree asked for");
    await vi.advanceTimersByTimeAsync(60_000);
    await waitFor(() => s.store.get().offline, "the sync ended");
    expect(logs).toEqual([`sync failed: GET /tree?limit=1000 got no answer within 60 s`]);
    await vi.advanceTimersByTimeAsync(2_000);
    await waitFor(() => s.text("a.md") === "A" && !s.store.get().offline, "the retry synced");
    await opened;
    await s.close();
  });
});

describe("server ids", () => {
  it("gives a note's version id, which typing leaves alone and a synced change moves on", async () => {
    const { s } = session(storage());
    await s.open();
    s.create("n.md", "one");
    expect(s.versionId("n.md")).toBeNull();
    await s.syncNow();
    const first = s.versionId("n.md");
    expect(first).toEqual(expect.any(String));
    s.write("n.md", "two");
    expect(s.versionId("n.md")).toBe(first);
    await s.syncNow();
    expect(s.versionId("n.md")).not.toBe(first);
    await s.close();
  });
});

describe("holds", () => {
  it("holds only a synced, unedited note, and syncs when released", async () => {
    srv.write({ path: "n.md", content: "synced" });
    const store = storage();
    const { s } = session(store);
    await s.open();
    const hold = await s.hold("n.md");
    expect(hold).toEqual({ fileId: expect.any(String), text: "synced" });
    expect(s.fileId("n.md")).toBe(hold!.fileId);
    s.write("other.md", "x");
    expect(await s.hold("other.md")).toBeNull();
    s.release(hold!.fileId, true);
    await s.close();
  });

  it("keeps what is typed after a hold ends, when the server's copy is to replace the live one", async () => {
    // Live editing ended with the live text on the server; the note goes back to file sync and
    // the person types on before the release's sync has run.
    const cases = [
      { laterOnServer: null, syncedWhileHeld: false },
      { laterOnServer: "# Plan\nA peer's line.\n\nSteps. Last live words.\n", syncedWhileHeld: false },
      { laterOnServer: "# Plan\nA peer's line.\n\nSteps. Last live words.\n", syncedWhileHeld: true },
    ];
    for (const { laterOnServer, syncedWhileHeld } of cases) {
      await srv.close();
      srv = await startServer();
      srv.write({ path: "Plan.md", content: "# Plan\n\nSteps.\n" });
      const store = storage();
      const { s } = session(store);
      await s.open();
      const hold = (await s.hold("Plan.md"))!;
      const live = "# Plan\n\nSteps. Last live words.\n";
      s.write("Plan.md", live, { live: true });
      srv.write({ path: "Plan.md", content: live });
      if (laterOnServer) srv.write({ path: "Plan.md", content: laterOnServer });
      if (syncedWhileHeld) await s.syncNow();
      s.release(hold.fileId, false);
      const typed = live.replace("words.", "words. Then synced.");
      s.write("Plan.md", typed);
      await s.syncNow();
      const want = laterOnServer ? laterOnServer.replace("words.", "words. Then synced.") : typed;
      expect(srv.files()).toEqual({ "Plan.md": want });
      expect(await names(store.fs)).toEqual(["Plan.md"]);
      expect(await text(store.fs, "Plan.md")).toBe(want);
      expect(s.text("Plan.md")).toBe(want);
      await s.close();
    }
  });

  it("merges what is typed after a hold ends from each server version in turn, not from the released text twice", async () => {
    // A peer changes line 2 while the note is held, and again after the release; the typing is on line 5.
    srv.write({ path: "n.md", content: "a\nb\nc\nd\ne\n" });
    const store = storage();
    const { s } = session(store);
    await s.open();
    const hold = (await s.hold("n.md"))!;
    srv.write({ path: "n.md", content: "a\nB\nc\nd\ne\n" });
    await s.syncNow();
    s.release(hold.fileId, false);
    s.write("n.md", "a\nb\nc\nd\ne typed\n");
    srv.write({ path: "n.md", content: "a\nBB\nc\nd\ne\n" });
    await s.syncNow();
    const want = "a\nBB\nc\nd\ne typed\n";
    expect(srv.files()).toEqual({ "n.md": want });
    expect(await names(store.fs)).toEqual(["n.md"]);
    expect(s.text("n.md")).toBe(want);
    await s.close();
  });

  it("knows which vaults have a session open in this page", async () => {
    const { s } = session(storage(), { vaultId: "local:one", remoteVaultId: null });
    await s.open();
    expect(openSessionVaultIds()).toContain("local:one");
    await s.close();
    expect(openSessionVaultIds()).not.toContain("local:one");
  });
});

describe("realtime hints", () => {
  let ws: (url: string) => WebSocketLike;
  beforeEach(async () => {
    ws = await nodeWebSocket();
  });

  const realtime = async () => (await fetch(srv.url + "/_test/realtime")).json() as Promise<{ auths: number; subscribed: number; pongs: number; connections: number }>;

  it("authenticates, subscribes, answers pings and syncs on a newer head only", async () => {
    const store = storage();
    const { s } = session(store, { realtime: true, webSocket: ws });
    await s.open();
    await waitFor(async () => (await realtime()).subscribed === 1, "never subscribed");
    expect(await realtime()).toMatchObject({ auths: 1, subscribed: 1 });
    await fetch(srv.url + "/_test/realtime", { method: "POST", body: JSON.stringify({ ping: true }) });
    await waitFor(async () => (await realtime()).pongs === 1, "no pong");

    const starts = syncStarts(s);
    await fetch(srv.url + "/_test/realtime", { method: "POST", body: JSON.stringify({ send: { type: "head", vault_id: VAULT, head_seq: 0 } }) });
    await settle(s);
    await vi.advanceTimersByTimeAsync(200);
    expect(starts()).toBe(0);

    srv.write({ path: "new.md", content: "from elsewhere" });
    await waitFor(() => s["scheduled"] !== undefined, "no sync was scheduled");
    await vi.advanceTimersByTimeAsync(100);
    expect(starts()).toBe(1);
    await settle(s);
    expect(s.text("new.md")).toBe("from elsewhere");
    await s.close();
  });

  it("reconnects with growing, jittered delays after drops, and resets once ready", async () => {
    const { s } = session(storage(), { realtime: true, webSocket: ws, random: () => 0 });
    await s.open();
    await waitFor(async () => (await realtime()).subscribed === 1, "never subscribed");
    for (let round = 0; round < 3; round++) {
      await fetch(srv.url + "/_test/realtime", { method: "POST", body: JSON.stringify({ drop: true }) });
      await waitFor(() => s["socket"] === undefined, "the drop went unnoticed");
      // With random 0 the delay is half of 1 s: nothing before it, a new socket after.
      await vi.advanceTimersByTimeAsync(499);
      expect((await realtime()).connections).toBe(round + 1);
      await vi.advanceTimersByTimeAsync(1);
      await waitFor(async () => (await realtime()).subscribed === 1, "never subscribed again");
      expect((await realtime()).connections).toBe(round + 2);
    }
    await s.close();
  });
});

describe("two sessions on two devices", () => {
  it("converge through the server", async () => {
    const a = session(storage()).s;
    const b = session(storage()).s;
    await a.open();
    await b.open();
    a.create("x.md", "from a");
    b.create("y.md", "from b");
    await a.syncNow();
    await b.syncNow();
    await a.syncNow();
    expect(a.store.get().paths).toEqual(["x.md", "y.md"]);
    expect(b.text("x.md")).toBe("from a");
    await a.close();
    await b.close();
    const d = device(srv.url, "check");
    await d.engine.sync();
    expect(await d.files()).toEqual({ "x.md": "from a", "y.md": "from b" });
  });
});
