// The drawing: a WebGL graph renderer over a graph model whose dots keep their places across
// updates, with a force-directed layout that runs in a background worker for a few seconds after
// each change and then stops.
import forceAtlas2 from "graphology-layout-forceatlas2";
import FA2Layout from "graphology-layout-forceatlas2/worker";
import type Graph from "graphology";
import Sigma from "sigma";
import { DrawnGraph, emptyDrawing, type EdgeAttributes, type NodeAttributes } from "./drawn";
import type { GraphData, GraphNode } from "./model";
import type { Matcher } from "./matcher";

export interface GraphGroup {
  color: string;
  matcher: Matcher;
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

/** Seconds the layout runs after an update: longer for larger graphs, never long. */
export function layoutSeconds(nodes: number): number {
  return Math.min(8, Math.max(2, nodes / 600));
}

const BARNES_HUT_ABOVE = 500;

export interface GraphViewOptions {
  /** A click on a dot; `newPane` when Ctrl or Command was held. */
  onOpen: (node: GraphNode, newPane: boolean) => void;
  /** Random numbers in [0, 1) for new dots' places. */
  random?: () => number;
}

/** Dots in the graph drawn ahead: enough that every program and the label code run. */
const WARM_UP_NODES = 300;

/**
 * Characters of most note names. Their glyphs are drawn into the renderer's label atlas ahead, so
 * a graph opened later only draws the glyphs of unusual names.
 */
const COMMON_CHARACTERS = [
  "abcdefghijklmnopqrstuvwxyz",
  "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
  "0123456789",
  " -_.,;:!?'\"()[]&+#@%/=",
];

/**
 * A graph shaped like a vault's: notes linked to a few near ones and to a hub, so dots of every
 * size, lines and labels are all drawn, with names that hold the common characters.
 */
function warmUpGraph(): GraphData {
  const nodes: GraphNode[] = [];
  const edges: GraphData["edges"] = [];
  for (let i = 0; i < WARM_UP_NODES; i++) {
    const label = i < COMMON_CHARACTERS.length ? COMMON_CHARACTERS[i]! : `Note ${i}`;
    nodes.push({ id: String(i), label, kind: "note" });
    for (const step of [1, 7]) edges.push({ source: String(i), target: String((i + step) % WARM_UP_NODES) });
    if (i % 10 !== 0) edges.push({ source: String(i), target: String(i - (i % 10)) });
  }
  return { nodes, edges };
}

/**
 * The renderer with the graph it draws and its own stage, which it fills. Making one costs a WebGL
 * context, the shader programs and a label atlas of glyphs, so a view hands its renderer back when
 * it goes and the next view takes it, emptied and with its camera back where a new one starts.
 */
class Renderer {
  /** The colours the styles read: the theme of the view drawing with the renderer. */
  theme: Theme;
  readonly stage = document.createElement("div");
  /** The graph the renderer draws: the renderer keeps it for its life, so views draw into it. */
  readonly graph = emptyDrawing();
  readonly sigma: Sigma<NodeAttributes, EdgeAttributes>;

  private constructor(theme: Theme) {
    this.theme = theme;
    this.stage.style.cssText = "position: absolute; inset: 0";
    const renderer = this;
    // Hover only changes what is drawn: the hovered dot's neighbours and lines are marked
    // highlighted and the styles read those marks.
    // Made over a graph that stays empty: on every full refresh the renderer groups the lines that
    // share both ends (to curve a multigraph's lines apart) over the graph it was made with,
    // whichever it shows. Ours never has two lines between one pair, so every line keeps the
    // defaults that grouping would give it, and a pass over every line is saved. Lines are only
    // ever added while the renderer looks away (see `draw`), never one at a time as it watches.
    this.sigma = new Sigma(emptyDrawing(), this.stage, {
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
            if (g.hasHovered) return s.isHovered || s.isHighlighted ? a.color : renderer.theme.dimmed;
            return a.focus ? renderer.theme.focus : a.color;
          },
          labelColor: () => renderer.theme.label,
          labelVisibility: (a, s, g) => {
            if (g.hasHovered) return s.isHovered || s.isHighlighted ? "visible" : "hidden";
            return a.focus ? "visible" : "auto";
          },
          depth: (a, s, g) => ((g.hasHovered ? s.isHovered || s.isHighlighted : a.focus) ? "topNodes" : "nodes"),
          backdropVisibility: { whenState: "isHovered", then: "visible", else: "hidden" },
          backdropColor: () => renderer.theme.labelBackground,
          backdropShadowColor: "rgba(0, 0, 0, 0.35)",
          backdropShadowBlur: 8,
          backdropPadding: 2,
          cursor: "pointer",
        },
        edges: {
          size: { attribute: "size" },
          color: (_a, s) => (s.isHighlighted ? renderer.theme.focus : renderer.theme.edge),
          visibility: (_a, s, g) => (g.hasHovered && !s.isHighlighted ? "hidden" : "visible"),
          depth: (_a, s) => (s.isHighlighted ? "topEdges" : "edges"),
        },
      },
    });
  }

  /** A renderer drawing in `container` with `theme`: the one handed back last, else a new one. */
  static take(container: HTMLElement, theme: Theme): Renderer {
    const renderer = handedBack ?? new Renderer(theme);
    handedBack = null;
    renderer.theme = theme;
    container.append(renderer.stage);
    renderer.sigma.resize();
    return renderer;
  }

  /**
   * Leaves the stage it was drawing on. Kept for the next view when none is kept yet, and then as
   * a new one is: nothing drawn, nothing listening, no dot marked, the camera where it starts.
   */
  handBack(empty: Graph<NodeAttributes, EdgeAttributes>): void {
    this.stage.remove();
    if (handedBack !== null) {
      this.sigma.kill();
      return;
    }
    this.sigma.removeAllListeners();
    // Looking at an empty graph drops every dot's and line's marks, but the renderer would still
    // think a dot is under the pointer (and dim every dot of the next graph) unless told first.
    this.sigma.setNodesState(this.graph.nodes(), { isHovered: false, isHighlighted: false });
    // Emptied while the renderer watches it, which the renderer takes in one step, dropping the
    // marks of every dot and line at once rather than asking after each.
    this.graph.clear();
    this.sigma.setGraph(empty);
    const camera = this.sigma.getCamera();
    // A zoom still gliding would move the camera on after it is put back.
    camera.cancelAnimation();
    camera.setState({ x: 0.5, y: 0.5, ratio: 1, angle: 0 });
    handedBack = this;
  }
}

