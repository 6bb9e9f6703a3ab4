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
    const wanted = new Set(data.nodes.map((n) => n.id));
    for (const [id, key] of this.keys) {
      if (wanted.has(id)) continue;
      this.graph.dropNode(key);
      this.keys.delete(id);
    }

    const neighbours = new Map<string, string[]>();
    for (const { source, target } of data.edges) {
      (neighbours.get(source) ?? neighbours.set(source, []).get(source)!).push(target);
      (neighbours.get(target) ?? neighbours.set(target, []).get(target)!).push(source);
    }
    const spread = Math.sqrt(data.nodes.length + 1) * 10;
    let added = false;
    for (const node of data.nodes) {
      const looks = {
        label: node.label,
        kind: node.kind,
        color: colorOf(node),
        size: nodeSize(neighbours.get(node.id)?.length ?? 0),
        focus: node.id === focus,
      };
      const drawn = this.keys.get(node.id);
      if (drawn !== undefined) {
        this.graph.mergeNodeAttributes(drawn, looks);
        continue;
      }
      added = true;
      const placed = neighbours.get(node.id)?.find((n) => this.keys.has(n));
      const near = placed === undefined ? undefined : this.graph.getNodeAttributes(this.keys.get(placed)!);
      const at = near
        ? { x: near.x + (this.random() * 2 - 1) * NEAR, y: near.y + (this.random() * 2 - 1) * NEAR }
        : { x: (this.random() - 0.5) * spread, y: (this.random() - 0.5) * spread };
      const key = String(this.nextKey++);
      this.keys.set(node.id, key);
      this.graph.addNode(key, { id: node.id, ...at, ...looks });
    }

    this.graph.clearEdges();
    let edgeKey = 0;
    for (const { source, target } of data.edges) {
      const from = this.keys.get(source);
      const to = this.keys.get(target);
      // One line per pair, none from a dot to itself, whatever the data holds.
      if (from === undefined || to === undefined || from === to || this.graph.hasEdge(from, to)) continue;
      this.graph.addEdgeWithKey(String(edgeKey++), from, to, { size: EDGE_WIDTH });
    }
    return added;
  }
}
