import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { LiveNote, LiveSession, type LiveHooks, type LiveVault } from "./index";
import { fakeNetwork, fakeService } from "./test-support/fakeService";

/** The vault session's side of a live note, in memory, recording holds and releases. */
class FakeVault implements LiveVault {
  remoteVaultId: string | null = "v1";
  docs = new Map<string, string>();
  writes: [string, string, boolean][] = [];
  releases: [string, boolean][] = [];
  holdable = true;
  store = { get: () => ({ paths: [...this.docs.keys()].sort() }) };
  async hold(path: string) {
    return this.holdable && this.docs.has(path) ? { fileId: "f1", text: this.docs.get(path)! } : null;
  }
  release(fileId: string, keepLocal: boolean) {
    this.releases.push([fileId, keepLocal]);
  }
  write(path: string, text: string, options: { live?: boolean } = {}) {
    this.docs.set(path, text);
    this.writes.push([path, text, !!options.live]);
  }
  text(path: string) {
    return this.docs.get(path);
  }
  create(path: string, text: string) {
    this.docs.set(path, text);
  }
}

let service: ReturnType<typeof fakeService>;
let network: ReturnType<typeof fakeNetwork>;
let vault: FakeVault;
let events: string[];
let editor: string;
let live: LiveSession;

/** An editor that binds as the note editor does: its text follows the shared text while bound. */
function hooks(): LiveHooks {
  let unbind = () => {};
  return {
    goLive(note) {
      const typed = editor;
      editor = note.text.toString();
      events.push("goLive");
      const follow = () => {
        editor = note.text.toString();
        live.mirror(editor);
      };
      note.text.observe(follow);
      unbind = () => note.text.unobserve(follow);
      live.adoptTyped(typed);
    },
    goFile(text) {
      unbind();
      events.push(`goFile:${text}`);
      if (text !== null) {
        editor = text;
        vault.write("Plan.md", text);
      }
    },
  };
}

function session(path = "Plan.md", account: { id: string; name: string; email: string } | null = { id: "u-ada", name: "", email: "ada@example.com" }) {
  live = new LiveSession(vault, path, hooks(), {
    url: "ws://x/v1/collab",
    token: async () => "at",
    account: () => account,
    deviceName: "Chrome on Linux",
    someone: "Someone",
    now: () => new Date(2026, 2, 7, 9, 5),
    network: network.watch,
    openNote: (o) => new LiveNote({ ...o, connection: service.factory, network: network.watch }),
  });
  return live;
}

async function goLive(text = "a\nb\nc\n") {
  const s = session();
  const started = s.start();
  await vi.advanceTimersByTimeAsync(0);
  service.last().sync(text);
  await started;
  return s;
}

beforeEach(() => {
  vi.useFakeTimers();
  service = fakeService();
  network = fakeNetwork();
  vault = new FakeVault();
  vault.docs.set("Plan.md", "a\nb\nc\n");
  events = [];
  editor = "a\nb\nc\n";
});
afterEach(() => vi.useRealTimers());

