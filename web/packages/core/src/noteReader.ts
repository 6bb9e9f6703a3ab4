// Walks the blocks and inline elements of a note and collects what the interface needs: headings,
// links, tags, block ids and callouts. The vault's own syntax is looked for in text runs: stretches
// of plain text between markup, with escapes and entities decoded, as a reader of the rendered
// note sees them. Runs are kept as pieces of the note and only joined into text when they can hold
// a wiki link, a tag or a block id.
import type { BlockReader } from "./noteBlocks";
import {
  AUTOLINK,
  EMPHASIS,
  ENTITY,
  ESCAPE,
  HARD_BREAK,
  HOLDS_BRACKETS,
  HOLDS_CARET,
  HOLDS_HASH,
  INLINE_CODE,
  LINK,
  LINK_MARK,
  STRIKETHROUGH,
  URL,
  codeSpanText,
  decodeDestination,
  decodeEntity,
  isWhiteSpace,
  Finder,
  type Element,
} from "./noteInline";
import { isValidTag, type NoteCallout, type NoteLink, type NoteParseResult, type NotePosition } from "./noteResult";
import { hasUriScheme } from "./text";

const CALLOUT = /^\[!([^\]\s]+)\]([+-])?[ \t]*(.*)$/;
const TAG_CHAR = /[\p{L}\p{N}_/-]/u;

/** Per UTF-16 unit below the surrogates: 1 for a tag character, 2 for none, 0 not yet known. */
let bmpTagChars: Uint8Array | null = null;

