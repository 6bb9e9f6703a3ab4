// The board's behaviour without its drawing: the view, the selection, the card being written in,
// and what every press, drag, wheel turn, key and drop does to them and to the document. The
// React board draws the snapshot and hands its events here.
import type { CanvasDoc, CanvasEdge, CanvasNode, NodeType, Point, Side, Tap, Viewport } from "./document";
import { newId } from "./document";
import {
  HOME_VIEW, bounds, facingSide, fitView, insideGroup, isDoubleTap, pinchView, revealShift, sidePoint, zoomAt,
} from "./geometry";
import { FILE_DROP_EVENT, PATH_DRAG_TYPE, type CanvasHost, type FileDropDetail } from "./host";
import { BoardDocument } from "./model";

export interface BoardSnapshot {
  /** The document shown; null when the file cannot be read. */
  doc: CanvasDoc | null;
  canUndo: boolean;
  canRedo: boolean;
  view: Viewport;
  /** Ids of selected cards and arrows. */
  selection: ReadonlySet<string>;
  /** The card, group label or arrow label being written in. */
  editing: string | null;
  /** The line of a connection being dragged, in world units. */
  connecting: { from: Point; to: Point } | null;
  panning: boolean;
}

type Drag =
  | { kind: "pan"; pointer: number; start: Point; view: Viewport }
  | { kind: "move"; pointer: number; start: Point; origin: Map<string, Point>; moved: boolean; finger: boolean }
  | { kind: "resize"; pointer: number; id: string; start: Point; width: number; height: number }
  | { kind: "connect"; pointer: number; from: string; side: Side }
  | { kind: "pinch"; pointers: [number, number]; from: [Point, Point]; view: Viewport };

/** A card to add: its kind, size and fields; the board gives it an id and a place. */
export interface NewCard {
  type: NodeType;
  width: number;
  height: number;
  [field: string]: unknown;
}

export const TEXT_CARD = { width: 250, height: 60 } as const;
export const FILE_CARD = { width: 400, height: 300 } as const;
export const LINK_CARD = { width: 400, height: 120 } as const;
export const GROUP_CARD = { width: 500, height: 400 } as const;
const GROUP_PAD = { side: 40, top: 60, bottom: 40 } as const;
const MIN_CARD = { width: 60, height: 40 } as const;
const LONG_PRESS_MS = 500;
/** A finger has set off after this many screen pixels; a mouse after this many world units. */
const FINGER_SLOP = 8;
const MOUSE_SLOP = 2;
const ZOOM_STEP = 1.25;
const WHEEL_ZOOM = 300;
/** The board size assumed while the real one is unknown. */
const ASSUMED = { width: 600, height: 400 } as const;

const FIELD = "input, textarea";
const CONTROL = "button, a, input, textarea, select, label, [role=toolbar], [data-canvas-control]";

/** What the board reads of a pointer, mouse, key or drag event; DOM and React events both fit. */
interface PointerLike {
  pointerId: number;
  pointerType: string;
  clientX: number;
  clientY: number;
  button: number;
  shiftKey: boolean;
  target: EventTarget | null;
  preventDefault(): void;
}

interface MouseLike {
  clientX: number;
  clientY: number;
}

interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  target: EventTarget | null;
  preventDefault(): void;
}

interface DragLike {
  clientX: number;
  clientY: number;
  dataTransfer: DataTransfer | null;
  preventDefault(): void;
}

export interface BoardOptions {
  /** Coarse primary pointer: larger handles, undo and redo buttons, the touch hint. */
  touch: boolean;
  now?: () => number;
}

export class BoardController {
  readonly document: BoardDocument;
  readonly touch: boolean;
  private readonly host: CanvasHost;
  private readonly now: () => number;
  private snapshot: BoardSnapshot;
  private readonly listeners = new Set<() => void>();
  private element: HTMLElement | null = null;
  private size = { width: 0, height: 0 };
  /** No more automatic fitting once a person pressed or turned the wheel. */
  private touched = false;
  /** Whether resizes fit again: decided when the board first has a document. */
  private autoFit: boolean | null = null;
  private drag: Drag | null = null;
  private readonly pointers = new Map<number, { point: Point; finger: boolean }>();
  private lastTap: Tap | null = null;
  private lastPressFinger = false;
  private longPress: ReturnType<typeof setTimeout> | undefined;
  /** Writing began with a finger: keep the card above an on-screen keyboard. */
  private revealing = false;

