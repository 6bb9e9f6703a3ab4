// Which dots and lines the graph shows for a set of options: notes, and on request tags,
// attachments and links to missing notes; filtered by the search syntax; the whole vault or the
// neighbourhood of one note.
import { basename, fileKind, type LinkGraph } from "@korvel/core";
import { isEmptyQuery, parseQuery } from "@korvel/search";
import { makeMatcher } from "./matcher";
import type { GraphData, GraphEdge, GraphNode } from "./model";

export interface GraphOptions {
  tags?: boolean;
  attachments?: boolean;
  missing?: boolean;
  /** Only an explicit false hides nodes without lines. */
  orphans?: boolean;
  /** Search syntax; blank keeps every node. */
  filter?: string;
  /** A node id: show only what lies within `depth` steps of it. */
  center?: string | null;
  depth?: number;
}

const MARKDOWN_EXTENSION = /\.(?:md|markdown)$/i;

export const EMPTY_GRAPH: GraphData = Object.freeze({ nodes: [], edges: [] }) as GraphData;

/** The nodes and edges that the vault's link graph and paths yield for the options. */
export function buildGraphData(graph: LinkGraph, paths: readonly string[], options: GraphOptions = {}): GraphData {
  const nodes = new Map<string, GraphNode>();
  const edges = new Map<string, GraphEdge>();
  const addNode = (node: GraphNode) => {
    if (!nodes.has(node.id)) nodes.set(node.id, node);
  };
  const addEdge = (a: string, b: string) => {
    if (a === b) return;
    const key = a < b ? `${a}\0${b}` : `${b}\0${a}`;
    if (!edges.has(key)) edges.set(key, { source: a, target: b });
  };

  for (const path of paths) {
    if (fileKind(path) === "markdown") addNode({ id: path, label: basename(path).replace(MARKDOWN_EXTENSION, ""), kind: "note" });
  }
  for (const [from, links] of graph.outgoing) {
    if (!nodes.has(from) || nodes.get(from)!.kind !== "note") continue;
    for (const { link, to } of links) {
      if (to === null) {
        if (!options.missing || link.target === "") continue;
        const id = "?" + link.target.toLowerCase();
        addNode({ id, label: link.target, kind: "missing" });
        addEdge(from, id);
      } else if (fileKind(to) === "markdown") {
        if (nodes.get(to)?.kind === "note") addEdge(from, to);
      } else if (options.attachments) {
        addNode({ id: to, label: basename(to), kind: "attachment" });
        addEdge(from, to);
      }
    }
  }
  if (options.tags) {
    for (const [tag, notes] of graph.tags) {
      const id = "#" + tag;
      addNode({ id, label: id, kind: "tag" });
      for (const note of notes) if (nodes.get(note)?.kind === "note") addEdge(note, id);
    }
  }

  const query = parseQuery(options.filter ?? "");
  const center = options.center ?? null;
  // The whole vault unfiltered, orphans shown: everything stays, nothing to walk.
  if (isEmptyQuery(query) && center === null && options.orphans !== false) {
    return { nodes: [...nodes.values()], edges: [...edges.values()] };
  }
  let kept = new Set(nodes.keys());
  if (!isEmptyQuery(query)) {
    const matches = makeMatcher(query, graph);
    kept = new Set([...nodes.values()].filter(matches).map((n) => n.id));
  }
  // The centre stays even when the filter drops it.
  if (center !== null && nodes.has(center)) kept.add(center);

  const neighbours = new Map<string, string[]>();
  for (const { source, target } of edges.values()) {
    if (!kept.has(source) || !kept.has(target)) continue;
    (neighbours.get(source) ?? neighbours.set(source, []).get(source)!).push(target);
    (neighbours.get(target) ?? neighbours.set(target, []).get(target)!).push(source);
  }

  if (center !== null) {
    const reached = new Set<string>();
    if (nodes.has(center)) {
      reached.add(center);
      let frontier = [center];
      const depth = Math.max(1, Math.floor(options.depth ?? 1));
      for (let step = 0; step < depth && frontier.length > 0; step++) {
        const next: string[] = [];
        for (const id of frontier) {
          for (const near of neighbours.get(id) ?? []) {
            if (reached.has(near)) continue;
            reached.add(near);
            next.push(near);
          }
        }
        frontier = next;
      }
    }
    kept = reached;
  } else if (options.orphans === false) {
    kept = new Set([...kept].filter((id) => neighbours.has(id)));
  }

  return {
    nodes: [...nodes.values()].filter((n) => kept.has(n.id)),
    edges: [...edges.values()].filter((e) => kept.has(e.source) && kept.has(e.target)),
  };
}
