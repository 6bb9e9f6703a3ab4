// Reading a note for the link graph: its links and tags (and its front matter, which holds tags
// and aliases) straight from the text, without reading its block and inline structure.
//
// The graph reads every note of a vault and needs nothing of most of them but where their links
// and tags stand. Most notes are paragraphs, headings, lists and fenced code with wiki links, plain
// Markdown links and tags; in such a note a link or tag stands in the text as written, so it is
// found by looking for "[[", "](" and "#" in the text outside the code. A note that holds anything
// else that could change what a reader of the rendered note sees (escapes, entities, code spans,
// HTML, emphasis, images, quotes, tables, indented code, link definitions, ...) is read in full by
// `parseNote`. The headings, block ids and callouts, which the graph does not use, are read in full
// the first time they are asked for.
import { addFrontmatter, findFrontmatter, readFrontmatter } from "./frontmatter";
import { parseNote } from "./note";
import { isWhiteSpace } from "./noteInline";
import { Positions, emptyParseResult, markdownLinkAt, scanTags, scanWikiLinks, unifyLineEnds } from "./noteReader";
import type { NoteParseResult } from "./noteResult";

/** A quick result's text, and its full reading once one of the fields it did not read is asked for. */
const FULL = Symbol("full reading");

interface Rest {
  source: string;
  full: NoteParseResult | null;
}

function fullReading(result: NoteParseResult): NoteParseResult {
  const rest = (result as unknown as { [FULL]: Rest })[FULL];
  return (rest.full ??= parseNote(rest.source));
}

/** The one getter that every quick result has for a field it reads in full on first use: getters
 *  written in an object literal would be new functions for each note, and would make each result
 *  a dictionary, slower to make and to read. */
function readInFull(field: "headings" | "blockIds" | "callouts"): PropertyDescriptor {
  return {
    get(this: NoteParseResult) {
      return fullReading(this)[field];
    },
    enumerable: true,
    configurable: true,
  };
}

const HEADINGS = readInFull("headings");
const BLOCK_IDS = readInFull("blockIds");
const CALLOUTS = readInFull("callouts");

/**
 * The note as `parseNote` reads it, with its links, tags, aliases and front matter read at once
 * and the rest when first asked for. What the graph reads of every note of a vault.
 */
export function parseNoteLinks(text: string): NoteParseResult {
  const source = typeof text === "string" ? text : "";
  const quick = quickReading(source);
  if (quick === null) return parseNote(source);
  // Own, enumerable fields like those of any other result and in the same order, the lazy ones read
  // in full on first use.
  const result = { frontmatter: quick.frontmatter } as NoteParseResult;
  Object.defineProperty(result, FULL, { value: { source, full: null } satisfies Rest });
  Object.defineProperty(result, "headings", HEADINGS);
  result.links = quick.links;
  result.tags = quick.tags;
  result.aliases = quick.aliases;
  Object.defineProperty(result, "blockIds", BLOCK_IDS);
  Object.defineProperty(result, "callouts", CALLOUTS);
  if (quick.frontmatterError !== undefined) result.frontmatterError = quick.frontmatterError;
  return result;
}

/** Characters that may start something the quick reading does not read (checked where each
 *  stands), the openings of bare web and mail addresses, and the "]" of "](" or "]:". Other "]"
 *  change nothing, and stopping at the two of every wiki link's end cost more than the rest. */
