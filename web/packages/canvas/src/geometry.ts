// The arithmetic that drawing and interaction share: sides and curves of arrows, groups and
// bounds, the viewport with its zoom and pinch, double taps, and keeping a card above an
// on-screen keyboard.
import type { CanvasEdge, Point, Side, Tap, Viewport } from "./document";

export const MIN_ZOOM = 0.1;
export const MAX_ZOOM = 3;
/** The view of a new board, and of one with nothing to fit. */
export const HOME_VIEW: Readonly<Viewport> = { x: 80, y: 80, zoom: 1 };

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

export function centre(box: Box): Point {
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** The middle of one side of the box. */
export function sidePoint(box: Box, side: Side): Point {
  switch (side) {
    case "top":
      return { x: box.x + box.width / 2, y: box.y };
    case "right":
      return { x: box.x + box.width, y: box.y + box.height / 2 };
    case "bottom":
      return { x: box.x + box.width / 2, y: box.y + box.height };
    case "left":
      return { x: box.x, y: box.y + box.height / 2 };
  }
}

/** The side of the box that faces the point; ties go to top or bottom. */
export function facingSide(box: Box, point: Point): Side {
  const c = centre(box);
  const dx = (point.x - c.x) / box.width;
  const dy = (point.y - c.y) / box.height;
  if (Math.abs(dx) > Math.abs(dy)) return dx > 0 ? "right" : "left";
  return dy > 0 ? "bottom" : "top";
}

const OUTWARD: Record<Side, Point> = {
  top: { x: 0, y: -1 },
  right: { x: 1, y: 0 },
  bottom: { x: 0, y: 1 },
  left: { x: -1, y: 0 },
};

export interface EdgeCurve {
  /** SVG path data: one cubic Bézier segment. */
  path: string;
  /** The curve at one half, where the label sits. */
  middle: Point;
  end: Point;
}

/**
 * The curve from one side of `from` to one side of `to`: a side the arrow names, else the side
 * facing the other card; the control points leave each side straight outward.
 */
export function edgePath(from: Box, to: Box, edge: Pick<CanvasEdge, "fromSide" | "toSide">): EdgeCurve {
  const startSide = edge.fromSide ?? facingSide(from, centre(to));
  const endSide = edge.toSide ?? facingSide(to, centre(from));
  const a = sidePoint(from, startSide);
  const b = sidePoint(to, endSide);
  const reach = Math.max(40, Math.hypot(b.x - a.x, b.y - a.y) / 3);
  const c1 = { x: a.x + OUTWARD[startSide].x * reach, y: a.y + OUTWARD[startSide].y * reach };
  const c2 = { x: b.x + OUTWARD[endSide].x * reach, y: b.y + OUTWARD[endSide].y * reach };
  return {
    path: `M ${a.x} ${a.y} C ${c1.x} ${c1.y}, ${c2.x} ${c2.y}, ${b.x} ${b.y}`,
    middle: { x: (a.x + 3 * c1.x + 3 * c2.x + b.x) / 8, y: (a.y + 3 * c1.y + 3 * c2.y + b.y) / 8 },
    end: b,
  };
}

function contains(outer: Box, inner: Box): boolean {
  return (
    inner.x >= outer.x &&
    inner.y >= outer.y &&
    inner.x + inner.width <= outer.x + outer.width &&
    inner.y + inner.height <= outer.y + outer.height
  );
}

/** The other cards whose box lies wholly inside the group's. */
export function insideGroup<T extends Box & { id: string }>(group: T, nodes: readonly T[]): T[] {
  return nodes.filter((n) => n.id !== group.id && contains(group, n));
}

/** The box around the cards; none for no cards. */
export function bounds(nodes: readonly Box[]): Box | null {
  if (nodes.length === 0) return null;
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const n of nodes) {
    left = Math.min(left, n.x);
    top = Math.min(top, n.y);
    right = Math.max(right, n.x + n.width);
    bottom = Math.max(bottom, n.y + n.height);
  }
  return { x: left, y: top, width: right - left, height: bottom - top };
}

export function clampZoom(zoom: number): number {
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
}

/** The view at a new zoom that keeps the world point under the board point `p` in place. */
export function zoomAt(view: Viewport, p: Point, zoom: number): Viewport {
  const z = clampZoom(zoom);
  return {
    x: p.x - ((p.x - view.x) / view.zoom) * z,
    y: p.y - ((p.y - view.y) / view.zoom) * z,
    zoom: z,
  };
}

const middleOf = (a: Point, b: Point): Point => ({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 });
const spread = (a: Point, b: Point) => Math.hypot(b.x - a.x, b.y - a.y);

/**
 * The view during a two-finger pinch: zoomed by how far the fingers spread since `start` (the
 * view when the second finger went down), with the world point that was under their middle kept
 * under their middle now.
 */
export function pinchView(start: Viewport, from: readonly [Point, Point], to: readonly [Point, Point]): Viewport {
  const zoom = clampZoom((start.zoom * spread(to[0], to[1])) / Math.max(1, spread(from[0], from[1])));
  const m0 = middleOf(from[0], from[1]);
  const m1 = middleOf(to[0], to[1]);
  const world = { x: (m0.x - start.x) / start.zoom, y: (m0.y - start.y) / start.zoom };
  return { x: m1.x - world.x * zoom, y: m1.y - world.y * zoom, zoom };
}

export interface TapLimits {
  ms: number;
  px: number;
}

export const DOUBLE_TAP: Readonly<TapLimits> = { ms: 350, px: 30 };

/** Whether `next` completes a double tap: the same target, soon enough and near enough. */
export function isDoubleTap(previous: Tap | null, next: Tap, limits: TapLimits = DOUBLE_TAP): boolean {
  return (
    previous !== null &&
    previous.target === next.target &&
    next.time - previous.time <= limits.ms &&
    Math.hypot(next.x - previous.x, next.y - previous.y) <= limits.px
  );
}

/**
 * The vertical shift that brings a card (its top and height on the board) into sight on a board
 * of the given height, `margin` pixels from either edge; 0 when it shows already or cannot.
 */
export function revealShift(boardHeight: number, top: number, height: number, margin = 16): number {
  const room = boardHeight - 2 * margin;
  if (room <= 0) return 0;
  const shown = Math.min(height, room);
  if (top < margin) return margin - top;
  if (top + shown > boardHeight - margin) return boardHeight - margin - shown - top;
  return 0;
}

const FIT_MARGIN = 80;

/** The view that shows every card, centred, never zoomed in past 1. */
export function fitView(nodes: readonly Box[], boardWidth: number, boardHeight: number): Viewport {
  const box = bounds(nodes);
  if (box === null || !(boardWidth > 0)) return { ...HOME_VIEW };
  const zoom = clampZoom(
    Math.min((boardWidth - FIT_MARGIN) / box.width, (boardHeight - FIT_MARGIN) / box.height, 1),
  );
  return {
    x: (boardWidth - box.width * zoom) / 2 - box.x * zoom,
    y: (boardHeight - box.height * zoom) / 2 - box.y * zoom,
    zoom,
  };
}
