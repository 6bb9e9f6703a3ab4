// The graph as the renderer draws it: the dots with their places, sizes and colours, and the lines,
// brought up to date from new graph data without moving the dots that stay.
import Graph from "graphology";
import type { GraphData, GraphNode, GraphNodeKind } from "./model";

export interface NodeAttributes {
  /** The node's id in the graph data. */
  id: string;
  x: number;
  y: number;
  size: number;
  label: string;
  kind: GraphNodeKind;
  color: string;
  /** The open note. */
  focus: boolean;
}

export interface EdgeAttributes {
  size: number;
}

export function nodeSize(degree: number): number {
  return Math.min(18, 3 + Math.sqrt(degree) * 1.6);
}

const EDGE_WIDTH = 0.6;
/** How far from its first placed neighbour a new dot starts, on each axis. */
const NEAR = 2.5;

/** A graph of the shape the renderer draws; empty. */
export const emptyDrawing = () =>
  new Graph<NodeAttributes, EdgeAttributes>({ type: "undirected", multi: false, allowSelfLoops: false });

/**
 * Dots and lines are keyed by small numbers of our own, not by the nodes' ids (note paths). The
 * renderer and the graph keep several tables per key; keyed by small numbers these are arrays to
 * the script engine, where keyed by paths they are hash tables grown one entry at a time, which
 * made the first frame of a large vault slow.
 */
export class DrawnGraph {
  /** Node id -> key in `graph`, for every dot drawn. */
  private readonly keys = new Map<string, string>();
  private nextKey = 0;

  /** Draws into `graph`, which it empties first. */
  constructor(
    private readonly random: () => number,
    readonly graph = emptyDrawing(),
  ) {
    graph.clear();
  }

  /** The key of the dot drawn for a node id. */
  keyOf(id: string): string | undefined {
    return this.keys.get(id);
  }

  /**
   * Makes the drawing show `data`: dots no longer wanted go; a dot already drawn keeps its place
   * and takes its new label, kind, colour and size; a new dot starts beside its first placed
   * neighbour, else somewhere around the middle. The lines are replaced. Says whether a dot was
   * added.
   */
  update(data: GraphData, colorOf: (node: GraphNode) => string, focus: string | null): boolean {
    const { nodes, edges } = data;
    const wanted = new Set<string>();
    // Each node's place in the data, by id (the first place where an id repeats).
    const index = new Map<string, number>();
    for (let i = 0; i < nodes.length; i++) {
      const id = nodes[i]!.id;
      wanted.add(id);
      if (!index.has(id)) index.set(id, i);
    }
    for (const [id, key] of this.keys) {
      if (wanted.has(id)) continue;
      this.graph.dropNode(key);
      this.keys.delete(id);
    }

    // The neighbours of each node in the order the lines name them, in flat arrays: a dot's size
    // counts every line at it, even one to no dot or to itself; only neighbours that are dots are
    // listed, as only they can have been placed.
    const ends = new Int32Array(edges.length * 2);
    const degree = new Int32Array(nodes.length);
    const listed = new Int32Array(nodes.length + 1);
    for (let e = 0; e < edges.length; e++) {
      const a = index.get(edges[e]!.source) ?? -1;
      const b = index.get(edges[e]!.target) ?? -1;
      ends[2 * e] = a;
      ends[2 * e + 1] = b;
      if (a >= 0) {
        degree[a]!++;
        if (b >= 0) listed[a + 1]!++;
      }
      if (b >= 0) {
        degree[b]!++;
        if (a >= 0) listed[b + 1]!++;
      }
    }
    for (let i = 0; i < nodes.length; i++) listed[i + 1]! += listed[i]!;
    const neighbours = new Int32Array(listed[nodes.length]!);
    const filled = listed.slice(0, nodes.length);
    for (let e = 0; e < edges.length; e++) {
      const a = ends[2 * e]!;
      const b = ends[2 * e + 1]!;
      if (a < 0 || b < 0) continue;
      neighbours[filled[a]!++] = b;
      neighbours[filled[b]!++] = a;
    }

    // The key of each node's dot, once it has one.
    const keyAt: (string | undefined)[] = nodes.map((n) => this.keys.get(n.id));
    const spread = Math.sqrt(nodes.length + 1) * 10;
    let added = false;
    for (let i = 0; i < nodes.length; i++) {
      const node = nodes[i]!;
      const at = index.get(node.id)!;
      const size = nodeSize(degree[at]!);
      const color = colorOf(node);
      const drawn = keyAt[at];
      if (drawn !== undefined) {
        this.graph.mergeNodeAttributes(drawn, { label: node.label, kind: node.kind, color, size, focus: node.id === focus });
        continue;
      }
      added = true;
      let near: NodeAttributes | undefined;
      for (let n = listed[at]!; n < listed[at + 1]!; n++) {
        const key = keyAt[neighbours[n]!];
        if (key === undefined) continue;
        near = this.graph.getNodeAttributes(key);
        break;
      }
      let x: number, y: number;
      if (near) {
        x = near.x + (this.random() * 2 - 1) * NEAR;
        y = near.y + (this.random() * 2 - 1) * NEAR;
      } else {
        x = (this.random() - 0.5) * spread;
        y = (this.random() - 0.5) * spread;
      }
      const key = String(this.nextKey++);
      this.keys.set(node.id, key);
      keyAt[at] = key;
      this.graph.addNode(key, { id: node.id, x, y, size, label: node.label, kind: node.kind, color, focus: node.id === focus });
    }

    this.graph.clearEdges();
    let edgeKey = 0;
    for (let e = 0; e < edges.length; e++) {
      const a = ends[2 * e]!;
      const b = ends[2 * e + 1]!;
      // One line per pair, none from a dot to itself, whatever the data holds.
      if (a < 0 || b < 0) continue;
      const from = keyAt[a]!;
      const to = keyAt[b]!;
      if (from === to || this.graph.hasEdge(from, to)) continue;
      this.graph.addEdgeWithKey(String(edgeKey++), from, to, { size: EDGE_WIDTH });
    }
    return added;
  }
}