const SUSPECT = /[\\`<*~\0\f\v&_!:@]|\](?=[(:])/g;
const SCHEME_BEFORE = /(?:mailto|xmpp)$/i;
const ENTITY_AT = /&(?:#\d+|#x[a-f\d]+|\w+);/iy;

function isSpaceOrTab(c: number): boolean {
  return c === 32 || c === 9;
}

function isWordChar(c: number): boolean {
  return (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c === 95;
}

/** A line of a table's delimiter row: only "|", "-", ":" and blanks, with a "-" and a "|". */
function isDelimiterRow(copy: string, from: number, to: number): boolean {
  let dash = false;
  let bar = false;
  for (let i = from; i < to; i++) {
    const c = copy.charCodeAt(i);
    if (c === 45) dash = true;
    else if (c === 124) bar = true;
    else if (c !== 58 && !isSpaceOrTab(c)) return false;
  }
  return dash && bar;
}

/** After the line's list markers: whether the line is paragraph text that a later indented line
 *  continues (not empty, not a heading, not a rule or setext underline); null when a list item
 *  starts with something the quick reading does not read (a quote, indented code). */
function continuable(copy: string, from: number, to: number): boolean | null {
  let i = from;
  for (;;) {
    let m = i;
    const c = copy.charCodeAt(m);
    if (c === 45 || c === 43 || c === 42) m++;
    else {
      while (m < to && m - i < 9 && copy.charCodeAt(m) >= 48 && copy.charCodeAt(m) <= 57) m++;
      if (m === i || (copy.charCodeAt(m) !== 46 && copy.charCodeAt(m) !== 41)) break;
      m++;
    }
    if (m < to && !isSpaceOrTab(copy.charCodeAt(m))) break;
    let w = m;
    while (w < to && isSpaceOrTab(copy.charCodeAt(w))) w++;
    if (w === to) return false;
    if (w - m > 4 || copy.charCodeAt(w) === 62 /* > */ || copy.charCodeAt(m) === 9) return null;
    i = w;
  }
  if (copy.charCodeAt(i) === 35 /* # */) {
    let h = i;
    while (h < to && copy.charCodeAt(h) === 35) h++;
    if (h - i <= 6 && (h === to || isSpaceOrTab(copy.charCodeAt(h)))) return false;
  }
  for (let k = i; k < to; k++) {
    const c = copy.charCodeAt(k);
    if (c !== 45 && c !== 61 && !isSpaceOrTab(c)) return true;
  }
  return false;
}

/** Whether the line closes a fence of `count` `fence` characters. */
function closesFence(copy: string, from: number, to: number, fence: number, count: number): boolean {
  let i = from;
  while (i < to && i - from < 3 && copy.charCodeAt(i) === 32) i++;
  const run = i;
  while (i < to && copy.charCodeAt(i) === fence) i++;
  if (i - run < count) return false;
  while (i < to && isSpaceOrTab(copy.charCodeAt(i))) i++;
  return i === to;
}

/**
 * The stretches of the body outside fenced code, as start, end, start, end...; null when a line
 * starts something the quick reading does not read.
 */
function textStretches(copy: string, from: number, lineStarts: number[]): number[] | null {
  const n = copy.length;
  const stretches: number[] = [];
  let stretch = from;
  let fence = 0;
  let fenceCount = 0;
  let paragraph = false;
  for (let start = from; start < n; ) {
    let end = copy.indexOf("\n", start);
    if (end < 0) end = n;
    if (fence !== 0) {
      if (closesFence(copy, start, end, fence, fenceCount)) {
        fence = 0;
        stretch = end + 1;
      }
    } else {
      let i = start;
      while (i < end && isSpaceOrTab(copy.charCodeAt(i))) i++;
      const c = copy.charCodeAt(i);
      if (i === end) {
        paragraph = false;
      } else if (c === 62 /* > */) {
        return null;
      } else {
        let run = i;
        if (c === 96 || c === 126) while (run < end && copy.charCodeAt(run) === c) run++;
        if (run - i >= 3) {
          // An opening fence; a "```" line with a "`" after it is a code span, left to the full reading.
          if (i > start || (c === 96 && copy.indexOf("`", run) < end && copy.indexOf("`", run) >= 0)) return null;
          if (stretch < start) stretches.push(stretch, start);
          fence = c;
          fenceCount = run - i;
          paragraph = false;
        } else {
          // Four columns of indentation make code unless the line continues a paragraph (or lies in
          // a list item, which the quick reading does not tell apart); fewer make none.
          if (i > start && !paragraph && (i - start > 3 || copy.lastIndexOf("\t", i) >= start)) return null;
          if ((c === 124 || c === 45 || c === 58) && isDelimiterRow(copy, i, end)) return null;
          const more = continuable(copy, i, end);
          if (more === null) return null;
          paragraph = more;
        }
      }
    }
    if (end < n) lineStarts.push(end + 1);
    start = end + 1;
  }
  if (fence === 0 && stretch < n) stretches.push(stretch, n);
  return stretches;
}

/** Per stretch of text: inline links as "[" , "](" , after ")" triples, and the places where a
 *  bare address may start. */
interface Inline {
  links: number[];
  addresses: number[];
}

/** Whether the non-blank word around `at`, in [from, to), holds a character that a bare address
 *  splitting the text there could change the meaning of. */
function touchesMarks(copy: string, at: number, from: number, to: number): boolean {
  let a = at;
  while (a > from && !isBlank(copy.charCodeAt(a - 1))) a--;
  let b = at;
  while (b < to && !isBlank(copy.charCodeAt(b))) b++;
  for (let i = a; i < b; i++) {
    const c = copy.charCodeAt(i);
    if (c === 91 || c === 93 || c === 35 || c === 124) return true;
  }
  return false;
}

function isBlank(c: number): boolean {
  return c === 32 || c === 9 || c === 10;
}

/** Finds the inline links and address openings of a stretch; false when it holds anything else. */
function inlineOf(copy: string, from: number, to: number, out: Inline): boolean {
  out.links.length = 0;
  out.addresses.length = 0;
  SUSPECT.lastIndex = from;
  let linkEnd = from;
  while (SUSPECT.test(copy)) {
    const at = SUSPECT.lastIndex - 1;
    if (at >= to) break;
    const c = copy.charCodeAt(at);
    switch (c) {
      case 42: {
        // "*" only as a list marker.
        let i = at;
        while (i > from && isSpaceOrTab(copy.charCodeAt(i - 1))) i--;
        if ((i > from && copy.charCodeAt(i - 1) !== 10) || !isSpaceOrTab(copy.charCodeAt(at + 1))) return false;
        break;
      }
      case 95:
        // "_" only inside a word, where it neither opens nor closes emphasis.
        if (at === from || at + 1 >= to) return false;
        if (!isWordChar(copy.charCodeAt(at - 1)) || !isWordChar(copy.charCodeAt(at + 1))) return false;
        break;
      case 38:
        ENTITY_AT.lastIndex = at;
        if (ENTITY_AT.test(copy)) return false;
        break;
      case 33:
        // An image; "![[" is an embed.
        if (copy.charCodeAt(at + 1) === 91 && copy.charCodeAt(at + 2) !== 91) return false;
        break;
      case 93: {
        const next = copy.charCodeAt(at + 1);
        if (next === 58) return false;
        if (next !== 40 || at < linkEnd) break;
        // "[text](destination)": the text on one line without brackets, not starting blank, not
        // after "[" or "!"; the destination without blanks, brackets or parentheses.
        const open = copy.lastIndexOf("[", at - 1);
        const lineEnd = copy.indexOf("\n", open);
        if (open < linkEnd || copy.indexOf("]", open + 1) < at || (lineEnd >= 0 && lineEnd < at)) return false;
        if (open > linkEnd && (copy.charCodeAt(open - 1) === 91 || copy.charCodeAt(open - 1) === 33)) return false;
        if (open + 1 < at && isWhiteSpace(copy.charCodeAt(open + 1))) return false;
        const close = copy.indexOf(")", at + 2);
        if (close < 0 || close >= to) return false;
        for (let i = at + 2; i < close; i++) {
          const d = copy.charCodeAt(i);
          if (isWhiteSpace(d) || d === 40 || d === 91 || d === 93 || d === 60 || d === 96) return false;
        }
        out.links.push(open, at, close + 1);
        linkEnd = close + 1;
        SUSPECT.lastIndex = linkEnd;
        break;
      }
      case 58:
        // Only "://", "mailto:" and "xmpp:" open an address.
        if (!copy.startsWith("//", at + 1) && !SCHEME_BEFORE.test(copy.slice(Math.max(from, at - 6), at))) break;
        if (touchesMarks(copy, at, from, to)) return false;
        out.addresses.push(at);
        break;
      case 64:
        if (touchesMarks(copy, at, from, to)) return false;
        out.addresses.push(at);
        break;
      default:
        return false;
    }
  }
  for (let at = copy.indexOf("www.", from); at >= 0 && at < to; at = copy.indexOf("www.", at + 4)) {
    let inDestination = false;
    for (let l = 0; l < out.links.length && !inDestination; l += 3) inDestination = at > out.links[l + 1]! && at < out.links[l + 2]!;
    if (inDestination) continue;
    if (touchesMarks(copy, at, from, to)) return false;
    out.addresses.push(at);
  }
  return true;
}

function quickReading(source: string): NoteParseResult | null {
  const { copy, dropped } = unifyLineEnds(source);
  const fm = findFrontmatter(copy);
  const lineStarts = [0];
  let from = 0;
  if (fm) {
    for (let i = copy.indexOf("\n"); i >= 0 && i < fm.end; i = copy.indexOf("\n", i + 1)) lineStarts.push(i + 1);
    from = fm.end + 1;
    lineStarts.push(from);
  }
  const result = emptyParseResult();
  if (from < copy.length) {
    // A link definition anywhere in the body (even in code) makes "[label]" a link.
    if (copy.indexOf("]:", from) >= 0) return null;
    const stretches = textStretches(copy, from, lineStarts);
    if (stretches === null) return null;
    const reader = new LinkScanner(copy, new Positions(source, dropped, lineStarts), result);
    const inline: Inline = { links: [], addresses: [] };
    for (let s = 0; s < stretches.length; s += 2) {
      const start = stretches[s]!;
      const end = stretches[s + 1]!;
      if (!inlineOf(copy, start, end, inline)) return null;
      const links = inline.links;
      reader.addresses = inline.addresses;
      let pos = start;
      for (let l = 0; l < links.length; l += 3) {
        if (!reader.run(pos, links[l]!)) return null;
        const link = markdownLinkAt(copy.slice(links[l + 1]! + 2, links[l + 2]! - 1), reader.map, links[l]!, links[l + 2]!);
        if (link !== null) {
          link.alias = copy.slice(links[l]! + 1, links[l + 1]!);
          result.links.push(link);
        }
        if (!reader.run(links[l]! + 1, links[l + 1]!)) return null;
        pos = links[l + 2]!;
      }
      if (!reader.run(pos, end)) return null;
    }
  }
  if (fm) addFrontmatter(result, readFrontmatter(fm.yaml));
  return result;
}

/** Finds the wiki links and tags of stretches of plain text, as the full reading finds them in
 *  its text runs. */
class LinkScanner {
  /** Where the wiki links of the run being scanned stand: start, end, start, end... */
  private readonly spans: number[] = [];
  /** Where bare addresses may start in the stretch being read: a wiki link may not hold one. */
  addresses: readonly number[] = [];

  constructor(
    private readonly copy: string,
    readonly map: Positions,
    private readonly result: NoteParseResult,
  ) {}

  /** The run [from, to); false when a wiki link in it is one the full reading would read otherwise. */
  run(from: number, to: number): boolean {
    if (from >= to) return true;
    const spans = this.spans;
    if (spans.length > 0) spans.length = 0;
    if (!this.wikiLinks(from, to, spans)) return false;
    this.tags(from, to, spans);
    return true;
  }

  private wikiLinks(from: number, to: number, spans: number[]): boolean {
    const text = this.copy;
    return scanWikiLinks(text, from, to, spans, (at, end, link) => {
      // Over a line end the full reading drops blanks; a bare address would split the run.
      const nl = text.indexOf("\n", at);
      if (nl >= 0 && nl < end) return false;
      for (const a of this.addresses) if (a >= at && a < end) return false;
      link.position = this.map.position(at);
      link.raw = this.map.text.slice(link.position.offset, this.map.original(end - 1) + 1);
      this.result.links.push(link);
      return true;
    });
  }

  private tags(from: number, to: number, spans: readonly number[]): void {
    scanTags(this.copy, from, to, spans, (h, tag) => {
      this.result.tags.push({ tag, source: "inline", position: this.map.position(h) });
    });
  }
}
