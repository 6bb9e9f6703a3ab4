// The workspace's index built in slices: the same link graph as built in one go, the search given
// every note exactly once in parts, and a vault opened with the page let draw after every note,
// edited while its index is still being built, showing the right backlinks once ready.
import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SLICE_MS, Slices, buildLinkGraph, parseNote, type LinkGraph, type LinkGraphFile } from "@korvel/core";
import { SearchClient, type SearchFile, type WorkerLike } from "@korvel/search";
import { WorkspaceContext } from "./context";
import { REINDEX_DELAY_MS } from "./controller";
import { openFile } from "./layout";
import { SEARCH_PART_CHARS, buildLinkGraphInSlices, feedSearch } from "./indexBuild";
import { BacklinksPanel } from "./screens/SidePanels";
import { memoryVault, testWorkspace } from "./test-support/memoryWorkspace";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

/** Slices that are due after every item, counting how often they let the page draw. */
function everyItem() {
  let time = 0;
  const slices = new Slices(SLICE_MS, () => (time += SLICE_MS + 1), async () => void pauses++);
  let pauses = 0;
  return { slices, pauses: () => pauses };
}

const VAULT: LinkGraphFile[] = [
  { path: "Projects/Plan.md", content: "# Plan\n[[Ideas]] and [[Budget]] #project #Project\n[[Plan]] links itself" },
  { path: "Projects/Budget.md", content: "[[Plan]] again [[missing note]] ![[chart.png]] #money" },
  { path: "Ideas.md", content: "[[Projects/Plan|the plan]] [[Notes/Idea]] [[Plan#Steps]]" },
  { path: "Notes/Ideas.md", content: "[[Ideas]] is the nearer one #project" },
  { path: "chart.png" },
  { path: "readme.txt", content: "[[Plan]] in a text file is not a note" },
  { path: "Empty.md", content: "" },
];

/** The graph's contents as plain data, to compare two graphs. */
function contents(graph: LinkGraph) {
  return {
    notes: [...graph.notes.keys()],
    outgoing: [...graph.outgoing],
    backlinks: [...graph.backlinks],
    unresolved: [...graph.unresolved],
    tags: [...graph.tags],
    paths: graph.resolver.paths,
  };
}

describe("link graph in slices", () => {
  const edited = VAULT.map((f) => (f.path === "Ideas.md" ? { ...f, content: "[[Budget]] only now" } : f));
  const moved = VAULT.map((f) => (f.path === "Ideas.md" ? { ...f, path: "Notes/Ideas 2.md" } : f));
  it.each([
    ["a first build", [], VAULT],
    ["a rebuild after one note changed", VAULT, edited],
    ["a rebuild after a note moved", VAULT, moved],
    ["a rebuild of an emptied vault", VAULT, []],
  ])("gives the graph built in one go, for %s", async (_, before, after) => {
    const cache = new Map<string, ReturnType<typeof parseNote>>();
    const parse = (content: string) => cache.get(content) ?? cache.set(content, parseNote(content)).get(content)!;
    const previous = buildLinkGraph(before, parse);
    const { slices, pauses } = everyItem();
    const sliced = await buildLinkGraphInSlices(after, parse, previous, () => false, slices);
    const whole = buildLinkGraph(after, parse, previous);
    expect(contents(sliced!)).toEqual(contents(whole));
    expect(pauses()).toBeGreaterThanOrEqual(after.length === 0 ? 0 : 2);
    // Over the same paths, the resolver and the links of notes read alike are kept, as in one go.
    const samePaths = before.length === after.length && before.every((f, i) => f.path === after[i]!.path);
    expect(sliced!.resolver === previous.resolver).toBe(samePaths);
    if (samePaths) expect(sliced!.outgoing.get("Projects/Plan.md")).toBe(previous.outgoing.get("Projects/Plan.md"));
  });

  it("gives up between slices once stopped", async () => {
    let stopped = false;
    const parse = (content: string) => {
      stopped = true;
      return parseNote(content);
    };
    expect(await buildLinkGraphInSlices(VAULT, parse, undefined, () => stopped, everyItem().slices)).toBeNull();
  });
});