/** The renderer the last view handed back, ready for the next. */
let handedBack: Renderer | null = null;

/** Whether this page made its renderer ahead already. */
let preloaded = false;

export class GraphView {
  private readonly drawn: DrawnGraph;
  private readonly renderer: Renderer;
  private readonly container: HTMLElement;
  private readonly options: GraphViewOptions;
  /** The key of the dot under the pointer. */
  private hovered: string | null = null;
  private layout: FA2Layout | null = null;
  private layoutTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly resizeObserver: ResizeObserver | null;
  /** What the renderer watches while the graph changes in bulk: always empty. */
  private readonly detached = emptyDrawing();

  constructor(container: HTMLElement, options: GraphViewOptions) {
    this.container = container;
    this.options = options;
    this.renderer = Renderer.take(container, readTheme(container));
    this.drawn = new DrawnGraph(options.random ?? Math.random, this.renderer.graph);
    this.sigma.on("enterNode", ({ node }) => this.hover(node));
    this.sigma.on("leaveNode", () => this.hover(null));
    this.sigma.on("clickNode", ({ node, event }) => {
      const original = event.original as MouseEvent;
      const attributes = this.graph.getNodeAttributes(node);
      this.options.onOpen({ id: attributes.id, label: attributes.label, kind: attributes.kind }, original.ctrlKey || original.metaKey);
    });
    this.resizeObserver = typeof ResizeObserver === "function" ? new ResizeObserver(() => this.sigma.resize().scheduleRender()) : null;
    this.resizeObserver?.observe(container);
  }

  /** The renderer. */
  get sigma(): Sigma<NodeAttributes, EdgeAttributes> {
    return this.renderer.sigma;
  }

  /** The drawn graph: dots (keyed by `keyOf`) with their places, sizes and colours. */
  get graph() {
    return this.drawn.graph;
  }

  /** The key of the dot drawn for a node id. */
  keyOf(id: string): string | undefined {
    return this.drawn.keyOf(id);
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
    if (this.draw(data, groups, focus) || this.graph.size > 0) this.startLayout();
  }

  /** Brings the drawing up to date and draws it; says whether a dot was added. */
  private draw(data: GraphData, groups: readonly GraphGroup[], focus: string | null): boolean {
    const theme = readTheme(this.container);
    this.renderer.theme = theme;
    // The hover marks are taken off while the graph changes and put back after.
    const hovered = this.hovered;
    this.hover(null);
    // The renderer indexes and restyles a dot or line on each change it is told of, then all of
    // them again on the refresh after: for a whole vault it looks away while the graph changes
    // and takes it back whole, which indexes everything once.
    this.sigma.setGraph(this.detached);
    const added = this.drawn.update(data, (node) => groups.find((g) => g.matcher(node))?.color ?? theme[node.kind], focus);
    this.sigma.setGraph(this.graph);
    if (hovered !== null) this.hover(hovered);
    return added;
  }

  /**
   * Makes the renderer out of sight, once per page, and keeps it for the first graph a person
   * opens: it draws a made-up graph of a few hundred labelled dots first, so the shader programs
   * are compiled, the glyphs of common names are in its label atlas and the script engine has run
   * the renderer's code (together several hundred milliseconds on a software renderer). For when
   * the workspace opens; does nothing where there is no WebGL.
   */
  static preload(): void {
    if (preloaded || typeof WebGL2RenderingContext === "undefined") return;
    preloaded = true;
    const box = document.createElement("div");
    box.setAttribute("aria-hidden", "true");
    box.style.cssText = "position: fixed; left: -10000px; top: 0; width: 64px; height: 64px; visibility: hidden; pointer-events: none";
    document.body.append(box);
    let view: GraphView | null = null;
    try {
      view = new GraphView(box, { onOpen: () => {} });
      view.draw(warmUpGraph(), [], "0");
    } catch {
      // Only a head start: the real drawing reports what fails.
    } finally {
      view?.destroy();
      box.remove();
    }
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
    this.renderer.handBack(this.detached);
  }
}