describe("LiveSession start", () => {
  it.each([
    ["a local-only vault", () => (vault.remoteVaultId = null), "Plan.md", true],
    ["a text file that is not Markdown", () => undefined, "Plan.txt", true],
    ["nobody signed in", () => undefined, "Plan.md", false],
  ])("does nothing for %s", async (_name, arrange, path, signedIn) => {
    arrange();
    vault.docs.set(path, "x");
    await session(path, signedIn ? { id: "u", name: "U", email: "u@x" } : null).start();
    expect(service.connections).toEqual([]);
    expect(live.state.get().status).toBe("off");
  });

  it("a note file sync will not hand over stays in file sync and tries again 5 seconds later", async () => {
    vault.holdable = false;
    await session().start();
    expect(live.state.get().status).toBe("off");
    vault.holdable = true;
    await vi.advanceTimersByTimeAsync(5_000);
    expect(service.connections).toHaveLength(1);
    expect(live.state.get().status).toBe("connecting");
  });

  it("goes live with the e-mail as name when the account has none, binds the editor and mirrors as live edits", async () => {
    const s = await goLive();
    expect(service.last().awareness.getLocalState()).toMatchObject({ user: { id: "u-ada", name: "ada@example.com" } });
    expect(events).toEqual(["goLive"]);
    expect(s.state.get()).toMatchObject({ status: "live", notice: null, readOnly: false });
    s.live!.text.insert(0, "x");
    expect(vault.writes.at(-1)).toEqual(["Plan.md", "xa\nb\nc\n", true]);
  });

  it("text typed while the note was switching to live mode reaches the shared text", async () => {
    const s = session();
    const started = s.start();
    await vi.advanceTimersByTimeAsync(0);
    editor = "a\nb\nc\ntyped\n";
    service.last().sync("a\nb\nc\n");
    await started;
    expect(s.live!.text.toString()).toBe("a\nb\nc\ntyped\n");
  });
});

describe("LiveSession outside changes", () => {
  /** Goes live while the editor holds `typed` and the service's text is `shared`. */
  async function switchWith(typed: string, shared: string) {
    const s = session();
    const started = s.start();
    await vi.advanceTimersByTimeAsync(0);
    editor = typed;
    service.last().sync(shared);
    await started;
    return s;
  }

  it("a change to other lines is merged into the live text", async () => {
    const s = await switchWith("a\nb\nC\n", "A\nb\nc\n");
    expect(s.live!.text.toString()).toBe("A\nb\nC\n");
    expect(editor).toBe("A\nb\nC\n");
    expect(vault.docs.get("Plan.md")).toBe("A\nb\nC\n");
  });

  it("a change to the same line keeps the live text and puts the outside text in a conflict copy", async () => {
    const s = await switchWith("a\nX\nc\n", "a\nB\nc\n");
    expect(s.live!.text.toString()).toBe("a\nB\nc\n");
    expect(vault.docs.get("Plan (conflict Chrome on Linux 2026-03-07 0905).md")).toBe("a\nX\nc\n");
    // The local copy mirrors the shared text again.
    expect(vault.docs.get("Plan.md")).toBe("a\nB\nc\n");
  });

  it("an outside change made on top of the mirrored text simply becomes the live text", async () => {
    const s = await goLive();
    s.live!.text.insert(0, "A");
    s.localChanged("Aa\nb\nC\n");
    expect(s.live!.text.toString()).toBe("Aa\nb\nC\n");
    const before = vault.docs.size;
    s.localChanged("Aa\nb\nC\n");
    expect(vault.docs.size).toBe(before);
  });
});

/** Another client's copy of the document, with its own edits not yet exchanged. */
function peerOf(doc: Y.Doc): Y.Doc {
  const peer = new Y.Doc();
  Y.applyUpdate(peer, Y.encodeStateAsUpdate(doc));
  return peer;
}

function exchange(a: Y.Doc, b: Y.Doc): void {
  const fromA = Y.encodeStateAsUpdate(a, Y.encodeStateVector(b));
  const fromB = Y.encodeStateAsUpdate(b, Y.encodeStateVector(a));
  Y.applyUpdate(b, fromA);
  Y.applyUpdate(a, fromB);
}

/** A small seeded generator, so that a failing run can be repeated. */
function seeded(seed: number): () => number {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let r = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    r = (r + Math.imul(r ^ (r >>> 7), 61 | r)) ^ r;
    return ((r ^ (r >>> 14)) >>> 0) / 4294967296;
  };
}

/** The text with each word put in before the word at its index. */
function withWords(words: string[], added: [number, string][]): string {
  const out = [...words];
  for (const [at, word] of [...added].sort((x, y) => y[0] - x[0])) out.splice(at, 0, word);
  return out.join(" ") + "\n";
}