describe("feeding the search", () => {
  /** A search client whose worker records the updates it is sent. */
  function recordedClient() {
    const updates: { set: string[]; remove: string[] }[] = [];
    const worker: WorkerLike = {
      postMessage: (m) => void (m.type === "update" && updates.push({ set: m.set.map(([p]) => p), remove: m.remove })),
      addEventListener: () => undefined,
      terminate: () => undefined,
    };
    return { client: new SearchClient(() => worker), updates };
  }
  const big = (i: number): SearchFile => ({ path: `n${i}.md`, content: "x".repeat(SEARCH_PART_CHARS / 2 + 1) });
  const notes = Array.from({ length: 7 }, (_, i) => big(i));

  it("sends a large vault's notes in parts, each once, and later only what changed", async () => {
    const { client, updates } = recordedClient();
    await feedSearch(client, notes, true, () => false);
    expect(updates.map((u) => u.set)).toEqual([["n0.md", "n1.md"], ["n2.md", "n3.md"], ["n4.md", "n5.md"], ["n6.md"]]);
    expect(updates.every((u) => u.remove.length === 0)).toBe(true);
    const changed = [...notes.slice(1), { path: "n1.md", content: "changed" }].filter((n, i, all) => all.findLastIndex((m) => m.path === n.path) === i);
    await feedSearch(client, changed, false, () => false);
    expect(updates.at(-1)).toEqual({ set: ["n1.md"], remove: ["n0.md"] });
  });

  it("sends a small vault at once", async () => {
    const { client, updates } = recordedClient();
    await feedSearch(client, [{ path: "a.md", content: "a" }, { path: "b.md", content: "b" }], true, () => false);
    expect(updates).toEqual([{ set: ["a.md", "b.md"], remove: [] }]);
  });
});

/** The page's turns, held until the test lets them run: the build waits at each one. */
function heldTurns() {
  const held: (() => void)[] = [];
  let free = false;
  const take = (run: () => void) => (free ? queueMicrotask(run) : void held.push(run));
  class Channel {
    port1 = { onmessage: null as null | (() => void), close: () => undefined };
    port2 = { postMessage: () => take(() => this.port1.onmessage?.()) };
  }
  return {
    held,
    Channel,
    /** Lets the held turns run one at a time until `done` says so; how many ran. */
    async runUntil(done: () => boolean): Promise<number> {
      let count = 0;
      while (!done()) {
        await vi.waitFor(() => expect(held.length > 0 || done()).toBe(true));
        if (done()) break;
        held.shift()!();
        count++;
      }
      return count;
    },
    /** Lets the held turns run one at a time, `count` of them. */
    async run(count: number): Promise<void> {
      for (let n = 0; n < count; n++) {
        await vi.waitFor(() => expect(held.length).toBeGreaterThan(0));
        held.shift()!();
      }
      await vi.waitFor(() => expect(held.length).toBeGreaterThan(0));
    },
    release() {
      free = true;
      for (const run of held.splice(0)) run();
    },
  };
}

describe("opening a vault while its index is built in slices", () => {
  it("lands an edit made meanwhile in the finished index, and the backlinks panel shows it", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const turns = heldTurns();
    vi.stubGlobal("MessageChannel", turns.Channel);
    let time = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (time += SLICE_MS + 1));
    const seed: Record<string, string> = { "Target.md": "# Target" };
    for (let i = 0; i < 30; i++) seed[`Notes/n${i}.md`] = i === 3 ? "[[Target]] from the start" : `note ${i}`;
    const vault = await memoryVault(seed);
    const { controller: c, search } = testWorkspace(vault);
    c.layout.update((l) => openFile(l, "Target.md"));
    render(
      <WorkspaceContext.Provider value={c}>
        <BacklinksPanel />
      </WorkspaceContext.Provider>,
    );
    const started = c.start();

    // Opening lets the page draw while it reads the vault's files and once more after; then every
    // note waits for its turn. Halfway through the notes the search has been fed, the graph is not
    // there yet.
    expect(await turns.runUntil(() => c.session.store.get().status === "ready")).toBeGreaterThan(10);
    await turns.run(15);
    expect(search.fed.map((f) => f.length)).toEqual([31]);
    expect(c.index.get().graph.notes.size).toBe(0);
    act(() => {
      c.session.write("Notes/n20.md", "now links [[Target]]");
      c.session.write("Notes/n3.md", "no longer links");
    });
    // The rebuild the edit asks for comes due while this build is still under way.
    await vi.advanceTimersByTimeAsync(REINDEX_DELAY_MS);
    expect(turns.held.length).toBe(1);

    turns.release();
    await act(() => started);
    expect(c.index.get().graph.backlinks.get("Target.md")?.map((b) => b.from)).toEqual(["Notes/n20.md"]);
    const files = c.session.store.get().paths.map((path) => ({ path, content: c.session.text(path) }));
    expect(contents(c.index.get().graph)).toEqual(contents(buildLinkGraph(files)));
    expect(search.fed.at(-1)!.find((f) => f.path === "Notes/n20.md")!.content).toBe("now links [[Target]]");
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["n20now links [[Target]]"]);
    await c.stop();
  });
});
