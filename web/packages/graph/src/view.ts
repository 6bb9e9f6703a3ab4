// The drawing: a WebGL graph renderer over a graph model whose dots keep their places across
// updates, with a force-directed layout that runs in a background worker for a few seconds after
// each change and then stops.
import Graph from "graphology";
import forceAtlas2 from "graphology-layout-forceatlas2";
import FA2Layout from "graphology-layout-forceatlas2/worker";
import Sigma from "sigma";
import type { GraphData, GraphNode, GraphNodeKind } from "./model";
import type { Matcher } from "./matcher";

export interface GraphGroup {
  color: string;
  matcher: Matcher;
}

export interface NodeAttributes {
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

export interface Theme {
  note: string;
  attachment: string;
  tag: string;
  missing: string;
  edge: string;
  focus: string;
  label: string;
  dimmed: string;
  labelBackground: string;
}

/** Each colour with the design token it follows and the colour to use where the token is missing. */
const THEME_TOKENS: Record<keyof Theme, [string, string]> = {
  note: ["--kv-fg-muted", "#52525b"],
  attachment: ["--kv-warning", "#8a5a00"],
  tag: ["--kv-success", "#1f7a3d"],
  missing: ["--kv-border-strong", "#8a8a93"],
  edge: ["--kv-border", "#e4e4e7"],
  focus: ["--kv-accent", "#3452c7"],
  label: ["--kv-fg", "#18181b"],
  dimmed: ["--kv-surface-muted", "#ececef"],
  labelBackground: ["--kv-overlay", "#ffffff"],
};

/** The theme's colours now: the page may have switched between light and dark since. */
export function readTheme(element: Element): Theme {
  const style = getComputedStyle(element);
  const theme = {} as Theme;
  for (const [name, [token, fallback]] of Object.entries(THEME_TOKENS) as [keyof Theme, [string, string]][]) {
    theme[name] = style.getPropertyValue(token).trim() || fallback;
  }
  return theme;
}

export function nodeSize(degree: number): number {
  return Math.min(18, 3 + Math.sqrt(degree) * 1.6);
}

/** Seconds the layout runs after an update: longer for larger graphs, never long. */
export function layoutSeconds(nodes: number): number {
  return Math.min(8, Math.max(2, nodes / 600));
}

const EDGE_WIDTH = 0.6;
const BARNES_HUT_ABOVE = 500;
const NEAR = 2.5;

export interface GraphViewOptions {
  /** A click on a dot; `newPane` when Ctrl or Command was held. */
  onOpen: (node: GraphNode, newPane: boolean) => void;
  /** Random numbers in [0, 1) for new dots' places. */
  random?: () => number;
}

export class GraphView {
  /** The drawn graph: dots with their places, sizes and colours. */
  readonly graph = new Graph<NodeAttributes, EdgeAttributes>({ type: "undirected", multi: false, allowSelfLoops: false });
  /** The renderer. */
  readonly sigma: Sigma<NodeAttributes, EdgeAttributes>;
  private readonly container: HTMLElement;
  private readonly options: GraphViewOptions;
  private readonly random: () => number;
  private theme: Theme;
  private hovered: string | null = null;
  private layout: FA2Layout | null = null;
  private layoutTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly resizeObserver: ResizeObserver | null;
  /** What the renderer watches while the graph changes in bulk: always empty. */
  private readonly detached = new Graph<NodeAttributes, EdgeAttributes>({ type: "undirected", multi: false, allowSelfLoops: false });

  constructor(container: HTMLElement, options: GraphViewOptions) {
    this.container = container;
    this.options = options;
    this.random = options.random ?? Math.random;
    this.theme = readTheme(container);
    const view = this;
    // Hover only changes what is drawn: the hovered dot's neighbours and lines are marked
    // highlighted and the styles read those marks.
    this.sigma = new Sigma(this.graph, container, {
      settings: {
        // The view may be made in a hidden tab; it takes its size when it shows.
        allowInvalidContainer: true,
        // Sizes are screen pixels, whatever the extent of the layout.
        itemSizesReference: "screen",
        labelRenderedSizeThreshold: 7,
        labelDensity: 0.6,
        hideEdgesOnMove: false,
      },
      styles: {
        nodes: {
          x: { attribute: "x" },
          y: { attribute: "y" },
          size: { attribute: "size" },
          label: { attribute: "label" },
          color: (a, s, g) => {
            if (g.hasHovered) return s.isHovered || s.isHighlighted ? a.color : view.theme.dimmed;
            return a.focus ? view.theme.focus : a.color;
          },
          labelColor: () => view.theme.label,
          labelVisibility: (a, s, g) => {
            if (g.hasHovered) return s.isHovered || s.isHighlighted ? "visible" : "hidden";
            return a.focus ? "visible" : "auto";
          },
          depth: (a, s, g) => ((g.hasHovered ? s.isHovered || s.isHighlighted : a.focus) ? "topNodes" : "nodes"),
          backdropVisibility: { whenState: "isHovered", then: "visible", else: "hidden" },
          backdropColor: () => view.theme.labelBackground,
          backdropShadowColor: "rgba(0, 0, 0, 0.35)",
          backdropShadowBlur: 8,
          backdropPadding: 2,
          cursor: "pointer",
        },
        edges: {
          size: { attribute: "size" },
          color: (_a, s) => (s.isHighlighted ? view.theme.focus : view.theme.edge),
          visibility: (_a, s, g) => (g.hasHovered && !s.isHighlighted ? "hidden" : "visible"),
          depth: (_a, s) => (s.isHighlighted ? "topEdges" : "edges"),
        },
      },
    });
    this.sigma.on("enterNode", ({ node }) => this.hover(node));
    this.sigma.on("leaveNode", () => this.hover(null));
    this.sigma.on("clickNode", ({ node, event }) => {
      const original = event.original as MouseEvent;
      const attributes = this.graph.getNodeAttributes(node);
      this.options.onOpen({ id: node, label: attributes.label, kind: attributes.kind }, original.ctrlKey || original.metaKey);
    });
    this.resizeObserver = typeof ResizeObserver === "function" ? new ResizeObserver(() => this.sigma.resize().scheduleRender()) : null;
    this.resizeObserver?.observe(container);
  }