describe("LiveSession merging text others typed meanwhile", () => {
  it("words typed outside live mode go in where they were typed, around a peer's words that arrive meanwhile", async () => {
    const s = await goLive("one two three four five");
    const doc = s.live!.doc;
    const peer = peerOf(doc);
    network.goOffline();
    await vi.advanceTimersByTimeAsync(30_000);
    // The peer typed before "three" while this client was away; the update is still on its way.
    peer.getText("markdown").insert("one two ".length, "AAA ");
    editor = "one X two three four Y five";
    vault.write("Plan.md", editor);
    network.goOnline();
    await vi.advanceTimersByTimeAsync(1_000);
    exchange(doc, peer);
    service.last().sync();
    await vi.advanceTimersByTimeAsync(0);
    for (const d of [doc, peer]) expect(d.getText("markdown").toString()).toBe("one X two AAA three four Y five");
  });

  it("another program's rewrite and a peer's words in transit both keep every word whole and in place", async () => {
    const words = Array.from({ length: 30 }, (_, i) => `w${i}`);
    const drop = (text: string, added: [number, string][]) => added.reduce((t, [, w]) => t.replace(`${w} `, ""), text);
    for (let run = 0; run < 40; run++) {
      const random = seeded(run + 1);
      const pick = (prefix: string): [number, string][] =>
        Array.from({ length: 1 + Math.floor(random() * 3) }, (_, i) => [Math.floor(random() * words.length), `${prefix}${run}x${i}`]);
      const theirs = pick("B");
      const outside = pick("A");
      const s = await goLive(withWords(words, []));
      const peer = peerOf(s.live!.doc);
      // The peer types its words one by one; none has arrived here yet.
      for (const [at, word] of [...theirs].sort((x, y) => y[0] - x[0])) {
        peer.getText("markdown").insert(words.slice(0, at).join(" ").length + (at > 0 ? 1 : 0), `${word} `);
      }
      expect(peer.getText("markdown").toString()).toBe(withWords(words, theirs));
      s.localChanged(withWords(words, outside));
      exchange(s.live!.doc, peer);
      const merged = s.live!.text.toString();
      expect(peer.getText("markdown").toString()).toBe(merged);
      expect({ run, text: drop(merged, outside) }).toEqual({ run, text: withWords(words, theirs) });
      expect({ run, text: drop(merged, theirs) }).toEqual({ run, text: withWords(words, outside) });
      s.close();
    }
  });
});

