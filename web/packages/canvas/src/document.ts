// Canvas files: JSON Canvas 1.0 read with repair, written back with every field it did not
// understand kept where it was, new ids and the colours cards and arrows are drawn in.
import { isCanvas, isRecord } from "@korvel/core";

export { isCanvas };

export type NodeType = "text" | "file" | "link" | "group";
export type Side = "top" | "right" | "bottom" | "left";
export type EndMark = "none" | "arrow";

export const NODE_TYPES: readonly NodeType[] = ["text", "file", "link", "group"];
export const SIDES: readonly Side[] = ["top", "right", "bottom", "left"];

/**
 * A card. Fields other than the id, kind and box are kept as the file holds them, so a field of
 * the wrong type (a number where text belongs) survives a save; read them through `textOf`.
 */
export interface CanvasNode {
  id: string;
  type: NodeType;
  x: number;
  y: number;
  width: number;
  height: number;
  color?: unknown;
  text?: unknown;
  file?: unknown;
  subpath?: unknown;
  url?: unknown;
  label?: unknown;
  [field: string]: unknown;
}

/** An arrow between two cards. */
export interface CanvasEdge {
  id: string;
  fromNode: string;
  toNode: string;
  fromSide?: Side;
  toSide?: Side;
  fromEnd?: unknown;
  toEnd?: unknown;
  color?: unknown;
  label?: unknown;
  [field: string]: unknown;
}

export interface CanvasDoc {
  nodes: CanvasNode[];
  edges: CanvasEdge[];
  [field: string]: unknown;
}

export interface Point {
  x: number;
  y: number;
}

/** The screen offset of the world's origin, in board pixels, and the zoom. */
export interface Viewport {
  x: number;
  y: number;
  zoom: number;
}

/** A finger press: where, when (milliseconds) and on what (a card's id, an arrow's id or "board"). */
export interface Tap {
  x: number;
  y: number;
  time: number;
  target: string;
}

export const presetColors: Readonly<Record<string, string>> = {
  "1": "#e93147",
  "2": "#ec7500",
  "3": "#e0ac00",
  "4": "#08b94e",
  "5": "#00bfbc",
  "6": "#a882ff",
};

const DEFAULT_WIDTH = 250;
const DEFAULT_HEIGHT = 60;
const MIN_SIZE = 20;

/** A field's value when it is text; anything else reads as absent. */
export function textOf(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

function finite(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

/** 16 lower-case hex digits from 8 random bytes. */
export function newId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(8));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/** An id that is not in `taken`, which then holds it. */
function uniqueId(id: string, taken: Set<string>): string {
  let out = id;
  while (taken.has(out)) out = newId();
  taken.add(out);
  return out;
}

/**
 * Reads a canvas file. Blank text is an empty canvas; text that is not JSON, or JSON whose top
 * level is not an object, raises. Entries that cannot be drawn are dropped; an id that a card or
 * arrow earlier in the file already holds is replaced, so that selecting, moving or deleting one
 * never touches another. Arrows keep pointing at the first card of a repeated id.
 */
export function parseCanvas(text: string): CanvasDoc {
  if (text.trim() === "") return { nodes: [], edges: [] };
  const top: unknown = JSON.parse(text);
  if (!isRecord(top)) throw new Error("not a canvas");
  const taken = new Set<string>();
  const nodes: CanvasNode[] = [];
  for (const entry of Array.isArray(top.nodes) ? top.nodes : []) {
    if (!isRecord(entry) || typeof entry.id !== "string") continue;
    if (!NODE_TYPES.includes(entry.type as NodeType)) continue;
    const node = {
      ...entry,
      x: finite(entry.x) ?? 0,
      y: finite(entry.y) ?? 0,
      width: Math.max(MIN_SIZE, finite(entry.width) ?? DEFAULT_WIDTH),
      height: Math.max(MIN_SIZE, finite(entry.height) ?? DEFAULT_HEIGHT),
    } as CanvasNode;
    if (taken.has(node.id)) node.id = uniqueId(node.id, taken);
    else taken.add(node.id);
    nodes.push(node);
  }
  const kept = new Set(nodes.map((n) => n.id));
  const edges: CanvasEdge[] = [];
  for (const entry of Array.isArray(top.edges) ? top.edges : []) {
    if (!isRecord(entry)) continue;
    const { id, fromNode, toNode } = entry;
    if (typeof id !== "string" || typeof fromNode !== "string" || typeof toNode !== "string") continue;
    if (!kept.has(fromNode) || !kept.has(toNode)) continue;
    const edge = { ...entry } as CanvasEdge;
    if (!SIDES.includes(edge.fromSide as Side)) delete edge.fromSide;
    if (!SIDES.includes(edge.toSide as Side)) delete edge.toSide;
    edge.id = uniqueId(id, taken);
    edges.push(edge);
  }
  return { ...top, nodes, edges };
}

/** The file text: whole-number boxes, one tab per level, fields in the document's order. */
export function serializeCanvas(doc: CanvasDoc): string {
  const nodes = doc.nodes.map((n) => ({
    ...n,
    x: Math.round(n.x),
    y: Math.round(n.y),
    width: Math.round(n.width),
    height: Math.round(n.height),
  }));
  return JSON.stringify({ ...doc, nodes }, null, "\t");
}

/** What a new canvas file holds. */
export const emptyCanvasText = serializeCanvas({ nodes: [], edges: [] });

const HEX_COLOR = /^#[0-9a-f]{3,8}$/i;

/** The colour to draw a card or arrow in; none for no colour or one this program cannot draw. */
export function cssColor(color: unknown): string | undefined {
  if (typeof color !== "string" || color === "") return undefined;
  if (Object.hasOwn(presetColors, color)) return presetColors[color];
  return HEX_COLOR.test(color) ? color : undefined;
}
