// Three-way merge of text files and the line difference of two versions, on one line matching.
//
// The companion merges by the same rules: the same matching choices, the same refusals and the
// same edit cap, so that the same three texts merge alike on every device. A merge either gives
// one merged text or refuses (null); the caller then keeps a conflict copy.
import { isWellFormed } from "./paths";
import { escapeRegExp, splitStem } from "./text";

/**
 * The most line edits (deleted plus inserted lines) between the base and either side of a merge.
 * Past it the merge refuses: a side that far from the base is better kept whole as a conflict
 * copy, and the matching's memory grows with the square of the edit count. The companion uses the
 * same value.
 */
export const MERGE_MAX_EDITS = 2000;

export type DiffKind = "same" | "add" | "del";

export interface DiffLine {
  kind: DiffKind;
  text: string;
}

/** The text cut after every line feed, each line keeping it; the empty text has no lines. */
export function mergeLines(text: string): string[] {
  const lines: string[] = [];
  let start = 0;
  while (start < text.length) {
    const nl = text.indexOf("\n", start);
    const end = nl < 0 ? text.length : nl + 1;
    lines.push(text.slice(start, end));
    start = end;
  }
  return lines;
}

/** Line ends unified to line feeds, one final line feed dropped, split without the line feeds. */
export function diffLines(text: string): string[] {
  let t = text.replace(/\r\n?/g, "\n");
  if (t.endsWith("\n")) t = t.slice(0, -1);
  return text === "" ? [] : t.split("\n");
}

/** Lines as small integers, so that the search compares numbers; one table for all lists. */
function internLines(...lists: string[][]): Int32Array[] {
  const ids = new Map<string, number>();
  return lists.map((lines) => {
    const out = new Int32Array(lines.length);
    for (let i = 0; i < lines.length; i++) {
      const line = lines[i]!;
      let id = ids.get(line);
      if (id === undefined) {
        id = ids.size;
        ids.set(line, id);
      }
      out[i] = id;
    }
    return out;
  });
}

/**
 * Myers' greedy forward search, then the backtrack. Only the part of V that the backtrack reads is
 * kept per round: the copy taken before round d holds the diagonals -(d-1)..d-1, all that round d's
 * choices look at, so D rounds keep D^2 integers whatever the length of the lists.
 */
function matchIds(a: Int32Array, b: Int32Array, maxEdits: number): Int32Array | null {
  const n = a.length;
  const m = b.length;
  const result = new Int32Array(n).fill(-1);
  if (n + m === 0) return result;
  const limit = Math.min(n + m, Math.max(0, Math.floor(maxEdits)));
  const off = limit + 1;
  const v = new Int32Array(2 * limit + 3);
  let trace = new Int32Array(64);
  let traceLen = 0;
  let last = -1;
  for (let d = 0; d <= limit && last < 0; d++) {
    if (d >= 1) {
      const need = traceLen + 2 * d - 1;
      if (need > trace.length) {
        const grown = new Int32Array(Math.max(need, trace.length * 2));
        grown.set(trace.subarray(0, traceLen));
        trace = grown;
      }
      trace.set(v.subarray(off - (d - 1), off + d), traceLen);
      traceLen = need;
    }
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[off + k - 1]! < v[off + k + 1]!) ? v[off + k + 1]! : v[off + k - 1]! + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) {
        x++;
        y++;
      }
      v[off + k] = x;
      if (x >= n && y >= m) {
        last = d;
        break;
      }
    }
  }
  if (last < 0) return null;

  let x = n;
  let y = m;
  for (let d = last; d >= 1; d--) {
    const base = (d - 1) * (d - 1);
    // Diagonals outside the kept band were still 0 when the copy was taken.
    const at = (k: number) => (k < -(d - 1) || k > d - 1 ? 0 : trace[base + k + d - 1]!);
    const k = x - y;
    const prev = k === -d || (k !== d && at(k - 1) < at(k + 1)) ? k + 1 : k - 1;
    const px = at(prev);
    const py = px - prev;
    while (x > px && y > py) {
      x--;
      y--;
      result[x] = y;
    }
    x = px;
    y = py;
  }
  while (x > 0 && y > 0) {
    x--;
    y--;
    result[x] = y;
  }
  return result;
}

/**
 * For every line of a, the index of the line of b it is paired with on the chosen longest common
 * subsequence, or -1. Null when the shortest edit script needs more than maxEdits line edits.
 */
