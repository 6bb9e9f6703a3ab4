import { describe, expect, it } from "vitest";
import { basename, buildLinkGraph, fileKind, type LinkGraph } from "@korvel/core";
import { buildGraphData, type GraphOptions } from "./data";
import type { GraphData, GraphEdge, GraphNode } from "./model";
import { makeMatcher } from "./matcher";
import { DEFAULT_GRAPH_SETTINGS, graphSettingsKey, nextGroupColor, readGraphSettings } from "./settings";

/** A vault: path → text (null for a file without text, such as a picture). */
function vault(files: Record<string, string | null>) {
  const list = Object.entries(files).map(([path, content]) => (content === null ? { path } : { path, content }));
  return { graph: buildLinkGraph(list), paths: Object.keys(files) };
}

const VAULT = vault({
  "Plan.md": "[[Idea]] [[Idea]] and [[Plan]] #work",
  "Idea.md": "back to [[Plan]], see [[Ghost]] and [[ghost]] and ![[pic.png]] #work/x",
  "Shop.md": "#workshop [[Café notes]]",
  "Café notes.md": "",
  "Alone.markdown": "nothing",
  "pic.png": null,
  "Board.canvas": "{}",
});

const ids = (options: GraphOptions, v = VAULT) => {
  const data = buildGraphData(v.graph, v.paths, options);
  return { nodes: data.nodes.map((n) => n.id), edges: data.edges.map((e) => [e.source, e.target].sort().join(" - ")).sort() };
};

describe("buildGraphData", () => {
  it("draws one line per pair of linked notes, none to a note itself, and a dot for every note", () => {
    const data = buildGraphData(VAULT.graph, VAULT.paths);
    expect(data.nodes).toEqual([
      { id: "Plan.md", label: "Plan", kind: "note" },
      { id: "Idea.md", label: "Idea", kind: "note" },
      { id: "Shop.md", label: "Shop", kind: "note" },
      { id: "Café notes.md", label: "Café notes", kind: "note" },
      { id: "Alone.markdown", label: "Alone", kind: "note" },
    ]);
    expect(ids({}).edges).toEqual(["Café notes.md - Shop.md", "Idea.md - Plan.md"]);
  });

  it.each<[string, GraphOptions, string[], string[]]>([
    [
      "missing notes: one per target whatever its case, labelled as first written",
      { missing: true },
      ["Plan.md", "Idea.md", "Shop.md", "Café notes.md", "Alone.markdown", "?ghost"],
      ["?ghost - Idea.md", "Café notes.md - Shop.md", "Idea.md - Plan.md"],
    ],
    [
      "attachments",
      { attachments: true },
      ["Plan.md", "Idea.md", "Shop.md", "Café notes.md", "Alone.markdown", "pic.png"],
      ["Café notes.md - Shop.md", "Idea.md - Plan.md", "Idea.md - pic.png"],
    ],
    [
      "tags",
      { tags: true },
      ["Plan.md", "Idea.md", "Shop.md", "Café notes.md", "Alone.markdown", "#work", "#work/x", "#workshop"],
      ["#work - Plan.md", "#work/x - Idea.md", "#workshop - Shop.md", "Café notes.md - Shop.md", "Idea.md - Plan.md"],
    ],
    ["no notes without lines", { orphans: false }, ["Plan.md", "Idea.md", "Shop.md", "Café notes.md"], ["Café notes.md - Shop.md", "Idea.md - Plan.md"]],
    ["a filter, every word of which must match", { filter: "plan idea" }, [], []],
    ["a filter by word start", { filter: "no" }, ["Café notes.md"], []],
    ["a filter by file name", { filter: "file:i" }, ["Idea.md"], []],
    ["tag: keeps a tag and its children, never a longer word", { filter: "tag:work", tags: true }, ["Plan.md", "Idea.md", "#work", "#work/x"], [
      "#work - Plan.md",
      "#work/x - Idea.md",
      "Idea.md - Plan.md",
    ]],
  ])("with %s", (_, options, nodes, edges) => {
    expect(ids(options)).toEqual({ nodes, edges });
  });

  it("labels a missing note as its target was first written", () => {
    const data = buildGraphData(VAULT.graph, VAULT.paths, { missing: true });
    expect(data.nodes.find((n) => n.kind === "missing")).toEqual({ id: "?ghost", label: "Ghost", kind: "missing" });
  });

  describe("around a centre", () => {
    const CHAIN = vault({ "a.md": "[[b]]", "b.md": "[[c]]", "c.md": "[[d]]", "d.md": "", "x.md": "[[a]]" });
    it.each<[GraphOptions, string[]]>([
      [{ center: "a.md" }, ["a.md", "b.md", "x.md"]],
      [{ center: "a.md", depth: 2 }, ["a.md", "b.md", "c.md", "x.md"]],
      [{ center: "a.md", depth: 0 }, ["a.md", "b.md", "x.md"]],
      // The open note stays even when the filter excludes it, and still reaches what the filter keeps.
      [{ center: "a.md", depth: 2, filter: "path:b path:.md" }, ["a.md", "b.md"]],
      [{ center: "a.md", depth: 2, filter: "-a" }, ["a.md", "b.md", "c.md", "x.md"]],
      [{ center: "gone.md" }, []],
    ])("%j keeps %j", (options, nodes) => {
      expect(ids(options, CHAIN).nodes).toEqual(nodes);
    });
  });
});

