// A text anchor pins a comment to a stretch of a note: the quoted text with a little context on
// each side and its line, so that the stretch can be found again after the note was edited.
// Offsets are UTF-16 code units, the editor's unit.
import { escapeRegExp } from "./text";

export interface TextAnchor {
  quote: string;
  prefix: string;
  suffix: string;
  /** 1-based line of the quote's start; 0 when unknown. */
  line: number;
}

export interface AnchorRange {
  from: number;
  to: number;
}

const DEFAULT_CONTEXT = 32;
// Candidates are compared with twice the default context, whatever context the anchor was made with.
const SCORE_WINDOW = 2 * DEFAULT_CONTEXT;

function lineAt(text: string, offset: number): number {
  let line = 1;
  for (let i = text.indexOf("\n"); i >= 0 && i < offset; i = text.indexOf("\n", i + 1)) line++;
  return line;
}

export function createAnchor(text: string, from: number, to: number, context = DEFAULT_CONTEXT): TextAnchor {
  const start = Math.max(0, Math.min(from, text.length));
  const end = Math.max(start, Math.min(to, text.length));
  const n = Math.max(0, Math.floor(context));
  return {
    quote: text.slice(start, end),
    prefix: text.slice(Math.max(0, start - n), start),
    suffix: text.slice(end, end + n),
    line: lineAt(text, start),
  };
}

function candidates(text: string, quote: string): AnchorRange[] {
  const out: AnchorRange[] = [];
  for (let i = text.indexOf(quote); i >= 0; i = text.indexOf(quote, i + 1)) out.push({ from: i, to: i + quote.length });
  if (out.length > 0) return out;
  // The quote may have been re-wrapped: its words in order, separated by any white space.
  const words = quote.trim().split(/\s+/).filter((w) => w !== "");
  if (words.length === 0) return out;
  const pattern = new RegExp(words.map(escapeRegExp).join("\\s+"), "g");
  for (const m of text.matchAll(pattern)) out.push({ from: m.index, to: m.index + m[0].length });
  return out;
}

function commonSuffixLength(a: string, b: string): number {
  let n = 0;
  while (n < a.length && n < b.length && a.charCodeAt(a.length - 1 - n) === b.charCodeAt(b.length - 1 - n)) n++;
  return n;
}

function commonPrefixLength(a: string, b: string): number {
  let n = 0;
  while (n < a.length && n < b.length && a.charCodeAt(n) === b.charCodeAt(n)) n++;
  return n;
}

/** Where the anchored stretch stands in the (edited) text, or null when it is gone. */
export function resolveAnchor(text: string, anchor: TextAnchor): AnchorRange | null {
  if (!anchor || typeof anchor.quote !== "string" || anchor.quote === "") return null;
  const prefix = typeof anchor.prefix === "string" ? anchor.prefix : "";
  const suffix = typeof anchor.suffix === "string" ? anchor.suffix : "";
  const anchorLine = Number.isFinite(anchor.line) ? anchor.line : 0;
  let best: AnchorRange | null = null;
  let bestScore = -1;
  let bestDistance = Infinity;
  // Lines are counted once, walking forward with the candidates.
  let line = 1;
  let counted = 0;
  for (const c of candidates(text, anchor.quote)) {
    for (let i = text.indexOf("\n", counted); i >= 0 && i < c.from; i = text.indexOf("\n", i + 1)) {
      line++;
      counted = i + 1;
    }
    const score =
      commonSuffixLength(prefix, text.slice(Math.max(0, c.from - SCORE_WINDOW), c.from)) +
      commonPrefixLength(suffix, text.slice(c.to, c.to + SCORE_WINDOW));
    const distance = anchorLine > 0 ? Math.abs(line - anchorLine) : 0;
    if (score > bestScore || (score === bestScore && distance < bestDistance)) {
      best = c;
      bestScore = score;
      bestDistance = distance;
    }
  }
  return best;
}
