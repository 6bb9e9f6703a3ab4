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
  // Nodes are made first, in the order they are met, then the edges in theirs: with the number of
  // nodes known, a pair of node numbers names an edge as one small number, where pairs of paths
  // would make a long text per link.
  const nodes = new Map<string, GraphNode>();
  const numbers = new Map<string, number>();
  const addNode = (node: GraphNode) => {
    if (nodes.has(node.id)) return;
    nodes.set(node.id, node);
    numbers.set(node.id, numbers.size);
  };
  /** What a link adds: the id of the node at its other end, or null for nothing. */
  const linkEnd = (link: { target: string }, to: string | null): string | null => {
    if (to === null) {
      if (!options.missing || link.target === "") return null;
      const id = "?" + link.target.toLowerCase();
      addNode({ id, label: link.target, kind: "missing" });
      return id;
    }
    if (nodes.get(to)?.kind === "note") return to;
    // A Markdown path that is not a note node adds nothing.
    if (fileKind(to) === "markdown") return null;
    if (!options.attachments) return null;
    addNode({ id: to, label: basename(to), kind: "attachment" });
    return to;
  };

  for (const path of paths) {
    if (fileKind(path) === "markdown") addNode({ id: path, label: basename(path).replace(MARKDOWN_EXTENSION, ""), kind: "note" });
  }
  // The notes' links, each as its note and the node at its other end.
  const linked: string[] = [];
  for (const [from, links] of graph.outgoing) {
    if (nodes.get(from)?.kind !== "note") continue;
    for (const { link, to } of links) {
      const end = linkEnd(link, to);
      if (end !== null) linked.push(from, end);
    }
  }
  if (options.tags) {
    for (const [tag, notes] of graph.tags) {
      const id = "#" + tag;
      addNode({ id, label: id, kind: "tag" });
      for (const note of notes) if (nodes.get(note)?.kind === "note") linked.push(note, id);
    }
  }

  const count = numbers.size;
  const paired = new Set<number>();
  const edges: GraphEdge[] = [];
  for (let i = 0; i < linked.length; i += 2) {
    const a = linked[i]!;
    const b = linked[i + 1]!;
    if (a === b) continue;
    const m = numbers.get(a)!;
    const n = numbers.get(b)!;
    const pair = m < n ? m * count + n : n * count + m;
    if (paired.has(pair)) continue;
    paired.add(pair);
    edges.push({ source: a, target: b });
  }

  const query = parseQuery(options.filter ?? "");
  const center = options.center ?? null;
  // The whole vault unfiltered, orphans shown: everything stays, nothing to walk.
  if (isEmptyQuery(query) && center === null && options.orphans !== false) {
    return { nodes: [...nodes.values()], edges };
  }
  let kept = new Set(nodes.keys());
  if (!isEmptyQuery(query)) {
    const matches = makeMatcher(query, graph);
    kept = new Set([...nodes.values()].filter(matches).map((n) => n.id));
  }
  // The centre stays even when the filter drops it.
  if (center !== null && nodes.has(center)) kept.add(center);

  const neighbours = new Map<string, string[]>();
  for (const { source, target } of edges) {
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
    edges: edges.filter((e) => kept.has(e.source) && kept.has(e.target)),
  };
}