  private hover(node: string | null): void {
    const previous = this.hovered;
    if (previous !== null && this.graph.hasNode(previous)) {
      this.sigma.setNodesState(this.graph.neighbors(previous), { isHighlighted: false });
      this.sigma.setEdgesState(this.graph.edges(previous), { isHighlighted: false });
    }
    this.hovered = node !== null && this.graph.hasNode(node) ? node : null;
    if (this.hovered !== null) {
      this.sigma.setNodesState(this.graph.neighbors(this.hovered), { isHighlighted: true });
      this.sigma.setEdgesState(this.graph.edges(this.hovered), { isHighlighted: true });
    }
  }

  /**
   * Shows new data: dots already drawn keep their places; a new dot starts beside its first
   * placed neighbour, else somewhere near the middle. Colour groups colour the dots they match
   * (the first that matches wins); the focus dot stands out.
   */
  setData(data: GraphData, groups: readonly GraphGroup[], focus: string | null): void {
    this.stopLayout();
    this.theme = readTheme(this.container);
    // The hover marks are taken off while the graph changes and put back after.
    const hovered = this.hovered;
    this.hover(null);
    // The renderer indexes and restyles a dot or line on each change it is told of, then all of
    // them again on the refresh after: for a whole vault it looks away while the graph changes
    // and takes it back whole, which indexes everything once.
    this.sigma.setGraph(this.detached);
    const wanted = new Set(data.nodes.map((n) => n.id));
    for (const id of this.graph.nodes()) if (!wanted.has(id)) this.graph.dropNode(id);

    const neighbours = new Map<string, string[]>();
    for (const { source, target } of data.edges) {
      (neighbours.get(source) ?? neighbours.set(source, []).get(source)!).push(target);
      (neighbours.get(target) ?? neighbours.set(target, []).get(target)!).push(source);
    }
    const spread = Math.sqrt(data.nodes.length + 1) * 10;
    let added = false;
    for (const node of data.nodes) {
      const color = groups.find((g) => g.matcher(node))?.color ?? this.theme[node.kind];
      const looks = {
        label: node.label,
        kind: node.kind,
        color,
        size: nodeSize(neighbours.get(node.id)?.length ?? 0),
        focus: node.id === focus,
      };
      if (this.graph.hasNode(node.id)) {
        this.graph.mergeNodeAttributes(node.id, looks);
        continue;
      }
      added = true;
      const placed = neighbours.get(node.id)?.find((n) => this.graph.hasNode(n));
      const at = placed
        ? { x: this.graph.getNodeAttribute(placed, "x") + (this.random() * 2 - 1) * NEAR, y: this.graph.getNodeAttribute(placed, "y") + (this.random() * 2 - 1) * NEAR }
        : { x: (this.random() - 0.5) * spread, y: (this.random() - 0.5) * spread };
      this.graph.addNode(node.id, { ...at, ...looks });
    }
    this.graph.clearEdges();
    for (const { source, target } of data.edges) this.graph.mergeEdge(source, target, { size: EDGE_WIDTH });
    this.sigma.setGraph(this.graph);
    if (hovered !== null) this.hover(hovered);
    if (added || this.graph.size > 0) this.startLayout();
  }

  private startLayout(): void {
    const order = this.graph.order;
    if (order === 0) return;
    const settings = {
      ...forceAtlas2.inferSettings(this.graph),
      barnesHutOptimize: order > BARNES_HUT_ABOVE,
      gravity: 1,
      slowDown: 5,
    };
    this.layout = new FA2Layout(this.graph, { settings });
    this.layout.start();
    // Stops after a few seconds, to save power; positions stay where the layout left them.
    this.layoutTimer = setTimeout(() => this.stopLayout(), layoutSeconds(order) * 1000);
  }

  private stopLayout(): void {
    clearTimeout(this.layoutTimer);
    this.layoutTimer = undefined;
    this.layout?.kill();
    this.layout = null;
  }

  /** Whether the layout is still running. */
  get laying(): boolean {
    return this.layout?.isRunning() ?? false;
  }

  destroy(): void {
    this.stopLayout();
    this.resizeObserver?.disconnect();
    this.sigma.kill();
  }
}