  constructor(host: CanvasHost, options: BoardOptions) {
    this.host = host;
    this.touch = options.touch;
    this.now = options.now ?? (() => performance.now());
    this.document = new BoardDocument(host.text(), (text) => host.write(text));
    this.snapshot = {
      ...this.document.get(),
      view: { ...HOME_VIEW },
      selection: new Set(),
      editing: null,
      connecting: null,
      panning: false,
    };
    this.document.subscribe(() => this.documentChanged());
    this.firstDocument();
  }

  // ---- state ----

  get = (): BoardSnapshot => this.snapshot;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private update(patch: Partial<BoardSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  private get doc(): CanvasDoc | null {
    return this.snapshot.doc;
  }

  private documentChanged(): void {
    const state = this.document.get();
    const ids = new Set<string>();
    for (const n of state.doc?.nodes ?? []) ids.add(n.id);
    for (const e of state.doc?.edges ?? []) ids.add(e.id);
    const { selection, editing } = this.snapshot;
    const kept = [...selection].filter((id) => ids.has(id));
    this.update({
      ...state,
      selection: kept.length === selection.size ? selection : new Set(kept),
      editing: editing !== null && ids.has(editing) ? editing : null,
    });
    this.firstDocument();
  }

  /** The first document the board has is fitted once when it holds cards, and again on resizes. */
  private firstDocument(): void {
    const doc = this.doc;
    if (this.autoFit !== null || !doc) return;
    this.autoFit = doc.nodes.length > 0;
    if (this.autoFit) this.fit();
  }

  // ---- the board element ----

  /** Starts listening to the board element, its size and the file; gives the function that stops. */
  attach(element: HTMLElement): () => void {
    this.element = element;
    const stops: (() => void)[] = [this.host.onText((text) => this.document.receive(text))];
    const wheel = (event: WheelEvent) => this.wheel(event);
    element.addEventListener("wheel", wheel, { passive: false });
    stops.push(() => element.removeEventListener("wheel", wheel));
    const drop = (event: Event) => {
      const detail = (event as CustomEvent<FileDropDetail>).detail;
      if (detail && typeof detail.path === "string") this.dropFile(detail.path, detail.x, detail.y);
    };
    element.addEventListener(FILE_DROP_EVENT, drop);
    stops.push(() => element.removeEventListener(FILE_DROP_EVENT, drop));
    if (typeof ResizeObserver === "function") {
      const observer = new ResizeObserver(() => this.resized(element.clientWidth, element.clientHeight));
      observer.observe(element);
      stops.push(() => observer.disconnect());
    }
    this.resized(element.clientWidth, element.clientHeight);
    return () => {
      for (const stop of stops) stop();
      clearTimeout(this.longPress);
      this.element = null;
    };
  }

  private resized(width: number, height: number): void {
    if (width === this.size.width && height === this.size.height) return;
    this.size = { width, height };
    if (this.autoFit && !this.touched && (this.doc?.nodes.length ?? 0) > 0) this.fit();
    if (this.revealing) this.reveal();
  }

  private boardPoint(clientX: number, clientY: number): Point {
    const rect = this.element?.getBoundingClientRect();
    return { x: clientX - (rect?.left ?? 0), y: clientY - (rect?.top ?? 0) };
  }

  private toWorld(p: Point): Point {
    const { x, y, zoom } = this.snapshot.view;
    return { x: (p.x - x) / zoom, y: (p.y - y) / zoom };
  }

  private boardSize(): { width: number; height: number } {
    return this.size.width > 0 && this.size.height > 0 ? this.size : ASSUMED;
  }

  /** The world point at the middle of the board. */
  viewCentre(): Point {
    const { width, height } = this.boardSize();
    return this.toWorld({ x: width / 2, y: height / 2 });
  }

  setView(view: Viewport): void {
    this.update({ view });
  }

  fit(): void {
    this.setView(fitView(this.doc?.nodes ?? [], this.size.width, this.size.height));
  }

  /** Zooms at the board's centre. */
  zoomBy(factor: number): void {
    const { width, height } = this.boardSize();
    const { view } = this.snapshot;
    this.setView(zoomAt(view, { x: width / 2, y: height / 2 }, view.zoom * factor));
  }

  zoomIn = () => this.zoomBy(ZOOM_STEP);
  zoomOut = () => this.zoomBy(1 / ZOOM_STEP);

  // ---- changing the document ----

  private commit(next: CanvasDoc, options?: { history?: boolean; before?: CanvasDoc }): void {
    this.document.commit(next, options);
  }

  private node(id: string): CanvasNode | undefined {
    return this.doc?.nodes.find((n) => n.id === id);
  }

  /** Adds a card centred on a world point, selects it and, for a new text card, starts writing. */
  addNode(fields: NewCard, at: Point, options: { edit?: boolean; extraEdges?: (id: string) => CanvasEdge[] } = {}): string | null {
    const doc = this.doc;
    if (!doc) return null;
    const { type, width, height, ...rest } = fields;
    // Fields in the order other writers of the format use: id, kind, box, then the rest.
    const card = { id: newId(), type, x: at.x - width / 2, y: at.y - height / 2, width, height, ...rest } as CanvasNode;
    const nodes = card.type === "group" ? [card, ...doc.nodes] : [...doc.nodes, card];
    const edges = options.extraEdges ? [...doc.edges, ...options.extraEdges(card.id)] : doc.edges;
    this.commit({ ...doc, nodes, edges });
    this.update({ selection: new Set([card.id]), editing: options.edit ? card.id : null });
    return card.id;
  }

  addTextCard = (at: Point = this.viewCentre(), byFinger = false): void => {
    this.finishWriting();
    this.addNode({ type: "text", text: "", ...TEXT_CARD }, at, { edit: true });
    this.revealing = byFinger;
    if (byFinger) this.reveal();
  };

  addFileCard = (path: string, at: Point = this.viewCentre()): void => {
    this.finishWriting();
    this.addNode({ type: "file", file: path, ...FILE_CARD }, at);
  };

  addLinkCard = (url: string): void => {
    this.finishWriting();
    this.addNode({ type: "link", url, ...LINK_CARD }, this.viewCentre());
  };

  addGroup = (label: string): void => {
    this.finishWriting();
    const doc = this.doc;
    if (!doc) return;
    const chosen = doc.nodes.filter((n) => this.snapshot.selection.has(n.id));
    const box = bounds(chosen);
    if (box === null) {
      this.addNode({ type: "group", label, ...GROUP_CARD }, this.viewCentre());
      return;
    }
    const width = box.width + 2 * GROUP_PAD.side;
    const height = box.height + GROUP_PAD.top + GROUP_PAD.bottom;
    this.addNode({ type: "group", label, width, height }, {
      x: box.x - GROUP_PAD.side + width / 2,
      y: box.y - GROUP_PAD.top + height / 2,
    });
  };

  /** Removes the selected cards, and every arrow selected or touching a selected card. */
  deleteSelection = (): void => {
    const doc = this.doc;
    const { selection } = this.snapshot;
    if (!doc || selection.size === 0) return;
    this.commit({
      ...doc,
      nodes: doc.nodes.filter((n) => !selection.has(n.id)),
      edges: doc.edges.filter((e) => !selection.has(e.id) && !selection.has(e.fromNode) && !selection.has(e.toNode)),
    });
    this.update({ selection: new Set() });
  };

  /** Colours every selected card and arrow; no colour takes the colour away. */
  setColor = (color: string | null): void => {
    const doc = this.doc;
    const { selection } = this.snapshot;
    if (!doc || selection.size === 0) return;
    const paint = <T extends { id: string; color?: unknown }>(item: T): T => {
      if (!selection.has(item.id)) return item;
      const { color: _old, ...rest } = item;
      return (color === null ? rest : { ...rest, color }) as T;
    };
    this.commit({ ...doc, nodes: doc.nodes.map(paint), edges: doc.edges.map(paint) });
  };

  /** Merges changed fields into a card and saves; `undefined` removes a field. */
  updateNode = (id: string, fields: Partial<CanvasNode>): void => {
    this.updateItem("nodes", id, fields);
  };

  updateEdge = (id: string, fields: Partial<CanvasEdge>): void => {
    this.updateItem("edges", id, fields);
  };

  private updateItem(list: "nodes" | "edges", id: string, fields: Record<string, unknown>): void {
    const doc = this.doc;
    if (!doc) return;
    let changed = false;
    const items = (doc[list] as Record<string, unknown>[]).map((item) => {
      if (item.id !== id) return item;
      const next: Record<string, unknown> = { ...item };
      for (const [key, value] of Object.entries(fields)) {
        if (next[key] === value) continue;
        changed = true;
        if (value === undefined) delete next[key];
        else next[key] = value;
      }
      return next;
    });
    if (changed) this.commit({ ...doc, [list]: items });
  }

  undo = (): void => {
    this.finishWriting();
    this.document.undo();
  };

  redo = (): void => {
    this.finishWriting();
    this.document.redo();
  };

  startOver = (): void => {
    this.document.startOver();
  };

  // ---- selection and writing ----

  select(ids: Iterable<string>): void {
    this.update({ selection: new Set(ids) });
  }

  /** Text cards and groups are written in place; a file card opens its file; a link card does nothing. */
  startWriting(id: string, byFinger = false): void {
    const node = this.node(id);
    if (node?.type === "file") {
      if (typeof node.file === "string") this.host.open(node.file);
      return;
    }
    if (node?.type === "link") return;
    this.update({ editing: id });
    this.revealing = byFinger && node !== undefined;
    if (this.revealing) this.reveal();
  }

  /** Called by the card's own field when its writing ends (after it saved). */
  endWriting = (): void => {
    this.revealing = false;
    if (this.snapshot.editing !== null) this.update({ editing: null });
  };

  /** Ends writing before another action: the field's own blur saves what was written. */
  finishWriting(): void {
    const active = this.element?.ownerDocument.activeElement;
    if (active instanceof HTMLElement && this.element?.contains(active) && active.matches(FIELD)) active.blur();
  }

  private focusBoard(): void {
    this.element?.focus({ preventScroll: true });
  }

  /** Moves the view so the card being written in shows above an on-screen keyboard. */
  private reveal(): void {
    const id = this.snapshot.editing;
    const node = id === null ? undefined : this.node(id);
    if (!node || this.size.height <= 0) return;
    const { view } = this.snapshot;
    const shift = revealShift(this.size.height, view.y + node.y * view.zoom, node.height * view.zoom);
    if (shift !== 0) this.setView({ ...view, y: view.y + shift });
  }

  // ---- pointer ----

  private fingers(): number[] {
    return [...this.pointers].filter(([, p]) => p.finger).map(([id]) => id);
  }

  private cancelLongPress(): void {
    clearTimeout(this.longPress);
    this.longPress = undefined;
  }

  /** Ends a drag without saving it: moved or resized cards go back where they were. */
  private cancelDrag(): void {
    const drag = this.drag;
    this.drag = null;
    if (drag?.kind === "move" && drag.moved && this.doc) this.document.show(this.placed(this.doc, drag.origin, { x: 0, y: 0 }));
    if (drag?.kind === "resize" && this.doc) {
      const { id, width, height } = drag;
      this.document.show({ ...this.doc, nodes: this.doc.nodes.map((n) => (n.id === id ? { ...n, width, height } : n)) });
    }
    if (this.snapshot.connecting || this.snapshot.panning) this.update({ connecting: null, panning: false });
  }

  private placed(doc: CanvasDoc, origin: Map<string, Point>, offset: Point): CanvasDoc {
    return {
      ...doc,
      nodes: doc.nodes.map((n) => {
        const o = origin.get(n.id);
        return o ? { ...n, x: o.x + offset.x, y: o.y + offset.y } : n;
      }),
    };
  }

  private capture(pointer: number): void {
    try {
      this.element?.setPointerCapture(pointer);
    } catch {
      // a pointer that is already gone cannot be captured
    }
  }

  pointerDown = (event: PointerLike): void => {
    const finger = event.pointerType === "touch";
    const point = this.boardPoint(event.clientX, event.clientY);
    this.touched = true;
    this.lastPressFinger = finger;
    this.pointers.set(event.pointerId, { point, finger });
    const fingers = this.fingers();
    if (finger && fingers.length === 2) {
      this.cancelLongPress();
      this.cancelDrag();
      this.lastTap = null;
      const [a, b] = fingers as [number, number];
      for (const id of fingers) this.capture(id);
      this.drag = { kind: "pinch", pointers: [a, b], from: [this.pointers.get(a)!.point, this.pointers.get(b)!.point], view: this.snapshot.view };
      return;
    }
    const target = event.target instanceof Element ? event.target : null;
    // Pop-overs of the toolbar live elsewhere in the page; their presses are theirs.
    if (!target || !this.element?.contains(target) || !this.doc) return;
    const handle = target.closest<HTMLElement>("[data-handle]");
    if (handle && event.button === 0) {
      const id = handle.closest<HTMLElement>("[data-node]")?.dataset.node;
      const node = id === undefined ? undefined : this.node(id);
      if (!node) return;
      if (handle.dataset.handle === "resize") {
        this.drag = { kind: "resize", pointer: event.pointerId, id: node.id, start: point, width: node.width, height: node.height };
      } else {
        const side = handle.dataset.side as Side;
        this.drag = { kind: "connect", pointer: event.pointerId, from: node.id, side };
        const from = sidePoint(node, side);
        this.update({ connecting: { from, to: from } });
      }
      this.capture(event.pointerId);
      event.preventDefault();
      return;
    }
    if (target.closest(CONTROL)) return;
    const tap = (id: string): boolean => {
      if (!finger) return false;
      const next = { ...point, time: this.now(), target: id };
      const double = isDoubleTap(this.lastTap, next);
      // A completed double tap is forgotten, so a third tap starts afresh.
      this.lastTap = double ? null : next;
      return double;
    };
    const edgeId = target.closest<Element>("[data-edge]")?.getAttribute("data-edge");
    if (edgeId) {
      this.finishWriting();
      this.focusBoard();
      this.select([edgeId]);
      if (tap(edgeId)) this.update({ editing: edgeId });
      return;
    }
    const nodeId = target.closest<HTMLElement>("[data-node]")?.dataset.node;
    const node = nodeId === undefined ? undefined : this.node(nodeId);
    if (node) {
      if (event.button !== 0 || node.id === this.snapshot.editing) return;
      this.finishWriting();
      this.focusBoard();
      if (tap(node.id)) {
        this.select([node.id]);
        this.startWriting(node.id, true);
        return;
      }
      const selection = new Set(this.snapshot.selection);
      if (event.shiftKey) {
        if (selection.has(node.id)) selection.delete(node.id);
        else selection.add(node.id);
      } else if (!selection.has(node.id)) {
        selection.clear();
        selection.add(node.id);
      }
      this.select(selection);
      const origin = new Map<string, Point>();
      for (const n of this.doc.nodes) {
        if (!selection.has(n.id)) continue;
        origin.set(n.id, { x: n.x, y: n.y });
        if (n.type === "group") for (const inner of insideGroup(n, this.doc.nodes)) origin.set(inner.id, { x: inner.x, y: inner.y });
      }
      this.drag = { kind: "move", pointer: event.pointerId, start: point, origin, moved: false, finger };
      this.capture(event.pointerId);
      if (finger) {
        this.cancelLongPress();
        this.longPress = setTimeout(() => {
          this.longPress = undefined;
          this.cancelDrag();
          this.select([node.id]);
          this.startWriting(node.id, true);
        }, LONG_PRESS_MS);
      }
      return;
    }
    if (event.button !== 0 && event.button !== 1) return;
    this.finishWriting();
    this.focusBoard();
    this.select([]);
    if (tap("board")) {
      this.addTextCard(this.toWorld(point), true);
      return;
    }
    this.drag = { kind: "pan", pointer: event.pointerId, start: point, view: this.snapshot.view };
    this.update({ panning: true });
    this.capture(event.pointerId);
    if (event.button === 1) event.preventDefault();
  };

  pointerMove = (event: PointerLike): void => {
    const known = this.pointers.get(event.pointerId);
    const point = this.boardPoint(event.clientX, event.clientY);
    if (known) known.point = point;
    const drag = this.drag;
    if (!drag || !this.doc) return;
    if (drag.kind === "pinch") {
      const a = this.pointers.get(drag.pointers[0]);
      const b = this.pointers.get(drag.pointers[1]);
      if (a && b) this.setView(pinchView(drag.view, drag.from, [a.point, b.point]));
      return;
    }
    if (drag.pointer !== event.pointerId) return;
    if (drag.kind === "connect") {
      const connecting = this.snapshot.connecting;
      if (connecting) this.update({ connecting: { from: connecting.from, to: this.toWorld(point) } });
      return;
    }
    const travel = { x: point.x - drag.start.x, y: point.y - drag.start.y };
    const zoom = this.snapshot.view.zoom;
    switch (drag.kind) {
      case "pan":
        this.setView({ ...drag.view, x: drag.view.x + travel.x, y: drag.view.y + travel.y });
        break;
      case "move": {
        const screen = Math.hypot(travel.x, travel.y);
        if (drag.finger && screen > FINGER_SLOP) this.cancelLongPress();
        const offset = { x: travel.x / zoom, y: travel.y / zoom };
        if (!drag.moved) {
          const setOff = drag.finger ? screen >= FINGER_SLOP : Math.hypot(offset.x, offset.y) >= MOUSE_SLOP;
          if (!setOff) return;
          drag.moved = true;
        }
        this.document.show(this.placed(this.doc, drag.origin, offset));
        break;
      }
      case "resize": {
        const width = Math.max(MIN_CARD.width, drag.width + travel.x / zoom);
        const height = Math.max(MIN_CARD.height, drag.height + travel.y / zoom);
        this.document.show({ ...this.doc, nodes: this.doc.nodes.map((n) => (n.id === drag.id ? { ...n, width, height } : n)) });
        break;
      }
    }
  };

  pointerUp = (event: PointerLike): void => {
    const point = this.boardPoint(event.clientX, event.clientY);
    this.pointers.delete(event.pointerId);
    const drag = this.drag;
    const doc = this.doc;
    if (!drag) return;
    if (drag.kind === "pinch") {
      if (drag.pointers.includes(event.pointerId)) this.drag = null;
      return;
    }
    if (drag.pointer !== event.pointerId) return;
    this.cancelLongPress();
    this.drag = null;
    if (!doc) return;
    switch (drag.kind) {
      case "pan":
        this.update({ panning: false });
        break;
      case "move":
        // The document before the drag, rebuilt from where the cards began, is the step's start.
        if (drag.moved) this.commit(doc, { before: this.placed(doc, drag.origin, { x: 0, y: 0 }) });
        break;
      case "resize": {
        const before = { ...doc, nodes: doc.nodes.map((n) => (n.id === drag.id ? { ...n, width: drag.width, height: drag.height } : n)) };
        const node = this.node(drag.id);
        if (node && (node.width !== drag.width || node.height !== drag.height)) this.commit(doc, { before });
        break;
      }
      case "connect":
        this.update({ connecting: null });
        this.connect(drag.from, drag.side, this.toWorld(point));
        break;
    }
  };

  pointerCancel = (event: PointerLike): void => {
    this.pointers.delete(event.pointerId);
    this.cancelLongPress();
    this.cancelDrag();
  };

  /** Joins the start card to the card on top under the release point, or to a new text card there. */
  private connect(fromId: string, side: Side, at: Point): void {
    const doc = this.doc;
    const from = this.node(fromId);
    if (!doc || !from) return;
    const dot = sidePoint(from, side);
    const hit = (n: CanvasNode) => n.id !== fromId && at.x >= n.x && at.x <= n.x + n.width && at.y >= n.y && at.y <= n.y + n.height;
    // Cards are drawn over groups, each in list order: the last card hit is the one on top.
    const target = doc.nodes.findLast((n) => n.type !== "group" && hit(n)) ?? doc.nodes.findLast((n) => n.type === "group" && hit(n));
    const arrow = (to: CanvasNode): CanvasEdge => ({
      id: newId(), fromNode: fromId, fromSide: side, toNode: to.id, toSide: facingSide(to, dot),
    });
    if (target) {
      const edge = arrow(target);
      this.commit({ ...doc, edges: [...doc.edges, edge] });
      this.select([edge.id]);
      return;
    }
    const box = { ...TEXT_CARD, x: at.x - TEXT_CARD.width / 2, y: at.y - TEXT_CARD.height / 2 };
    this.addNode({ type: "text", text: "", ...TEXT_CARD }, at, {
      edit: true,
      extraEdges: (id) => [arrow({ id, type: "text", ...box })],
    });
  }

  /** A mouse double-click: on the background it adds a card, on a card or arrow it starts writing. */
  doubleClick = (event: MouseLike): void => {
    if (this.lastPressFinger || !this.doc || !this.element) return;
    // The board captured the pointer of the first click, which makes itself the event's target:
    // what lies under the pointer decides.
    const target = this.element.ownerDocument.elementFromPoint(event.clientX, event.clientY);
    if (!target || !this.element.contains(target) || target.closest(CONTROL) || target.closest("[data-handle]")) return;
    const edgeId = target.closest<Element>("[data-edge]")?.getAttribute("data-edge");
    if (edgeId) {
      this.select([edgeId]);
      this.update({ editing: edgeId });
      return;
    }
    const nodeId = target.closest<HTMLElement>("[data-node]")?.dataset.node;
    if (nodeId !== undefined) {
      if (nodeId !== this.snapshot.editing) this.startWriting(nodeId);
      return;
    }
    this.addTextCard(this.toWorld(this.boardPoint(event.clientX, event.clientY)));
  };

  wheel(event: WheelEvent): void {
    event.preventDefault();
    this.touched = true;
    const { view } = this.snapshot;
    const scale = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? this.boardSize().height : 1;
    if (event.ctrlKey || event.metaKey) {
      const p = this.boardPoint(event.clientX, event.clientY);
      this.setView(zoomAt(view, p, view.zoom * Math.exp((-event.deltaY * scale) / WHEEL_ZOOM)));
    } else {
      this.setView({ ...view, x: view.x - event.deltaX * scale, y: view.y - event.deltaY * scale });
    }
  }

  // ---- keys ----

  keyDown = (event: KeyLike): void => {
    // Keys belong to the board itself, not to a field or a toolbar button inside it.
    if (event.target !== this.element || this.snapshot.editing !== null || !this.doc) return;
    const mod = event.ctrlKey || event.metaKey;
    const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
    const { selection } = this.snapshot;
    const done = () => event.preventDefault();
    if (key === "Delete" || key === "Backspace") {
      this.deleteSelection();
      done();
    } else if (mod && key === "z") {
      if (event.shiftKey) this.redo();
      else this.undo();
      done();
    } else if (mod && key === "y") {
      this.redo();
      done();
    } else if (mod && key === "a") {
      this.select(this.doc.nodes.map((n) => n.id));
      done();
    } else if (key === "Escape") {
      this.select([]);
    } else if (key === "Enter" && selection.size === 1) {
      const id = [...selection][0]!;
      if (this.node(id)) {
        this.startWriting(id);
        done();
      }
    } else if (key.startsWith("Arrow") && selection.size > 0) {
      const step = event.shiftKey ? 50 : 10;
      const dx = key === "ArrowLeft" ? -step : key === "ArrowRight" ? step : 0;
      const dy = key === "ArrowUp" ? -step : key === "ArrowDown" ? step : 0;
      if (dx === 0 && dy === 0) return;
      const doc = this.doc;
      if (doc.nodes.some((n) => selection.has(n.id))) {
        this.commit({ ...doc, nodes: doc.nodes.map((n) => (selection.has(n.id) ? { ...n, x: n.x + dx, y: n.y + dy } : n)) });
      }
      done();
    }
  };

  // ---- drops ----

  /** A file dropped at a window point becomes a file card there; the board takes the focus. */
  dropFile(path: string, clientX: number, clientY: number): void {
    this.addFileCard(path, this.toWorld(this.boardPoint(clientX, clientY)));
    this.focusBoard();
  }

  dragOver = (event: DragLike): void => {
    if (event.dataTransfer?.types.includes(PATH_DRAG_TYPE)) event.preventDefault();
  };

  drop = (event: DragLike): void => {
    const path = event.dataTransfer?.getData(PATH_DRAG_TYPE);
    if (!path) return;
    event.preventDefault();
    this.dropFile(path, event.clientX, event.clientY);
  };

  /** Stops the long press; the board is going away. */
  dispose(): void {
    this.cancelLongPress();
  }
}