export function matches(a: string[], b: string[], maxEdits: number = MERGE_MAX_EDITS): number[] | null {
  const [ia, ib] = internLines(a, b);
  const got = matchIds(ia!, ib!, maxEdits);
  return got === null ? null : Array.from(got);
}

/**
 * Merges the changes from base to local and from base to remote. Null when both changed one
 * stretch differently, when a text that must be cut into lines is not well-formed Unicode (it
 * could not be written as UTF-8), or when a side is more than MERGE_MAX_EDITS line edits away.
 */
export function merge3(base: string, local: string, remote: string): string | null {
  if (local === remote) return local;
  if (local === base) return remote;
  if (remote === base) return local;
  if (!isWellFormed(base) || !isWellFormed(local) || !isWellFormed(remote)) return null;

  const o = mergeLines(base);
  const a = mergeLines(local);
  const b = mergeLines(remote);
  const [io, ia, ib] = internLines(o, a, b);
  const ma = matchIds(io!, ia!, MERGE_MAX_EDITS);
  if (ma === null) return null;
  const mb = matchIds(io!, ib!, MERGE_MAX_EDITS);
  if (mb === null) return null;

  const out: string[] = [];
  let po = 0;
  let pa = 0;
  let pb = 0;
  for (;;) {
    // The next stable line: kept by both sides at or after their positions.
    let j = po;
    while (j < o.length && !(ma[j]! >= pa && mb[j]! >= pb)) j++;
    const stable = j < o.length;
    const endA = stable ? ma[j]! : a.length;
    const endB = stable ? mb[j]! : b.length;
    const chunkO = o.slice(po, j).join("");
    const chunkA = a.slice(pa, endA).join("");
    const chunkB = b.slice(pb, endB).join("");
    if (chunkA === chunkB) out.push(chunkA);
    else if (chunkA === chunkO) out.push(chunkB);
    else if (chunkB === chunkO) out.push(chunkA);
    else return null;
    if (!stable) return out.join("");
    out.push(o[j]!);
    po = j + 1;
    pa = endA + 1;
    pb = endB + 1;
  }
}

/** The live text after an outside change from base to theirs, or null on a conflict. */
export function bridgeText(base: string, live: string, theirs: string): string | null {
  if (live === base) return theirs;
  if (theirs === base || theirs === live) return live;
  return merge3(base, live, theirs);
}

/** The two operations of a shared text (a Yjs text has them), in UTF-16 code units. */
export interface EditableText {
  delete(index: number, length: number): void;
  insert(index: number, text: string): void;
}

function isHigh(c: number): boolean {
  return c >= 0xd800 && c <= 0xdbff;
}

// Words (letters, digits, underscores) and single other characters: a changed stretch starts and ends
// at these boundaries inside the differing middle, so a kept word is never cut by the matching.
const TOKEN = /[\p{L}\p{N}_]+|[\s\S]/gu;

/**
 * Turns target, which reads from, into to, one deletion and one insertion per changed stretch, so
 * that everything the change does not touch (and text others typed there, and cursors) keeps its
 * place; never splits a surrogate pair. Versions too far apart to match are changed as one stretch.
 */
export function applyTextChange(target: EditableText, from: string, to: string): void {
  if (from === to) return;
  let start = 0;
  const max = Math.min(from.length, to.length);
  while (start < max && from.charCodeAt(start) === to.charCodeAt(start)) start++;
  let endFrom = from.length;
  let endTo = to.length;
  while (endFrom > start && endTo > start && from.charCodeAt(endFrom - 1) === to.charCodeAt(endTo - 1)) {
    endFrom--;
    endTo--;
  }
  if (start > 0 && isHigh(from.charCodeAt(start - 1))) start--;
  const afterFrom = from.charCodeAt(endFrom);
  if (endFrom < from.length && afterFrom >= 0xdc00 && afterFrom <= 0xdfff) {
    endFrom++;
    endTo++;
  }
  const stretches = changedStretches(from.slice(start, endFrom), to.slice(start, endTo)) ?? [
    { at: 0, length: endFrom - start, text: to.slice(start, endTo) },
  ];
  // From the last stretch back, so that the positions of the earlier ones still hold.
  for (let i = stretches.length - 1; i >= 0; i--) {
    const { at, length, text } = stretches[i]!;
    if (length > 0) target.delete(start + at, length);
    if (text !== "") target.insert(start + at, text);
  }
}

