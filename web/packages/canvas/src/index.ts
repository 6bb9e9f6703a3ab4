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
export { BoardController, FILE_CARD, GROUP_CARD, LINK_CARD, TEXT_CARD, type BoardOptions, type BoardSnapshot, type NewCard } from "./board";
export {
  FILE_DROP_EVENT, PATH_DRAG_TYPE,
  type CanvasHost, type CanvasMessageKey, type CanvasTranslate, type FileDropDetail,
} from "./host";
export { CanvasBoard, type CanvasBoardProps } from "./Board";
export { MarkdownLite, cardFileText } from "./MarkdownLite";