describe("LiveSession end", () => {
  it("going offline keeps the document and the hold; typing continues and is merged on return", async () => {
    const s = await goLive();
    const doc = s.live!.doc;
    s.live!.text.insert(0, "live ");
    network.goOffline();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(events).toEqual(["goLive", "goFile:live a\nb\nc\n"]);
    expect(s.state.get()).toMatchObject({ status: "off", notice: "offline", peers: [] });
    expect(vault.releases).toEqual([]);
    // Typed in file sync meanwhile, and someone else's edit reached the kept document.
    editor = "live a\nb\nc\nmine\n";
    vault.write("Plan.md", editor);
    doc.getText("markdown").insert(0, "P");
    network.goOnline();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(service.connections).toHaveLength(2);
    expect(service.last().args.doc).toBe(doc);
    service.last().sync();
    await vi.advanceTimersByTimeAsync(0);
    expect(doc.getText("markdown").toString()).toBe("Plive a\nb\nc\nmine\n");
    expect(s.state.get()).toMatchObject({ status: "live", notice: null });
    expect(editor).toBe("Plive a\nb\nc\nmine\n");
  });

  /** The waits between the connections made while nothing answers, as many as asked for. */
  async function waitsBetweenTries(count: number): Promise<number[]> {
    const waits: number[] = [];
    for (let i = 0; i < count; i++) {
      const before = service.connections.length;
      let waited = 0;
      while (service.connections.length === before && waited < 600_000) {
        await vi.advanceTimersByTimeAsync(1_000);
        waited += 1_000;
      }
      waits.push(waited);
      await vi.advanceTimersByTimeAsync(5_000); // no first sync: unavailable
    }
    return waits;
  }

  it("while suspended, an unreachable service keeps the document and tries again every 15 seconds", async () => {
    const s = await goLive();
    network.goOffline();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(await waitsBetweenTries(6)).toEqual(Array(6).fill(15_000));
    expect(vault.releases).toEqual([]);
    expect(s.state.get().notice).toBe("offline");
  });

  it("after an end with unavailable, it tries again every 120 seconds however often the service stays away", async () => {
    const s = await goLive();
    service.last().events.broken(new Error());
    expect(s.state.get().notice).toBe("unavailable");
    expect(await waitsBetweenTries(4)).toEqual(Array(4).fill(120_000));
    expect(s.state.get().notice).toBe("unavailable");
  });

  it.each([
    ["forbidden", (c: ReturnType<typeof fakeService>["connections"][0]) => c.events.closed("forbidden"), "forbidden", true, false],
    ["deleted, never kept against the deletion", (c: ReturnType<typeof fakeService>["connections"][0]) => c.events.closed("deleted"), "deleted", false, false],
    ["unavailable, tried again after 120 s", (c: ReturnType<typeof fakeService>["connections"][0]) => c.events.broken(new Error()), "unavailable", true, true],
  ])("%s: returns to file sync with the last text and the notice", async (_name, say, notice, keepLocal, retries) => {
    const s = await goLive();
    s.live!.text.insert(0, "last ");
    service.last().unsynced = 1;
    say(service.last());
    expect(vault.releases).toEqual([["f1", keepLocal]]);
    expect(events).toEqual(["goLive", "goFile:last a\nb\nc\n"]);
    expect(s.state.get()).toMatchObject({ status: "off", notice });
    await vi.advanceTimersByTimeAsync(120_000);
    expect(service.connections).toHaveLength(retries ? 2 : 1);
  });

  it("an acknowledged note is replaced by the server's versions on release", async () => {
    await goLive();
    service.last().events.closed("forbidden");
    expect(vault.releases).toEqual([["f1", false]]);
  });

  it("a note that never went live keeps the editor's text, and close releases what it holds", async () => {
    const s = session();
    const started = s.start();
    await vi.advanceTimersByTimeAsync(5_000);
    await started;
    expect(events).toEqual(["goFile:null"]);
    expect(vault.releases).toEqual([["f1", true]]);
    s.close();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(service.connections).toHaveLength(1);
  });

  it("close while live destroys the note and releases it once", async () => {
    const s = await goLive();
    s.close();
    expect(service.last().destroyed).toBe(true);
    expect(vault.releases).toEqual([["f1", false]]);
    expect(events).toEqual(["goLive"]);
  });
});

describe("LiveSession presence", () => {
  it("lists the others by name, with defaults, and keeps following only a present peer", async () => {
    const s = await goLive();
    const awareness = service.last().awareness;
    const others = new Map<number, unknown>([
      [101, { user: { id: "u-zoe", name: "Zoe", color: "#12a594" } }],
      [102, { user: { id: "u-x", name: "" } }],
      [103, { cursor: null }],
    ]);
    for (const [id, state] of others) awareness.states.set(id, state as Record<string, unknown>);
    awareness.emit("change", [{ added: [101, 102, 103], updated: [], removed: [] }, "remote"]);
    expect(s.state.get().peers).toEqual([
      { clientId: 102, userId: "u-x", name: "Someone", color: "#888" },
      { clientId: 101, userId: "u-zoe", name: "Zoe", color: "#12a594" },
    ]);
    s.follow(101);
    s.follow(999);
    expect(s.state.get().following).toBeNull();
    s.follow(101);
    awareness.states.delete(101);
    awareness.emit("change", [{ added: [], updated: [], removed: [101] }, "remote"]);
    expect(s.state.get().following).toBeNull();
  });
});