/**
 * The graph data worked out plainly, a set of nodes and a list of edges keyed by their two ids,
 * to hold the builder to on vaults no one wrote by hand.
 */
function plainGraphData(graph: LinkGraph, paths: readonly string[], options: GraphOptions): GraphData {
  const nodes = new Map<string, GraphNode>();
  const edges = new Map<string, GraphEdge>();
  const addNode = (node: GraphNode) => void (nodes.has(node.id) || nodes.set(node.id, node));
  const addEdge = (a: string, b: string) => {
    const key = [a, b].sort().join("\0");
    if (a !== b && !edges.has(key)) edges.set(key, { source: a, target: b });
  };
  const isNote = (id: string) => nodes.get(id)?.kind === "note";
  for (const path of paths) if (fileKind(path) === "markdown") addNode({ id: path, label: basename(path).replace(/\.(?:md|markdown)$/i, ""), kind: "note" });
  for (const [from, links] of graph.outgoing) {
    if (!isNote(from)) continue;
    for (const { link, to } of links) {
      if (to === null) {
        if (!options.missing || link.target === "") continue;
        addNode({ id: "?" + link.target.toLowerCase(), label: link.target, kind: "missing" });
        addEdge(from, "?" + link.target.toLowerCase());
      } else if (fileKind(to) === "markdown") {
        if (isNote(to)) addEdge(from, to);
      } else if (options.attachments) {
        addNode({ id: to, label: basename(to), kind: "attachment" });
        addEdge(from, to);
      }
    }
  }
  if (options.tags) {
    for (const [tag, notes] of graph.tags) {
      addNode({ id: "#" + tag, label: "#" + tag, kind: "tag" });
      for (const note of notes) if (isNote(note)) addEdge(note, "#" + tag);
    }
  }
  const matches = makeMatcher(options.filter ?? "", graph);
  let kept = new Set([...nodes.values()].filter(matches).map((n) => n.id));
  const center = options.center ?? null;
  if (center !== null && nodes.has(center)) kept.add(center);
  const near = (id: string) => [...edges.values()].filter((e) => kept.has(e.source) && kept.has(e.target) && (e.source === id || e.target === id)).map((e) => (e.source === id ? e.target : e.source));
  if (center !== null) {
    const reached = new Set(nodes.has(center) ? [center] : []);
    let frontier = [...reached];
    for (let step = 0; step < Math.max(1, Math.floor(options.depth ?? 1)); step++) {
      frontier = frontier.flatMap(near).filter((id) => !reached.has(id) && reached.add(id));
    }
    kept = reached;
  } else if (options.orphans === false) {
    kept = new Set([...kept].filter((id) => near(id).length > 0));
  }
  return { nodes: [...nodes.values()].filter((n) => kept.has(n.id)), edges: [...edges.values()].filter((e) => kept.has(e.source) && kept.has(e.target)) };
}

/**
 * A vault from a seed: notes in a few folders linking to one another (some twice, some to
 * themselves, in any case), to missing notes, to pictures and to a note left out of the paths, with
 * tags; a file whose name starts as a missing note's id does.
 */
