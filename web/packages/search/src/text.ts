// Folding and tokens, the query language, and the tags of a note.

const ASCII = /^[\x00-\x7f]*$/;
const MARKS = /\p{M}/gu;
const NON_ASCII = /[^\x00-\x7f]+/g;
const WORD_CHAR = /^[\p{L}\p{N}_]$/u;

/** Compatibility decomposition, without combining marks, lower-cased: "Café" and "CAFE" fold alike. */
export function fold(text: string): string {
  // Decomposition never changes ASCII nor moves anything across it, so only the runs of other
  // characters need it; most notes are mostly ASCII.
  if (ASCII.test(text)) return text.toLowerCase();
  return text.replace(NON_ASCII, (run) => run.normalize("NFKD").replace(MARKS, "")).toLowerCase();
}

// Whether a code point is a letter, number or "_": ranges for ASCII, the Unicode classes above it
// (remembered, since notes use few distinct characters).
const wordCodes = new Map<number, boolean>();

/**
 * General Punctuation (spaces, dashes, quotes, "…"): none of it is a letter, number or mark. Told by
 * its range, as are the accented Latin letters, so that the ellipsis of a cut snippet, a dash or an
 * "é" does not compile a regular expression of Unicode classes (about a millisecond) where the
 * first results are drawn.
 */
export function isGeneralPunctuation(cp: number): boolean {
  return cp >= 0x2000 && cp <= 0x206f;
}

export function isWordCode(cp: number): boolean {
  if (cp < 128) return (cp >= 97 && cp <= 122) || (cp >= 48 && cp <= 57) || (cp >= 65 && cp <= 90) || cp === 95;
  if (isGeneralPunctuation(cp)) return false;
  // Latin-1's letters and Latin Extended-A and -B: all letters but "×" and "÷".
  if (cp >= 0xc0 && cp <= 0x24f) return cp !== 0xd7 && cp !== 0xf7;
  let known = wordCodes.get(cp);
  if (known === undefined) {
    known = WORD_CHAR.test(String.fromCodePoint(cp));
    wordCodes.set(cp, known);
  }
  return known;
}

/** The maximal runs of letters, numbers and "_" of the folded text. */
export function tokenize(text: string): string[] {
  const folded = fold(text);
  const out: string[] = [];
  let start = -1;
  for (let i = 0; i < folded.length; i++) {
    let cp = folded.charCodeAt(i);
    let width = 1;
    if (cp >= 0xd800 && cp <= 0xdbff && i + 1 < folded.length) {
      const low = folded.charCodeAt(i + 1);
      if (low >= 0xdc00 && low <= 0xdfff) {
        cp = ((cp - 0xd800) << 10) + (low - 0xdc00) + 0x10000;
        width = 2;
      }
    }
    if (isWordCode(cp)) {
      if (start < 0) start = i;
    } else if (start >= 0) {
      out.push(folded.slice(start, i));
      start = -1;
    }
    i += width - 1;
  }
  if (start >= 0) out.push(folded.slice(start));
  return out;
}

export interface Query {
  terms: string[];
  phrases: string[];
  excluded: string[];
  tags: string[];
  paths: string[];
  files: string[];
}

const ITEM = /\s*(-?)(?:(tag|path|file):)?(?:"([^"]*)"?|(\S+))/giy;

/**
 * Items are an optional "-", an optional operator (tag:, path:, file:), then a quoted text (the closing
 * quote optional) or a run of non-space characters. "-" before an operator changes nothing; unknown
 * operators are plain words.
 */
export function parseQuery(text: string): Query {
  const q: Query = { terms: [], phrases: [], excluded: [], tags: [], paths: [], files: [] };
  ITEM.lastIndex = 0;
  let m: RegExpExecArray | null;
  while (ITEM.lastIndex < text.length && (m = ITEM.exec(text))) {
    const negative = m[1] === "-";
    const operator = m[2]?.toLowerCase();
    const quoted = m[3] !== undefined;
    const value = (quoted ? m[3]! : m[4]!).trim();
    if (value === "") continue;
    if (operator === "tag") {
      const tag = fold(value.startsWith("#") ? value.slice(1) : value);
      if (tag) q.tags.push(tag);
    } else if (operator === "path") {
      q.paths.push(fold(value));
    } else if (operator === "file") {
      q.files.push(fold(value));
    } else if (quoted && !negative) {
      q.phrases.push(fold(value).replace(/\s+/g, " "));
    } else {
      (negative ? q.excluded : q.terms).push(...tokenize(value));
    }
  }
  return q;
}

export function isEmptyQuery(q: Query): boolean {
  return !q.terms.length && !q.phrases.length && !q.excluded.length && !q.tags.length && !q.paths.length && !q.files.length;
}

const FENCE = /^(```|~~~)/;
const TAG_BEFORE = /[\s(]/u;
const TAG_RUN = /[\p{L}\p{N}_\-/]+/uy;
const NOT_A_NUMBER = /[^\p{N}]/u;

function withoutFencedCode(text: string): string {
  const out: string[] = [];
  let fence: string | undefined;
  for (const line of text.split(/\r\n|\r|\n/)) {
    const open = FENCE.exec(line)?.[1];
    if (fence) {
      if (line.startsWith(fence)) fence = undefined;
      continue;
    }
    if (open) {
      fence = open;
      continue;
    }
    out.push(line);
  }
  return out.join("\n");
}

function frontMatterTags(text: string): string[] {
  if (!text.startsWith("---")) return [];
  const lines = text.split(/\r\n|\r|\n/);
  if (lines[0] !== "---") return [];
  const end = lines.indexOf("---", 1);
  if (end < 0) return [];
  const body = lines.slice(1, end);
  const at = body.findIndex((l) => l.startsWith("tags:"));
  if (at < 0) return [];
  const rest = body[at]!.slice(5).trim();
  let raw: string;
  if (rest.startsWith("[")) {
    raw = rest.slice(1, rest.endsWith("]") ? -1 : undefined);
  } else {
    const items = [rest];
    for (const line of body.slice(at + 1)) {
      if (!/^\s*- /.test(line)) break;
      items.push(line.trim());
    }
    raw = items.join("\n");
  }
  const out: string[] = [];
  for (let item of raw.split(/[,\n]/)) {
    item = item.trim();
    if (item.startsWith("- ")) item = item.slice(2);
    if (item.startsWith("#")) item = item.slice(1);
    item = item.trim();
    if (/^["']/.test(item)) item = item.slice(1);
    if (/["']$/.test(item)) item = item.slice(0, -1);
    if (item) out.push(item.toLowerCase());
  }
  return out;
}

/** The tags of a note: inline "#tags" outside fenced code, then the front matter's tags list; each once. */
export function extractTags(text: string): string[] {
  const tags = new Set<string>();
  const body = text.includes("```") || text.includes("~~~") ? withoutFencedCode(text) : text;
  // Every "#" at the start, after white space or "(", followed by a run of tag characters.
  for (let at = body.indexOf("#"); at >= 0; at = body.indexOf("#", at + 1)) {
    if (at > 0 && !TAG_BEFORE.test(body[at - 1]!)) continue;
    TAG_RUN.lastIndex = at + 1;
    const tag = TAG_RUN.exec(body)?.[0];
    if (tag && NOT_A_NUMBER.test(tag) && !tag.startsWith("/") && !tag.endsWith("/")) tags.add(tag.toLowerCase());
  }
  for (const tag of frontMatterTags(text)) tags.add(tag);
  return [...tags];
}
