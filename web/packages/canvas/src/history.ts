// The board's undo history. A step remembers the document before and after one change of this
// board; undoing it takes back only what that change did, field by field, and only where the
// document still shows what the change left. A card that someone else moved after our edit stays
// where they put it, and their new cards stay, when we undo.
import type { CanvasDoc } from "./document";

export const HISTORY_LIMIT = 100;

type Entity = Record<string, unknown>;

export interface Step {
  before: CanvasDoc;
  after: CanvasDoc;
}

/** Equality of JSON values, by content. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const list = b as unknown[];
    return a.length === list.length && a.every((x, i) => sameValue(x, list[i]));
  }
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => Object.hasOwn(b, k) && sameValue((a as Entity)[k], (b as Entity)[k]));
}

const field = (record: Entity, key: string): unknown => (Object.hasOwn(record, key) ? record[key] : undefined);

/**
 * `current` with the fields that `from` → `to` changed set to their `to` values, wherever
 * `current` still holds the `from` value. Field order follows `to`, then `current`'s own.
 */
function patchRecord<T extends Entity>(current: T, from: Entity, to: Entity, skip: ReadonlySet<string>): T {
  const wanted = new Map<string, unknown>();
  for (const key of new Set([...Object.keys(from), ...Object.keys(to)])) {
    if (skip.has(key)) continue;
    const was = field(from, key);
    const now = field(to, key);
    if (!sameValue(was, now) && sameValue(field(current, key), was)) wanted.set(key, now);
  }
  if (wanted.size === 0) return current;
  const out: Entity = {};
  for (const key of Object.keys(to)) {
    if (wanted.has(key)) out[key] = wanted.get(key);
    else if (Object.hasOwn(current, key)) out[key] = current[key];
  }
  for (const key of Object.keys(current)) {
    if (Object.hasOwn(out, key) || (wanted.has(key) && wanted.get(key) === undefined)) continue;
    out[key] = current[key];
  }
  for (const [key, value] of wanted) if (value === undefined) delete out[key];
  return out as T;
}

const NONE = new Set<string>();

/**
 * One list of cards or arrows with the change `from` → `to` made on it. Entries the change adds
 * come back at their place in `to`; entries it removes go only while nobody changed them since
 * (`removable` may veto further).
 */
function patchList<T extends { id: string }>(
  current: readonly T[],
  from: readonly T[],
  to: readonly T[],
  removable: (entry: T) => boolean = () => true,
): T[] {
  const fromById = new Map(from.map((e) => [e.id, e]));
  const toById = new Map(to.map((e) => [e.id, e]));
  const out: T[] = [];
  for (const entry of current) {
    const was = fromById.get(entry.id);
    const now = toById.get(entry.id);
    if (was && !now) {
      if (sameValue(entry, was) && removable(entry)) continue;
      out.push(entry);
    } else if (was && now) {
      out.push(patchRecord(entry as T & Entity, was as T & Entity, now as T & Entity, NONE));
    } else {
      out.push(entry);
    }
  }
  const present = new Set(out.map((e) => e.id));
  to.forEach((entry, index) => {
    if (fromById.has(entry.id) || present.has(entry.id)) return;
    // After the nearest entry that precedes it in `to` and is here, else first.
    let at = 0;
    for (let i = index - 1; i >= 0; i--) {
      const found = out.findIndex((e) => e.id === to[i]!.id);
      if (found >= 0) {
        at = found + 1;
        break;
      }
    }
    out.splice(at, 0, entry);
    present.add(entry.id);
  });
  return out;
}

const LISTS = new Set(["nodes", "edges"]);

/**
 * Makes on `current` the change that turned `from` into `to`, without touching what changed in
 * `current` since. With `current` equal to `from` the result is `to`.
 */
export function applyChange(current: CanvasDoc, from: CanvasDoc, to: CanvasDoc): CanvasDoc {
  const edges = patchList(current.edges, from.edges, to.edges);
  // A card stays while an arrow that this change does not remove still leads to it.
  const held = new Set(edges.flatMap((e) => [e.fromNode, e.toNode]));
  const nodes = patchList(current.nodes, from.nodes, to.nodes, (n) => !held.has(n.id));
  const ids = new Set(nodes.map((n) => n.id));
  const top = patchRecord(current as Entity, from as Entity, to as Entity, LISTS) as CanvasDoc;
  return { ...top, nodes, edges: edges.filter((e) => ids.has(e.fromNode) && ids.has(e.toNode)) };
}

/** Undo and redo stacks of this board's own steps. */
export class CanvasHistory {
  private undoSteps: Step[] = [];
  private redoSteps: Step[] = [];

  get canUndo(): boolean {
    return this.undoSteps.length > 0;
  }

  get canRedo(): boolean {
    return this.redoSteps.length > 0;
  }

  record(before: CanvasDoc, after: CanvasDoc): void {
    this.undoSteps.push({ before, after });
    if (this.undoSteps.length > HISTORY_LIMIT) this.undoSteps.shift();
    this.redoSteps = [];
  }

  /** The current document with the last step taken back; null with nothing to undo. */
  undo(current: CanvasDoc): CanvasDoc | null {
    const step = this.undoSteps.pop();
    if (!step) return null;
    this.redoSteps.push(step);
    return applyChange(current, step.after, step.before);
  }

  redo(current: CanvasDoc): CanvasDoc | null {
    const step = this.redoSteps.pop();
    if (!step) return null;
    this.undoSteps.push(step);
    return applyChange(current, step.before, step.after);
  }
}
