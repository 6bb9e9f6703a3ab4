import { describe, expect, it } from "vitest";
import { DrawnGraph, nodeSize } from "./drawn";
import type { GraphData, GraphEdge, GraphNode } from "./model";

/** The same numbers on every run. */
function seeded(seed: number): () => number {
  let a = seed;
  return () => (a = (a * 16807) % 2147483647) / 2147483647;
}

const colorOf = (node: GraphNode) => (node.label.startsWith("B") ? "#c42b2b" : `kind:${node.kind}`);

interface Dot {
  label: string;
  kind: string;
  color: string;
  size: number;
  focus: boolean;
  x: number;
  y: number;
}

/**
 * The drawing as it should be after each update, worked out plainly from the ids: dots that stay
 * keep their places, a new dot starts beside its first placed neighbour (else around the middle),
 * one line per pair of distinct dots.
 */
class Plain {
  readonly dots = new Map<string, Dot>();
  lines = new Set<string>();
  constructor(private readonly random: () => number) {}

  update(data: GraphData, focus: string | null): boolean {
    const wanted = new Set(data.nodes.map((n) => n.id));
    for (const id of [...this.dots.keys()]) if (!wanted.has(id)) this.dots.delete(id);
    const neighbours = new Map<string, string[]>();
    for (const { source, target } of data.edges) {
      neighbours.set(source, [...(neighbours.get(source) ?? []), target]);
      neighbours.set(target, [...(neighbours.get(target) ?? []), source]);
    }
    const spread = Math.sqrt(data.nodes.length + 1) * 10;
    let added = false;
    for (const node of data.nodes) {
      const looks = { label: node.label, kind: node.kind, color: colorOf(node), size: nodeSize(neighbours.get(node.id)?.length ?? 0), focus: node.id === focus };
      const dot = this.dots.get(node.id);
      if (dot) {
        Object.assign(dot, looks);
        continue;
      }
      added = true;
      const near = (neighbours.get(node.id) ?? []).map((n) => this.dots.get(n)).find((d) => d !== undefined);
      const at = near
        ? { x: near.x + (this.random() * 2 - 1) * 2.5, y: near.y + (this.random() * 2 - 1) * 2.5 }
        : { x: (this.random() - 0.5) * spread, y: (this.random() - 0.5) * spread };
      this.dots.set(node.id, { ...looks, ...at });
    }
    this.lines = new Set(
      data.edges.filter((e) => e.source !== e.target && this.dots.has(e.source) && this.dots.has(e.target)).map((e) => [e.source, e.target].sort().join(" - ")),
    );
    return added;
  }
}

/** What the drawing shows, by node id. */
function shown(drawn: DrawnGraph) {
  const dots = new Map<string, Dot>();
  drawn.graph.forEachNode((key, a) => {
    expect(drawn.keyOf(a.id)).toBe(key);
    dots.set(a.id, { label: a.label, kind: a.kind, color: a.color, size: a.size, focus: a.focus, x: a.x, y: a.y });
  });
  const lines = new Set<string>();
  drawn.graph.forEachEdge((_key, _a, source, target) => {
    lines.add([drawn.graph.getNodeAttribute(source, "id"), drawn.graph.getNodeAttribute(target, "id")].sort().join(" - "));
  });
  return { dots, lines, edgeCount: drawn.graph.size };
}

const note = (id: string, label = id.replace(/\.md$/, "")): GraphNode => ({ id, label, kind: "note" });
const edge = (source: string, target: string): GraphEdge => ({ source, target });
const ring = (n: number, prefix = "N"): GraphData => {
  const nodes = Array.from({ length: n }, (_, i) => note(`${prefix}${i}.md`));
  return { nodes, edges: nodes.map((node, i) => edge(node.id, nodes[(i + 1) % n]!.id)) };
};

/**
 * A vault-like mess from a seed: `count` notes from `first` on, lines mostly between near notes,
 * some repeated, reversed, from a note to itself or to a note not drawn.
 */
const tangle = (seed: number, first: number, count: number): GraphData => {
  const random = seeded(seed);
  const nodes = Array.from({ length: count }, (_, i) => note(`T${first + i}.md`));
  const pick = (near: number) => `T${first + ((near + Math.floor(random() * 9)) % (count + 5))}.md`;
  const edges: GraphEdge[] = [];
  for (let i = 0; i < count * 3; i++) {
    const from = Math.floor(random() * count);
    edges.push(edge(`T${first + from}.md`, random() < 0.05 ? `T${first + from}.md` : pick(from)));
    if (random() < 0.1) edges.push({ ...edges[edges.length - 1]! });
    if (random() < 0.1) edges.push(edge(edges[edges.length - 1]!.target, edges[edges.length - 1]!.source));
  }
  return { nodes, edges };
};

const STEPS: { name: string; updates: { data: GraphData; focus: string | null }[] }[] = [
  { name: "a first drawing, then the same data again", updates: [{ data: ring(30), focus: null }, { data: ring(30), focus: "N3.md" }] },
  {
    name: "notes added beside the notes linking to them, others removed, looks changed",
    updates: [
      { data: ring(12), focus: null },
      {
        data: {
          nodes: [...ring(12).nodes.slice(2), note("New.md"), note("Other.md", "Bee"), { id: "#tag", label: "#tag", kind: "tag" }],
          edges: [edge("N5.md", "New.md"), edge("Other.md", "N7.md"), edge("#tag", "New.md"), edge("N3.md", "N4.md")],
        },
        focus: "New.md",
      },
      { data: ring(12), focus: null },
    ],
  },
  {
    name: "data with a repeated line, a line from a dot to itself and a line to no dot",
    updates: [
      {
        data: {
          nodes: [note("A.md"), note("B.md"), note("C.md")],
          edges: [edge("A.md", "B.md"), edge("B.md", "A.md"), edge("C.md", "C.md"), edge("A.md", "Gone.md"), edge("B.md", "C.md")],
        },
        focus: null,
      },
    ],
  },
  {
    name: "a large tangle, then half of it gone and new notes among the rest",
    updates: [
      { data: tangle(3, 0, 400), focus: "T7.md" },
      { data: tangle(5, 200, 400), focus: null },
    ],
  },
  {
    name: "everything replaced, then emptied, then drawn again",
    updates: [
      { data: ring(8, "P"), focus: null },
      { data: ring(9, "Q"), focus: null },
      { data: { nodes: [], edges: [] }, focus: null },
      { data: ring(8, "P"), focus: "P0.md" },
    ],
  },
];

describe("DrawnGraph", () => {
  it.each(STEPS)("draws what the plain working-out by id gives: $name", ({ updates }) => {
    const drawn = new DrawnGraph(seeded(11));
    const plain = new Plain(seeded(11));
    for (const { data, focus } of updates) {
      expect(drawn.update(data, colorOf, focus)).toBe(plain.update(data, focus));
      const { dots, lines, edgeCount } = shown(drawn);
      expect(dots).toEqual(plain.dots);
      expect(lines).toEqual(plain.lines);
      expect(edgeCount).toBe(plain.lines.size);
    }
  });
});