function tangledVault(seed: number) {
  let a = seed;
  const random = () => (a = (a * 16807) % 2147483647) / 2147483647;
  const pick = <T,>(list: readonly T[]) => list[Math.floor(random() * list.length)]!;
  const names = Array.from({ length: 60 }, (_, i) => `Note ${i}`);
  const files: Record<string, string | null> = { "pic.png": null, "?ghost 1.png": null, "Hidden.md": "[[Note 1]]" };
  for (const [i, name] of names.entries()) {
    const links = Array.from({ length: Math.floor(random() * 6) }, () =>
      pick([`[[${pick(names)}]]`, `[[${pick(names).toUpperCase()}]]`, `[[${name}]]`, `[[Ghost ${Math.floor(random() * 4)}]]`, `[[ghost ${Math.floor(random() * 4)}.png]]`, "![[pic.png]]", "[[Hidden]]", "[[#Top]]"]),
    );
    files[`${pick(["", "A/", "B/", "A/C/"])}${name}.md`] = `${links.join(" ")} #t${i % 5}${random() < 0.3 ? " #t1/x" : ""}`;
  }
  const list = Object.entries(files).map(([path, content]) => (content === null ? { path } : { path, content }));
  return { graph: buildLinkGraph(list), paths: Object.keys(files).filter((path) => path !== "Hidden.md") };
}

const EVERYTHING: GraphOptions = { tags: true, attachments: true, missing: true };

describe("buildGraphData against the plain working-out", () => {
  it.each<[string, GraphOptions]>([
    ["notes only", {}],
    ["everything", EVERYTHING],
    ["missing notes", { missing: true }],
    ["attachments without orphans", { attachments: true, orphans: false }],
    ["everything without orphans", { ...EVERYTHING, orphans: false }],
    ["filtered", { ...EVERYTHING, filter: "note 1" }],
    ["filtered by tag", { tags: true, filter: "tag:t1" }],
    ["around a note", { ...EVERYTHING, center: "Note 3.md" }],
    ["two steps around a note the filter drops", { missing: true, center: "Note 7.md", depth: 2, filter: "path:B/" }],
  ])("%s", (_name, options) => {
    for (const seed of [1, 2, 3, 4]) {
      const { graph, paths } = tangledVault(seed);
      const center = options.center === undefined ? {} : { center: paths.find((p) => p.endsWith("/" + options.center) || p === options.center) ?? null };
      const given = { ...options, ...center };
      expect(buildGraphData(graph, paths, given)).toEqual(plainGraphData(graph, paths, given));
    }
  });
});

describe("makeMatcher", () => {
  const graph = vault({ "Projects/Café plan.md": "#Work/Deep", "Other.md": "" }).graph;
  const note = { id: "Projects/Café plan.md", label: "Café plan", kind: "note" as const };
  const tag = { id: "#work/deep", label: "#work/deep", kind: "tag" as const };
  const missing = { id: "?cafe", label: "Cafe", kind: "missing" as const };
  it.each<[string, boolean, boolean, boolean]>([
    // query, matches note, matches tag node, matches missing node
    ["", true, true, true],
    ["caf", true, false, true],
    ["CAFE PL", true, false, false],
    ["plan -proj", false, false, false],
    ["-deep", true, false, true],
    ['"cafe plan"', true, false, false],
    ['"projects/cafe"', true, false, false],
    ["path:projects/", true, false, false],
    ["file:plan", true, false, false],
    ["file:projects", false, false, false],
    ["tag:work", true, true, false],
    ["tag:#Work/Deep", true, true, false],
    ["tag:wor", false, false, false],
    ["tag:work/deeper", false, false, false],
    ["title:x", false, false, false],
  ])("%j", (query, onNote, onTag, onMissing) => {
    const matches = makeMatcher(query, graph);
    expect([matches(note), matches(tag), matches(missing)]).toEqual([onNote, onTag, onMissing]);
  });
});

describe("graph settings", () => {
  it.each<[string | null, Partial<typeof DEFAULT_GRAPH_SETTINGS>]>([
    [null, {}],
    ["not json", {}],
    ["[1]", {}],
    ['{"tags": true, "depth": 3, "filter": "x"}', { tags: true, depth: 3, filter: "x" }],
    ['{"tags": "yes", "depth": 99, "orphans": false}', { depth: 4, orphans: false }],
    ['{"groups": [{"query": "tag:a", "color": "#fff"}, {"query": 5}, null]}', { groups: [{ query: "tag:a", color: "#fff" }] }],
  ])("reads %j merged over the defaults", (text, expected) => {
    expect(readGraphSettings(text)).toEqual({ ...DEFAULT_GRAPH_SETTINGS, ...expected });
  });

  it("keys by mode and vault and cycles the group colours", () => {
    expect(graphSettingsKey("local", "v1")).toBe("korvel.graph.local.v1");
    expect([0, 1, 5, 6].map(nextGroupColor)).toEqual(["#3452c7", "#c42b2b", "#0e7490", "#3452c7"]);
  });
});
