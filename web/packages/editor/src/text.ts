// Text positions and line endings: notes are written back byte for byte.
import type { Text } from "@codemirror/state";

export type LineSeparator = "\n" | "\r\n" | "\r";

/**
 * The separator a note is edited with: "\r\n" or "\r" only when every line break is one; anything
 * else, mixed endings included, edits with "\n" and keeps every "\r" as an ordinary character.
 */
export function lineSeparatorFor(text: string): LineSeparator {
  let pairs = 0, lonelyCR = 0, lonelyLF = 0;
  for (let i = text.indexOf("\r"); i >= 0; i = text.indexOf("\r", i + 1)) {
    if (text.charCodeAt(i + 1) === 10) pairs++;
    else lonelyCR++;
  }
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) {
    if (text.charCodeAt(i - 1) !== 13) lonelyLF++;
  }
  if (pairs > 0 && lonelyCR === 0 && lonelyLF === 0) return "\r\n";
  if (lonelyCR > 0 && pairs === 0 && lonelyLF === 0) return "\r";
  return "\n";
}

export interface TextChange {
  from: number;
  to: number;
  insert: string;
}

const isLowSurrogate = (text: string, i: number) => {
  const c = text.charCodeAt(i);
  return c >= 0xdc00 && c <= 0xdfff;
};
const splitsCRLF = (text: string, i: number) => i > 0 && text.charCodeAt(i - 1) === 13 && text.charCodeAt(i) === 10;

/**
 * The one replacement that turns `before` into `after`, or null when they are equal. It never
 * splits a surrogate pair or a "\r\n".
 */
export function minimalChange(before: string, after: string): TextChange | null {
  if (before === after) return null;
  const shorter = Math.min(before.length, after.length);
  let start = 0;
  while (start < shorter && before.charCodeAt(start) === after.charCodeAt(start)) start++;
  let endBefore = before.length, endAfter = after.length;
  while (endBefore > start && endAfter > start && before.charCodeAt(endBefore - 1) === after.charCodeAt(endAfter - 1)) {
    endBefore--;
    endAfter--;
  }
  const unsafe = (i: number, j: number) =>
    isLowSurrogate(before, i) || isLowSurrogate(after, j) || splitsCRLF(before, i) || splitsCRLF(after, j);
  while (start > 0 && unsafe(start, start)) start--;
  while (endBefore < before.length && unsafe(endBefore, endAfter)) {
    endBefore++;
    endAfter++;
  }
  return { from: start, to: endBefore, insert: after.slice(start, endAfter) };
}

/** The joined text of each part of a document, per line separator; parts no edit touched are shared. */
const joinedParts = new Map<string, WeakMap<Text, string>>();

function joined(part: Text, separator: string, cache: WeakMap<Text, string>): string {
  let text = cache.get(part);
  if (text !== undefined) return text;
  if (part.children) {
    text = "";
    for (const [i, child] of part.children.entries()) text += (i ? separator : "") + joined(child, separator, cache);
  } else {
    text = part.sliceString(0, part.length, separator);
  }
  cache.set(part, text);
  return text;
}

/**
 * The whole text of a document with its lines joined by `separator`, as `sliceString` gives it.
 * Joining a long note line by line on every key makes a string of thousands of pieces each time;
 * a document is a tree whose parts an edit leaves alone are shared with the one before, so each
 * part's text is joined once and an edit joins only the few parts on its path.
 */
export function wholeText(doc: Text, separator: string): string {
  let cache = joinedParts.get(separator);
  if (!cache) joinedParts.set(separator, (cache = new WeakMap()));
  return joined(doc, separator, cache);
}
