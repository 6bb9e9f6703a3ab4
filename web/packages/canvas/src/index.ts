// Canvases: JSON Canvas 1.0 documents and the board that edits them. The board knows nothing of
// vaults: whatever it needs of files comes through its `CanvasHost`.
export {
  NODE_TYPES, SIDES, cssColor, emptyCanvasText, isCanvas, newId, parseCanvas, presetColors, serializeCanvas, textOf,
  type CanvasDoc, type CanvasEdge, type CanvasNode, type EndMark, type NodeType, type Point, type Side, type Tap,
  type Viewport,
} from "./document";
export {
  DOUBLE_TAP, HOME_VIEW, MAX_ZOOM, MIN_ZOOM, bounds, centre, clampZoom, edgePath, facingSide, fitView, insideGroup,
  isDoubleTap, pinchView, revealShift, sidePoint, zoomAt, type Box, type EdgeCurve, type TapLimits,
} from "./geometry";
export { CanvasHistory, HISTORY_LIMIT, applyChange } from "./history";
export { BoardDocument, type BoardState } from "./model";
