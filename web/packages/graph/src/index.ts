// The graph view: which notes and links a vault's link graph yields, the search syntax applied to
// graph nodes, and the WebGL drawing with its layout in a background worker.
export { EMPTY_GRAPH, buildGraphData, type GraphOptions } from "./data";
export type { GraphData, GraphEdge, GraphNode, GraphNodeKind } from "./model";
export { makeMatcher, type Matcher } from "./matcher";
export {
  DEFAULT_GRAPH_SETTINGS, GROUP_PALETTE, MAX_DEPTH, MIN_DEPTH, graphSettingsKey, nextGroupColor, readGraphSettings,
  type GraphGroupSetting, type GraphMode, type GraphSettings,
} from "./settings";
export { nodeSize } from "./drawn";
export { GraphView, layoutSeconds, readTheme, type GraphGroup, type GraphViewOptions, type Theme } from "./view";
export {
  GraphPanel, type GraphMessageKey, type GraphPanelProps, type GraphPlural, type GraphTranslate, type SettingsStorage,
} from "./GraphPanel";
