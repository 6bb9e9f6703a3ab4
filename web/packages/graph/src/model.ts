// The graph's nodes and edges as the builder hands them to the matcher and the view.

export type GraphNodeKind = "note" | "missing" | "attachment" | "tag";

export interface GraphNode {
  id: string;
  label: string;
  kind: GraphNodeKind;
}

/** An unordered pair of node ids. */
export interface GraphEdge {
  source: string;
  target: string;
}

export interface GraphData {
  nodes: GraphNode[];
  edges: GraphEdge[];
}
