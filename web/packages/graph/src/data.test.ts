import { describe, expect, it } from "vitest";
import { buildLinkGraph } from "@korvel/core";
import { buildGraphData, type GraphOptions } from "./data";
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