/** The length (1 or 2 units) of the tag character at i, or 0 when there is none. */
function tagCharAt(text: string, i: number): number {
  const c = text.charCodeAt(i);
  if (c < 128) {
    return (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c === 95 || c === 47 || c === 45 ? 1 : 0;
  }
  if (c >= 0xd800 && c <= 0xdbff) {
    const d = text.charCodeAt(i + 1);
    if (!(d >= 0xdc00 && d <= 0xdfff)) return 0;
    return TAG_CHAR.test(text.slice(i, i + 2)) ? 2 : 0;
  }
  if (c >= 0xdc00 && c <= 0xdfff) return 0;
  bmpTagChars ??= new Uint8Array(65536);
  let k = bmpTagChars[c]!;
  if (k === 0) {
    k = TAG_CHAR.test(String.fromCharCode(c)) ? 1 : 2;
    bmpTagChars[c] = k;
  }
  return k === 1 ? 1 : 0;
}

function isBlockIdChar(c: number): boolean {
  return (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c === 45;
}

/** "^id" at the end of a text, after white space or at its start, followed only by white space. */
function trailingBlockId(text: string): string | null {
  let end = text.length;
  while (end > 0 && isWhiteSpace(text.charCodeAt(end - 1))) end--;
  let start = end;
  while (start > 0 && isBlockIdChar(text.charCodeAt(start - 1))) start--;
  if (start === end || start === 0 || text.charCodeAt(start - 1) !== 94 /* ^ */) return null;
  const caret = start - 1;
  if (caret > 0 && !isWhiteSpace(text.charCodeAt(caret - 1))) return null;
  return text.slice(start, end);
}

const NONE_DROPPED: number[] = [];

/** A parse result with nothing found yet. */
export function emptyParseResult(): NoteParseResult {
  return { frontmatter: null, headings: [], links: [], tags: [], aliases: [], blockIds: [], callouts: [] };
}

/** How many entries of an ascending list are at most value. */
export function countAtMost(sorted: readonly number[], value: number): number {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sorted[mid]! <= value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** Where in the original text the places of the parse copy lie. */
export interface SourcePlaces {
  readonly text: string;
  original(copyOffset: number): number;
  position(copyOffset: number): NotePosition;
}

/** The ASCII characters whose escapes decodeURI keeps as written. */
const URI_RESERVED = ";/?:@&=+$,#";

function hexDigit(c: number): number {
  return c >= 48 && c <= 57 ? c - 48 : (c | 32) >= 97 && (c | 32) <= 102 ? (c | 32) - 87 : -1;
}

/**
 * The text with its percent escapes decoded as decodeURI decodes them, or as written where one
 * does not decode. Escapes of ASCII characters, what most link destinations hold, are decoded here:
 * the engine's decodeURI costs many times more than the few escapes of a destination.
 */
export function decodeEscapes(text: string): string {
  let p = text.indexOf("%");
  if (p < 0) return text;
  let out = "";
  let from = 0;
  for (; p >= 0; p = text.indexOf("%", from)) {
    const high = hexDigit(text.charCodeAt(p + 1));
    const low = hexDigit(text.charCodeAt(p + 2));
    if (high < 0 || high > 7 || low < 0) {
      // Not an escape, or one of a byte of a longer UTF-8 sequence: the engine's rules decide.
      try {
        return decodeURI(text);
      } catch {
        return text;
      }
    }
    const c = String.fromCharCode(high * 16 + low);
    out += text.slice(from, p) + (URI_RESERVED.includes(c) ? text.slice(p, p + 3) : c);
    from = p + 3;
  }
  return out + text.slice(from);
}

/** The Markdown link that stands at [from, to) of the parse copy with a destination as written,
 *  or null when that names a web address (any URI scheme) or is a bare "#". */
export function markdownLinkAt(written: string, map: SourcePlaces, from: number, to: number): NoteLink | null {
  let dest = written.startsWith("<") && written.endsWith(">") ? written.slice(1, -1) : written;
  dest = decodeDestination(dest);
  if (hasUriScheme(dest) || dest === "#") return null;
  const decoded = decodeEscapes(dest);
  const hash = decoded.indexOf("#");
  const link: NoteLink = {
    kind: "markdown",
    target: hash < 0 ? decoded : decoded.slice(0, hash),
    raw: map.text.slice(map.original(from), map.original(to - 1) + 1),
    position: map.position(from),
  };
  if (hash >= 0) {
    const fragment = decoded.slice(hash + 1);
    if (fragment.startsWith("^")) link.block = fragment.slice(1);
    else link.heading = fragment;
  }
  return link;
}

/** The callout a block quote's first text run opens, if any. */
export function calloutOf(run: string): Omit<NoteCallout, "position"> | null {
  const nl = run.indexOf("\n");
  const m = CALLOUT.exec(nl < 0 ? run : run.slice(0, nl));
  if (!m) return null;
  const callout: Omit<NoteCallout, "position"> = { type: m[1]!.toLowerCase(), title: m[3]!.trim() };
  if (m[2]) callout.fold = m[2] as "+" | "-";
  return callout;
}

/** The text with every CR LF and lone CR as one line feed, and where carriage returns were dropped. */
export function unifyLineEnds(text: string): { copy: string; dropped: number[] } {
  if (!text.includes("\r")) return { copy: text, dropped: NONE_DROPPED };
  const dropped: number[] = [];
  let copy = "";
  let from = 0;
  for (let i = text.indexOf("\r"); i >= 0; i = text.indexOf("\r", i + 1)) {
    copy += text.slice(from, i);
    if (text.charCodeAt(i + 1) === 10) {
      dropped.push(copy.length);
      from = i + 1;
    } else {
      copy += "\n";
      from = i + 1;
    }
  }
  return { copy: copy + text.slice(from), dropped };
}

/** Where in the original text a position of the parse copy lies. */
export class Positions implements SourcePlaces {
  constructor(
    readonly text: string,
    /** Offsets in the parse copy after which one carriage return was dropped. */
    private readonly dropped: readonly number[],
    /** Where each line of the parse copy starts, in order. */
    private readonly lineStarts: readonly number[],
  ) {}

  original(copyOffset: number): number {
    return this.dropped.length === 0 ? copyOffset : copyOffset + countAtMost(this.dropped, copyOffset);
  }

  position(copyOffset: number): NotePosition {
    return { line: countAtMost(this.lineStarts, copyOffset), offset: this.original(copyOffset) };
  }
}

/** One text run: pieces of the parse copy, and decoded characters standing at one place. The
 *  arrays are reused from run to run; `pieces` says how many entries are live. */
class Run {
  /** Per piece: its start in the run, its start in the copy, its end in the copy, its decoded
   *  text (null for a piece of the copy). */
  private readonly runStart: number[] = [];
  private readonly copyStart: number[] = [];
  private readonly copyEnd: number[] = [];
  private readonly decoded: (string | null)[] = [];
  private pieces = 0;
  length = 0;
  hasDecoded = false;
  /** The run holds text the inline reader did not look at (a web address, a raw entity). */
  unscanned = false;
  private joined: string | null = null;

  constructor(private readonly copy: string) {}

  clear(): void {
    this.pieces = 0;
    this.length = 0;
    this.hasDecoded = false;
    this.unscanned = false;
    this.joined = null;
  }

  private add(from: number, to: number, decoded: string | null, length: number): void {
    const i = this.pieces++;
    this.runStart[i] = this.length;
    this.copyStart[i] = from;
    this.copyEnd[i] = to;
    this.decoded[i] = decoded;
    this.length += length;
    this.joined = null;
  }

  addSlice(from: number, to: number): void {
    this.add(from, to, null, to - from);
  }

  addDecoded(text: string, at: number): void {
    this.add(at, at + 1, text, text.length);
    this.hasDecoded = true;
  }

  text(): string {
    if (this.joined === null) {
      const n = this.pieces;
      if (n === 1 && !this.hasDecoded) {
        this.joined = this.copy.slice(this.copyStart[0]!, this.copyEnd[0]!);
      } else {
        let t = "";
        for (let i = 0; i < n; i++) t += this.decoded[i] ?? this.copy.slice(this.copyStart[i]!, this.copyEnd[i]!);
        this.joined = t;
      }
    }
    return this.joined;
  }

  /** The copy offset of an index in the run: a decoded character points at its escape or entity. */
  copyOffset(index: number): number {
    let lo = 0;
    let hi = this.pieces - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.runStart[mid]! <= index) lo = mid;
      else hi = mid - 1;
    }
    return this.decoded[lo] !== null ? this.copyStart[lo]! : this.copyStart[lo]! + (index - this.runStart[lo]!);
  }

  /** The stretch of the copy the run's pieces lie in. */
  get copyFrom(): number {
    return this.copyStart[0]!;
  }

  get copyTo(): number {
    return this.copyEnd[this.pieces - 1]!;
  }
}

const NO_MARKS: readonly number[] = [];

/** One element being walked: its children, the next of them, where its text has got to, where
 *  its text ends, from where on children are no longer its text (a link's destination), a child
 *  to pass over, and for a link the Markdown link it records (null for none). */
interface Frame {
  children: readonly Element[];
  next: number;
  pos: number;
  end: number;
  limit: number;
  skip: Element | undefined;
  link: NoteLink | null | undefined;
}

export class NoteReader implements BlockReader {
  private readonly run: Run;
  private atLineStart = true;
  /** Texts being gathered for a heading or a link's visible text. */
  private readonly collectors: string[] = [];
  /** While the first paragraph of a block quote is read: where the quote starts. */
  private calloutAt = -1;
  private firstRunOfContainer = true;
  /** The elements being walked, outermost first; reused from block to block. */
  private readonly frames: Frame[] = [];
  /** Where the wiki links of the run being scanned stand: start, end, start, end... */
  private readonly spans: number[] = [];
  /** What the text of the block being read holds (HOLDS_ flags). */
  private holds = 0;
  /** Quote markers inside the block being read, and the first not yet passed. */
  private marks: readonly number[] = [];
  private markIndex = 0;
  private readonly lineFeeds: Finder;
  private readonly brackets: Finder;
  private readonly hashes: Finder;
  private readonly carets: Finder;

  constructor(
    private readonly copy: string,
    private readonly map: Positions,
    private readonly result: NoteParseResult,
  ) {
    this.run = new Run(copy);
    this.lineFeeds = new Finder(copy, "\n");
    this.brackets = new Finder(copy, "[[");
    this.hashes = new Finder(copy, "#");
    this.carets = new Finder(copy, "^");
  }

  paragraph(from: number, to: number, children: readonly Element[], holds: number, marks: readonly number[], calloutAt: number): void {
    this.calloutAt = calloutAt;
    this.container(from, to, children, holds, marks, true);
    this.calloutAt = -1;
  }

  heading(depth: number, from: number, to: number, children: readonly Element[], holds: number, marks: readonly number[]): void {
    const position = this.map.position(from);
    this.collectors.push("");
    this.container(from, to, children, holds, marks, false);
    const text = this.collectors.pop()!.trim();
    this.result.headings.push({ depth, text, position });
  }

  cell(from: number, to: number, children: readonly Element[], holds: number): void {
    this.container(from, to, children, holds, NO_MARKS, false);
  }

  private container(
    from: number,
    to: number,
    children: readonly Element[],
    holds: number,
    marks: readonly number[],
    blockIds: boolean,
  ) {
    this.holds = holds;
    this.marks = marks;
    this.markIndex = 0;
    this.atLineStart = true;
    this.firstRunOfContainer = true;
    this.inline(from, to, children);
    if (blockIds && this.run.length > 0 && this.mayHold(this.carets, HOLDS_CARET)) {
      const id = trailingBlockId(this.run.text());
      if (id !== null) this.result.blockIds.push(id);
    }
    this.endRun();
  }

  /**
   * Walks elements and the text between them in document order. Emphasis and links are entered
   * on a stack of their own rather than by recursion: nesting has no limit in the text.
   */
  private inline(from: number, to: number, children: readonly Element[]) {
    if (children.length === 0) {
      this.gap(from, to);
      return;
    }
    const stack = this.frames;
    let depth = 0;
    this.enter(depth++, children, from, to, Infinity, undefined, undefined);
    while (depth > 0) {
      const frame = stack[depth - 1]!;
      const child = frame.children[frame.next];
      if (child === undefined || child.from >= frame.limit) {
        this.gap(frame.pos, frame.end);
        depth--;
        if (frame.link !== undefined) {
          this.endRun();
          if (frame.link !== null) frame.link.alias = this.collectors.pop()!;
        }
        continue;
      }
      frame.next++;
      if (child === frame.skip) continue;
      this.gap(frame.pos, child.from);
      frame.pos = child.to;
      if (child.type === EMPHASIS || child.type === STRIKETHROUGH) {
        this.enter(depth++, child.children, child.from, child.to, Infinity, undefined, undefined);
      } else if (child.type === LINK) {
        this.link(child, depth++);
      } else {
        this.element(child);
      }
    }
  }

  /** Sets up the walk of one element's children at a depth of the stack (frames are reused). */
  private enter(
    depth: number,
    children: readonly Element[],
    pos: number,
    end: number,
    limit: number,
    skip: Element | undefined,
    link: NoteLink | null | undefined,
  ): void {
    let frame = this.frames[depth];
    if (frame === undefined) this.frames[depth] = frame = { children, next: 0, pos, end, limit, skip, link };
    else {
      frame.children = children;
      frame.next = 0;
      frame.pos = pos;
      frame.end = end;
      frame.limit = limit;
      frame.skip = skip;
      frame.link = link;
    }
  }

  private element(node: Element) {
    switch (node.type) {
      case ESCAPE:
        this.decoded(this.copy.slice(node.from + 1, node.to), node.from + 1);
        return;
      case ENTITY: {
        const text = decodeEntity(this.copy.slice(node.from, node.to));
        if (text === null) {
          this.run.unscanned = true;
          this.gap(node.from, node.to);
        } else {
          this.decoded(text, node.from);
        }
        return;
      }
      case HARD_BREAK:
        this.endRun();
        this.atLineStart = true;
        return;
      case INLINE_CODE: {
        this.endRun();
        const open = node.children[0];
        const close = node.children[node.children.length - 1];
        if (open && close && open !== close && this.collectors.length > 0) {
          this.collect(codeSpanText(this.copy.slice(open.to, close.from)));
        }
        return;
      }
      case AUTOLINK:
      case URL: {
        // A bare or bracketed web address: a link of its own whose text is a run of its own.
        this.endRun();
        const url = node.type === URL ? node : node.children.find((c) => c.type === URL);
        if (url) {
          this.run.unscanned = true;
          this.gap(url.from, url.to);
        }
        this.endRun();
        return;
      }
      default:
        // Marks, images, raw HTML, footnote calls: no text, and they split runs.
        this.endRun();
    }
  }

  /** Starts a link at a depth of the walk: records it when it is an inline one, and sets up the
   *  walk of its visible text, which is made of runs of its own between its brackets. */
  private link(node: Element, depth: number): void {
    this.endRun();
    let opening: Element | undefined;
    let close: Element | undefined;
    for (const c of node.children) {
      if (c.type !== LINK_MARK) continue;
      if (opening === undefined) opening = c;
      else if (this.copy.charCodeAt(c.from) === 93 /* ] */) {
        close = c;
        break;
      }
    }
    // An inline link has its "(" mark right after the "]"; a reference link has none.
    const after = close?.to ?? -1;
    const inline = after >= 0 && node.children.some((c) => c.type === LINK_MARK && c.from === after);
    const record = inline ? this.markdownLink(node, after) : null;
    if (record) this.collectors.push("");
    const textEnd = close ? close.from : node.to;
    this.enter(depth, node.children, opening ? opening.to : node.from, textEnd, textEnd, opening, record);
  }

  private markdownLink(node: Element, destinationFrom: number): NoteLink | null {
    // The destination, not a web address written in the link's text.
    const url = node.children.find((c) => c.type === URL && c.from >= destinationFrom);
    const link = markdownLinkAt(url ? this.copy.slice(url.from, url.to) : "", this.map, node.from, node.to);
    if (link) this.result.links.push(link);
    return link;
  }

  /** Text of the parse copy between from and to, less the quote markers in it. */
  private gap(from: number, to: number) {
    const marks = this.marks;
    let pos = from;
    while (this.markIndex < marks.length && marks[this.markIndex]! < from) this.markIndex++;
    while (this.markIndex < marks.length && marks[this.markIndex]! < to) {
      this.text(pos, marks[this.markIndex]!);
      pos = marks[this.markIndex]! + 1;
      this.markIndex++;
    }
    this.text(pos, to);
  }

  /** Plain text: line-start indentation and white space before a line end are not part of a run,
   *  as in the rendered note. */
  private text(from: number, to: number) {
    const copy = this.copy;
    let pos = from;
    while (pos < to) {
      if (this.atLineStart) {
        while (pos < to && (copy.charCodeAt(pos) === 32 || copy.charCodeAt(pos) === 9)) pos++;
        if (pos >= to) return;
      }
      const nl = this.lineFeeds.next(pos);
      if (nl >= to) {
        this.slice(pos, to);
        this.atLineStart = false;
        return;
      }
      let end = nl;
      while (end > pos && (copy.charCodeAt(end - 1) === 32 || copy.charCodeAt(end - 1) === 9)) end--;
      this.slice(pos, end);
      this.slice(nl, nl + 1);
      this.atLineStart = true;
      pos = nl + 1;
    }
  }

  private slice(from: number, to: number) {
    if (to <= from) return;
    this.run.addSlice(from, to);
    if (this.collectors.length > 0) this.collect(this.copy.slice(from, to));
  }

  private decoded(text: string, at: number) {
    this.run.addDecoded(text, at);
    if (this.collectors.length > 0) this.collect(text);
    this.atLineStart = false;
  }

  private collect(text: string) {
    for (let i = 0; i < this.collectors.length; i++) this.collectors[i] += text;
  }

  /** Whether the current run can hold the needle of a finder: text the inline reader passed over
   *  or decoded is always looked at; plain text only when its section holds the needle at all. */
  private mayHold(finder: Finder, flag: number): boolean {
    const run = this.run;
    return run.hasDecoded || run.unscanned || ((this.holds & flag) !== 0 && finder.within(run.copyFrom, run.copyTo));
  }

  private endRun() {
    const run = this.run;
    if (run.length > 0) {
      if (this.firstRunOfContainer && this.calloutAt >= 0) this.callout(run);
      this.scanRun(run);
      run.clear();
    }
    this.firstRunOfContainer = false;
  }

  private callout(run: Run) {
    const found = calloutOf(run.text());
    if (!found) return;
    const callout: NoteCallout = { type: found.type, title: found.title, position: this.map.position(this.calloutAt) };
    if (found.fold) callout.fold = found.fold;
    this.result.callouts.push(callout);
  }

  private scanRun(run: Run) {
    const wiki = this.mayHold(this.brackets, HOLDS_BRACKETS);
    if (!wiki && !this.mayHold(this.hashes, HOLDS_HASH)) return;
    const text = run.text();
    // Wiki links first; their text counts as white space for the tags after them.
    const spans = this.spans;
    if (spans.length > 0) spans.length = 0;
    if (wiki) this.wikiLinks(run, text, spans);
    this.tags(run, text, spans);
  }

  /** Every wiki link of the run, left to right. */
  private wikiLinks(run: Run, text: string, spans: number[]) {
    scanWikiLinks(text, 0, text.length, spans, (at, end, link) => {
      const position = this.map.position(run.copyOffset(at));
      // The link as it stands in the note, which differs from the run's text after escapes.
      link.raw = this.map.text.slice(position.offset, this.map.original(run.copyOffset(end - 1)) + 1);
      link.position = position;
      this.result.links.push(link);
      return true;
    });
  }

  private tags(run: Run, text: string, spans: readonly number[]) {
    scanTags(text, 0, text.length, spans, (h, tag) => {
      this.result.tags.push({ tag, source: "inline", position: this.map.position(run.copyOffset(h)) });
    });
  }
}

const NO_POSITION: NotePosition = { line: 0, offset: 0 };

/**
 * Every "[[target#fragment|alias]]" (with an optional "!" before it) in text[from, to), left to
 * right, each handed to `found` with where it stands (its "!" included) and its fields but raw and
 * position, which the caller sets; the search stops when `found` says false, and gives false then.
 * The target ends at the first "]", "|" or "#", and everything after that point decides alone
 * whether a link ends there, so a failed opening lets the search go on from that point. Where each
 * link stands is also added to `spans`, as start, end.
 */
export function scanWikiLinks(
  text: string,
  from: number,
  n: number,
  spans: number[],
  found: (at: number, end: number, link: NoteLink) => boolean,
): boolean {
  for (;;) {
    const k = text.indexOf("[[", from);
    if (k < 0 || k + 1 >= n) return true;
    let i = k + 2;
    while (i < n) {
      const c = text.charCodeAt(i);
      if (c === 93 || c === 124 || c === 35) break;
      i++;
    }
    const targetEnd = i;
    let caret = false;
    let fragmentStart = -1;
    let fragmentEnd = -1;
    let aliasStart = -1;
    if (i < n && text.charCodeAt(i) === 35 /* # */) {
      i++;
      if (i < n && text.charCodeAt(i) === 94 /* ^ */) {
        caret = true;
        i++;
      }
      fragmentStart = i;
      while (i < n && text.charCodeAt(i) !== 93 && text.charCodeAt(i) !== 124) i++;
      fragmentEnd = i;
    }
    if (i < n && text.charCodeAt(i) === 124 /* | */) {
      i++;
      aliasStart = i;
      while (i < n && text.charCodeAt(i) !== 93) i++;
    }
    if (!(i + 1 < n && text.charCodeAt(i) === 93 && text.charCodeAt(i + 1) === 93)) {
      from = Math.max(k + 1, targetEnd);
      continue;
    }
    const embed = k > from && text.charCodeAt(k - 1) === 33; /* ! */
    const at = embed ? k - 1 : k;
    const end = i + 2;
    const link: NoteLink = {
      kind: embed ? "embed" : "wikilink",
      target: text.slice(k + 2, targetEnd).trim(),
      raw: "",
      position: NO_POSITION,
    };
    if (fragmentStart >= 0) {
      const fragment = text.slice(fragmentStart, fragmentEnd).trim();
      if (fragment) {
        if (caret) link.block = fragment;
        else link.heading = fragment;
      }
    }
    if (aliasStart >= 0) link.alias = text.slice(aliasStart, i).trim();
    if (!found(at, end, link)) return false;
    spans.push(at, end);
    from = end;
  }
}

/** Every tag in text[start, to): "#" and tag characters, at the start or after white space or
 *  "(" or a wiki link (whose text counts as white space; `spans` says where they stand). */
export function scanTags(text: string, start: number, to: number, spans: readonly number[], found: (at: number, tag: string) => void): void {
  let from = start;
  let span = 0;
  for (;;) {
    const h = text.indexOf("#", from);
    if (h < 0 || h >= to) return;
    while (span < spans.length && spans[span + 1]! <= h) span += 2;
    if (span < spans.length && spans[span]! <= h) {
      from = spans[span + 1]!;
      continue;
    }
    const blankBefore = span > 0 && spans[span - 1] === h;
    if (h > start && !blankBefore) {
      const c = text.charCodeAt(h - 1);
      if (c !== 40 /* ( */ && !isWhiteSpace(c)) {
        from = h + 1;
        continue;
      }
    }
    let e = h + 1;
    for (let w = tagCharAt(text, e); w > 0 && e < to; w = tagCharAt(text, e)) e += w;
    if (e === h + 1) {
      from = h + 1;
      continue;
    }
    const tag = text.slice(h + 1, e);
    if (isValidTag(tag)) found(h, tag);
    from = e;
  }
}