/**
 * The stretches of a replaced to turn it into b, in order, on a matching of their words and other
 * characters; null when the two are too far apart to match.
 */
function changedStretches(a: string, b: string): { at: number; length: number; text: string }[] | null {
  if (a === "" || b === "") return null;
  const ta = a.match(TOKEN)!;
  const tb = b.match(TOKEN)!;
  const pairs = matches(ta, tb);
  if (pairs === null) return null;
  const out: { at: number; length: number; text: string }[] = [];
  let posA = 0; // offset in a of token i
  let nextB = 0; // next token of b not yet placed
  let stretch: { at: number; length: number; text: string } | null = null;
  const open = () => (stretch ??= { at: posA, length: 0, text: "" });
  for (let i = 0; i <= ta.length; i++) {
    const j = i < ta.length ? pairs[i]! : tb.length;
    if (j < 0) {
      open().length += ta[i]!.length;
      posA += ta[i]!.length;
      continue;
    }
    if (nextB < j) open().text += tb.slice(nextB, j).join("");
    if (stretch) out.push(stretch);
    stretch = null;
    if (i < ta.length) posA += ta[i]!.length;
    nextB = j + 1;
  }
  return out;
}

/**
 * The lines of a and b: "del" for lines only in a, "add" for lines only in b, "same" for lines
 * kept; within a changed stretch removals come first. Two versions further apart than
 * MERGE_MAX_EDITS are compared only by their common first and last lines, the middle shown as
 * removed and added, so that a huge rewrite cannot exhaust memory.
 */
export function lineDiff(a: string, b: string): DiffLine[] {
  const la = diffLines(a);
  const lb = diffLines(b);
  const pairs = matches(la, lb) ?? edgeMatches(la, lb);
  const out: DiffLine[] = [];
  let nextB = 0;
  for (let i = 0; i < la.length; i++) {
    const j = pairs[i]!;
    if (j < 0) {
      out.push({ kind: "del", text: la[i]! });
      continue;
    }
    while (nextB < j) out.push({ kind: "add", text: lb[nextB++]! });
    out.push({ kind: "same", text: la[i]! });
    nextB = j + 1;
  }
  while (nextB < lb.length) out.push({ kind: "add", text: lb[nextB++]! });
  return out;
}

/** Pairs only the equal lines at the start and at the end of both lists. */
function edgeMatches(a: string[], b: string[]): number[] {
  const out = new Array<number>(a.length).fill(-1);
  let head = 0;
  while (head < a.length && head < b.length && a[head] === b[head]) {
    out[head] = head;
    head++;
  }
  let ta = a.length;
  let tb = b.length;
  while (ta > head && tb > head && a[ta - 1] === b[tb - 1]) {
    ta--;
    tb--;
    out[ta] = tb;
  }
  return out;
}

export function diffStats(lines: DiffLine[]): { added: number; removed: number } {
  let added = 0;
  let removed = 0;
  for (const l of lines) {
    if (l.kind === "add") added++;
    else if (l.kind === "del") removed++;
  }
  return { added, removed };
}


// " (conflict <device> YYYY-MM-DD HHMM)" with an optional " <n>" after it.
const CONFLICT_TAIL = String.raw` \(conflict .+ \d{4}-\d{2}-\d{2} \d{4}\)(?: \d+)?`;

/** The paths among paths that are conflict copies of path. */
export function conflictCopies(path: string, paths: Iterable<string>): string[] {
  const folder = path.slice(0, path.lastIndexOf("/") + 1);
  const { stem, ext } = splitStem(path.slice(folder.length));
  const shape = new RegExp(`^${escapeRegExp(folder + stem)}${CONFLICT_TAIL}${escapeRegExp(ext)}$`, "s");
  const out: string[] = [];
  for (const p of paths) if (shape.test(p)) out.push(p);
  return out;
}

const CONFLICT_COPY = new RegExp(`^(.*)${CONFLICT_TAIL}(\\.[^./]*)?$`, "s");

/** The path a conflict copy belongs to, or null when the path is no conflict copy. */
export function conflictOriginal(copy: string): string | null {
  const m = CONFLICT_COPY.exec(copy);
  return m ? m[1]! + (m[2] ?? "") : null;
}
