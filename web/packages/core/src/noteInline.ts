// The inline half of the note reader: one section of inline text (a paragraph, a heading, a table
// cell) becomes a list of elements — escapes, entities, code spans, raw HTML, web addresses,
// emphasis and links — by the CommonMark rules with the GitHub extensions, as the editor's parser
// reads them. Whatever is not an element is text, which the note reader scans for the vault's own
// syntax. Only characters that can open something are looked at; the rest is skipped in one loop.
import { characterEntities } from "character-entities";

// Element kinds. Marks are kept where the note reader needs their place (a link's brackets, a code
// span's backticks); every kind but text-like ones splits the text runs around it.
export const ESCAPE = 1;
export const ENTITY = 2;
export const HARD_BREAK = 3;
export const EMPHASIS = 4;
export const STRIKETHROUGH = 5;
export const LINK = 6;
export const IMAGE = 7;
export const INLINE_CODE = 8;
export const HTML = 9;
export const AUTOLINK = 10;
export const URL = 11;
export const LINK_MARK = 12;
export const EMPHASIS_MARK = 13;
export const LINK_TITLE = 14;
export const LINK_LABEL = 15;
export const FOOTNOTE_REFERENCE = 16;
export const HEADER_MARK = 17;
export const TASK_MARKER = 18;
export const CODE_MARK = 19;

export class Element {
  constructor(
    readonly type: number,
    readonly from: number,
    readonly to: number,
    readonly children: readonly Element[] = NO_CHILDREN,
  ) {}
}

const NO_CHILDREN: readonly Element[] = [];

/** Reference and footnote labels the note defines, normalized; a bracket pair whose label is not
 *  among them is text, so "[[Note]]" reaches the text runs whole. */
export interface Definitions {
  links: Set<string>;
  footnotes: Set<string>;
}

export function normalizeLabel(label: string): string {
  return label.trim().replace(/\s+/g, " ").toLowerCase().toUpperCase();
}

const DEFINITION = /^[ \t>]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)?\[((?:[^\\[\]]|\\.){1,999})\]:/gm;

const NO_DEFINITIONS: Definitions = { links: new Set(), footnotes: new Set() };

export function collectDefinitions(text: string): Definitions {
  if (!text.includes("]:")) return NO_DEFINITIONS;
  const defs: Definitions = { links: new Set(), footnotes: new Set() };
  for (const m of text.matchAll(DEFINITION)) {
    const label = m[1]!;
    if (label.startsWith("^")) defs.footnotes.add(normalizeLabel(label.slice(1)));
    else defs.links.add(normalizeLabel(label));
  }
  return defs;
}

// ---------------------------------------------------------------------------------------------
// Characters: entities, escapes, code spans.

const NUMERIC_ENTITY = /^&#(?:([0-9]{1,7})|[xX]([0-9a-fA-F]{1,6}));$/;

/** The text of a character reference, or null when it is none (then it stays as written). */
export function decodeEntity(ref: string): string | null {
  const num = NUMERIC_ENTITY.exec(ref);
  if (num) {
    const cp = num[1] !== undefined ? parseInt(num[1], 10) : parseInt(num[2]!, 16);
    if (cp === 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return "\ufffd";
    return String.fromCodePoint(cp);
  }
  if (ref.startsWith("&#")) return null;
  const name = ref.slice(1, -1);
  return Object.hasOwn(characterEntities, name) ? characterEntities[name]! : null;
}

/** Backslash escapes and character references of a link destination, decoded. */
export function decodeDestination(text: string): string {
  if (!text.includes("\\") && !text.includes("&")) return text;
  return text.replace(/\\([!-/:-@[-`{-~])|&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{0,31});/g, (m, esc) =>
    esc !== undefined ? esc : (decodeEntity(m) ?? m),
  );
}

/** The content of a code span: line ends as spaces, one space stripped from each side of padded
 *  content. */
export function codeSpanText(raw: string): string {
  const t = raw.replace(/\n/g, " ");
  return t.startsWith(" ") && t.endsWith(" ") && t.trim() !== "" ? t.slice(1, -1) : t;
}

/** The first index of a needle at or after a position, remembered so a forward walk over the note
 *  searches each stretch once. */
export class Finder {
  private at = -1;
  private from = Infinity;

  constructor(
    private readonly text: string,
    private readonly needle: string,
  ) {}

  /** Whether the needle occurs with its start in [from, to). */
  within(from: number, to: number): boolean {
    return this.next(from) < to;
  }

  next(from: number): number {
    if (from < this.from || (this.at >= 0 && this.at < from)) {
      this.from = from;
      this.at = this.text.indexOf(this.needle, from);
    }
    return this.at < 0 ? Infinity : this.at;
  }
}

// ---------------------------------------------------------------------------------------------
// Character classes.

const OPENS = 1; // a character some inline rule starts at
const ADDRESS = 2; // a character a bare web or mail address can start at
const ESCAPABLE = 4; // a character a backslash escapes
const NOTED = 8; // a character the note reader looks for in text ("#", "^")
const SUSPECT = 16; // a character of every opening of a bare address ("@", ":", ".")

/** The characters where the scan of a section stops while no bare address is looked for: OPENS,
 *  NOTED and SUSPECT. Searching with a pattern passes over the plain text between them faster
 *  than a loop over its characters; with addresses looked for, every word stops the scan, and the
 *  loop is the faster. */
const STOPS = /[\\&`<*_~[!\]\n#^@:.]/g;

/** Per ASCII character: the flags above, built on first use. */
let asciiFlags: Uint8Array | null = null;

function flagsTable(): Uint8Array {
  if (asciiFlags === null) {
    const t = new Uint8Array(128);
    const mark = (chars: string, flag: number) => {
      for (const c of chars) t[c.charCodeAt(0)]! |= flag;
    };
    mark("\\&`<*_~[!]\n", OPENS);
    mark("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.+-", ADDRESS);
    mark("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", ESCAPABLE);
    mark("#^", NOTED);
    mark("@:.", SUSPECT);
    asciiFlags = t;
  }
  return asciiFlags;
}

const PUNCTUATION = /[\p{S}|\p{P}]/u;
const WHITE = /\s/;
const SPACE_CLASS = 1;
const PUNCT_CLASS = 2;
const KNOWN_CLASS = 4;
/** Per UTF-16 unit: white space (as /\s/ sees it) and punctuation or symbol, filled on first use. */
let unitClasses: Uint8Array | null = null;

function classOf(c: number): number {
  unitClasses ??= new Uint8Array(65536);
  let k = unitClasses[c]!;
  if (k === 0) {
    const s = String.fromCharCode(c);
    k = KNOWN_CLASS | (WHITE.test(s) ? SPACE_CLASS : 0) | (PUNCTUATION.test(s) ? PUNCT_CLASS : 0);
    unitClasses[c] = k;
  }
  return k;
}

/** White space or no character at all, as emphasis flanking counts it. */
function spaceOrNone(c: number): boolean {
  return c < 0 || (classOf(c) & SPACE_CLASS) !== 0;
}

function punctuation(c: number): boolean {
  return c >= 0 && (classOf(c) & PUNCT_CLASS) !== 0;
}

export function isWhiteSpace(c: number): boolean {
  return (classOf(c) & SPACE_CLASS) !== 0;
}

/** Whether a delimiter run between the characters before and after it is left-flanking (may
 *  open) and right-flanking (may close). */
function flanking(before: number, after: number): { left: boolean; right: boolean } {
  const pBefore = punctuation(before);
  const pAfter = punctuation(after);
  const sBefore = spaceOrNone(before);
  const sAfter = spaceOrNone(after);
  return {
    left: !sAfter && (!pAfter || sBefore || pBefore),
    right: !sBefore && (!pBefore || sAfter || pAfter),
  };
}

function isSpace(c: number): boolean {
  return c === 32 || c === 9 || c === 10 || c === 13;
}

// ---------------------------------------------------------------------------------------------
// Delimiters waiting for a match: emphasis runs and link or image openings.

const OPEN = 1;
const CLOSE = 2;

const EMPHASIS_UNDERSCORE = 1;
const EMPHASIS_ASTERISK = 2;
const STRIKE = 3;
const LINK_START = 4;
const IMAGE_START = 5;

class Delimiter {
  constructor(
    readonly kind: number,
    readonly from: number,
    readonly to: number,
    public side: number,
    readonly size = to - from,
  ) {}
}

type Part = Element | Delimiter | null;

const AUTOLINK_START = /(www\.)|(https?:\/\/)|([\w.+-]{1,100}@)|(mailto:|xmpp:)/y;
const URL_BODY = /[\w-]+(\.[\w-]+)+(:\d+)?(\/[^\s<]*)?/y;
const LAST_TWO_DOMAIN_WORDS = /[\w-]+\.[\w-]+($|[/:])/;
const EMAIL = /[\w.+-]+@[\w-]+(\.[\w.-]+)+/y;
const XMPP_RESOURCE = /\/[a-zA-Z\d@.]+/y;
const ANGLE_AUTOLINK =
  /^(?:[a-z][-\w+.]+:[^\s>]+|[a-z\d.!#$%&'*+/=?^_`{|}~-]+@[a-z\d](?:[a-z\d-]{0,61}[a-z\d])?(?:\.[a-z\d](?:[a-z\d-]{0,61}[a-z\d])?)*)>/i;
const CLOSING_TAG = /^\/[a-zA-Z][\w-]*\s*>/;
const OPENING_TAG = /^[a-zA-Z][\w-]*(\s+[a-zA-Z:_][\w-.:]*(?:\s*=\s*(?:[^\s"'=<>`]+|'[^']*'|"[^"]*"))?)*\s*\/?>/;
const ENTITY_BODY = /^(?:#\d+|#x[a-f\d]+|\w+);/i;
const REFERENCE_LABEL = /^\[((?:[^\\[\]]|\\.){0,999})\]/;
const TRAILING_ENTITY = /&(?:#\d+|#x[a-f\d]+|\w+);$/;
const NO_BRACKET = /([^[\]]|\[[^\]]*\])*/;

/** What a section's text (outside its elements) holds, for the note reader: */
export const HOLDS_HASH = 1;
export const HOLDS_CARET = 2;
export const HOLDS_BRACKETS = 4;

/**
 * Reads sections of inline text. A section is the stretch [lo, hi) of a string, which is the note
 * itself where the section stands in it unchanged, or the section's own text with the markup of
 * enclosing blocks blanked; `delta` turns string indices into note offsets. Rules work on string
 * indices; elements carry note offsets.
 */
export class InlineParser {
  private src = "";
  private lo = 0;
  private hi = 0;
  private delta = 0;
  private readonly parts: Part[] = [];
  /** Indices of link and image openings in parts, innermost last. */
  private readonly openers: number[] = [];
  /** Link openings before this index may no longer open a link (links do not nest). */
  private deadLinksBelow = 0;
  /** The section as a string of its own, for the rules written as patterns. */
  private sectionText: string | null = null;
  /** The last answer of each forward search, so repeated openings never rescan the section. */
  private searches: Map<string, { from: number; at: number }> | null = null;
  /** HOLDS_ flags of the section last read. */
  holds = 0;

  constructor(private readonly defs: Definitions) {}

  /** The elements of the section [lo, hi) of src. */
  parse(src: string, lo: number, hi: number, delta: number): readonly Element[] {
    this.src = src;
    this.lo = lo;
    this.hi = hi;
    this.delta = delta;
    this.sectionText = null;
    this.searches = null;
    const flags = flagsTable();
    // Bare addresses are only looked for in a section that holds the opening of one; the first
    // such opening met sends the reading back to the start with them switched on.
    let addresses = false;
    restart: for (;;) {
      if (this.parts.length > 0) this.parts.length = 0;
      if (this.openers.length > 0) this.openers.length = 0;
      this.deadLinksBelow = 0;
      this.holds = 0;
      // The pattern searches the section on its own, so that it never runs past the section's end.
      const section = this.section();
      let pos = lo;
      scan: while (pos < hi) {
        let c: number;
        if (addresses) {
          c = src.charCodeAt(pos);
          while (c >= 128 || (flags[c]! & (OPENS | NOTED | ADDRESS)) === 0) {
            if (++pos >= hi) break scan;
            c = src.charCodeAt(pos);
          }
        } else {
          STOPS.lastIndex = pos - lo;
          if (!STOPS.test(section)) break;
          pos = lo + STOPS.lastIndex - 1;
          c = src.charCodeAt(pos);
        }
        if (c === 35 || c === 94) {
          this.holds |= c === 35 ? HOLDS_HASH : HOLDS_CARET;
          pos++;
          continue;
        }
        if (addresses && (flags[c]! & (ADDRESS | OPENS)) === ADDRESS) {
          // An address starts only where a word starts.
          const end = pos > lo && isWordUnit(src.charCodeAt(pos - 1)) ? -1 : this.address(pos);
          if (end >= 0) {
            pos = end;
            continue;
          }
          // The letters and digits after a letter or digit start nothing.
          pos++;
          if (isWordUnit(c)) while (pos < hi && isAlphanumeric(src.charCodeAt(pos))) pos++;
          continue;
        }
        if (!addresses && flags[c]! & SUSPECT) {
          // Most of these are full stops, which only matter after "www".
          if ((c !== 46 || src.charCodeAt(pos - 1) === 119) && this.opensAddress(c, pos)) {
            addresses = true;
            continue restart;
          }
          pos++;
          continue;
        }
        const end = this.at(c, pos, addresses);
        pos = end >= 0 ? end : pos + 1;
      }
      return this.resolveMarkers(0);
    }
  }

  private char(pos: number): number {
    return pos >= this.hi ? -1 : this.src.charCodeAt(pos);
  }

  /** The character before pos within the section, or -1. */
  private before(pos: number): number {
    return pos > this.lo ? this.src.charCodeAt(pos - 1) : -1;
  }

  private section(): string {
    this.sectionText ??= this.src.slice(this.lo, this.hi);
    return this.sectionText;
  }

  private startsWithin(text: string, pos: number): boolean {
    return pos >= this.lo && pos + text.length <= this.hi && this.src.startsWith(text, pos);
  }

  /** Whether the character at pos ends or is part of "www.", "http://", "https://", "@",
   *  "mailto:" or "xmpp:". */
  private opensAddress(c: number, pos: number): boolean {
    if (c === 64 /* @ */) return true;
    if (c === 46 /* . */) return this.startsWithin("www", pos - 3);
    const slashes = this.startsWithin("//", pos + 1);
    return (
      (slashes && (this.startsWithin("http", pos - 4) || this.startsWithin("https", pos - 5))) ||
      this.startsWithin("mailto", pos - 6) ||
      this.startsWithin("xmpp", pos - 4)
    );
  }

  /** The rules in their order of precedence, for the character c at pos. */
  private at(c: number, pos: number, addresses: boolean): number {
    switch (c) {
      case 92 /* \ */: {
        const escaped = this.char(pos + 1);
        if (pos !== this.hi - 1 && escaped >= 0 && escaped < 128 && flagsTable()[escaped]! & ESCAPABLE) {
          return this.append(new Element(ESCAPE, this.delta + pos, this.delta + pos + 2));
        }
        if (escaped === 10) return this.append(new Element(HARD_BREAK, this.delta + pos, this.delta + pos + 2));
        return -1;
      }
      case 38 /* & */: {
        const m = ENTITY_BODY.exec(this.src.slice(pos + 1, Math.min(pos + 31, this.hi)));
        return m ? this.append(new Element(ENTITY, this.delta + pos, this.delta + pos + 1 + m[0].length)) : -1;
      }
      case 96 /* ` */:
        return this.inlineCode(pos);
      case 60 /* < */:
        return this.htmlTag(pos);
      case 95 /* _ */:
      case 42 /* * */:
        return this.emphasis(c, pos);
      case 126 /* ~ */:
        return this.strikethrough(pos);
      case 10 /* line feed */:
        return this.hardBreak(pos);
      case 91 /* [ */:
        if (this.char(pos + 1) === 91) this.holds |= HOLDS_BRACKETS;
        this.openers.push(this.parts.length);
        return this.append(new Delimiter(LINK_START, pos, pos + 1, OPEN));
      case 33 /* ! */:
        if (this.char(pos + 1) !== 91) return -1;
        if (this.char(pos + 2) === 91) this.holds |= HOLDS_BRACKETS;
        this.openers.push(this.parts.length);
        return this.append(new Delimiter(IMAGE_START, pos, pos + 2, OPEN));
      case 93 /* ] */: {
        const end = this.closeBracket(pos);
        return end >= 0 ? end : this.linkEnd(pos);
      }
      default:
        return addresses ? this.address(pos) : -1;
    }
  }

  private append(part: Element | Delimiter): number {
    this.parts.push(part);
    return part.to - (part instanceof Element ? this.delta : 0);
  }

  /**
   * Two or more spaces before a line feed. They are looked for from the line feed: no element ends
   * in a space, so spaces that stand right before a line feed the reading reaches were passed
   * over as text, and the break starts at the first of them.
   */
  private hardBreak(lineFeed: number): number {
    let start = lineFeed;
    while (start > this.lo && this.src.charCodeAt(start - 1) === 32) start--;
    if (lineFeed - start < 2) return -1;
    return this.append(new Element(HARD_BREAK, this.delta + start, this.delta + lineFeed + 1));
  }

  private inlineCode(start: number): number {
    if (this.before(start) === 96) return -1;
    const src = this.src;
    const hi = this.hi;
    let pos = start + 1;
    while (pos < hi && src.charCodeAt(pos) === 96) pos++;
    const size = pos - start;
    let curSize = 0;
    for (; pos < hi; pos++) {
      if (src.charCodeAt(pos) === 96) {
        curSize++;
        if (curSize === size && this.char(pos + 1) !== 96) {
          const o = this.delta;
          return this.append(
            new Element(INLINE_CODE, o + start, o + pos + 1, [
              new Element(CODE_MARK, o + start, o + start + size),
              new Element(CODE_MARK, o + pos + 1 - size, o + pos + 1),
            ]),
          );
        }
      } else {
        curSize = 0;
      }
    }
    return -1;
  }

  /** The first index of needle inside the section at or after from, remembering the answer for
   *  later openings. */
  private find(needle: string, from: number): number {
    this.searches ??= new Map();
    const last = this.searches.get(needle);
    if (last && last.from <= from && (last.at < 0 || last.at >= from)) return last.at;
    let at = this.src.indexOf(needle, from);
    if (at + needle.length > this.hi) at = -1;
    this.searches.set(needle, { from, at });
    return at;
  }

  private htmlTag(start: number): number {
    if (start === this.hi - 1) return -1;
    const o = this.delta;
    const after = this.src.slice(start + 1, this.hi);
    const url = ANGLE_AUTOLINK.exec(after);
    if (url) {
      const end = start + 1 + url[0].length;
      return this.append(
        new Element(AUTOLINK, o + start, o + end, [
          new Element(LINK_MARK, o + start, o + start + 1),
          new Element(URL, o + start + 1, o + end - 1),
          new Element(LINK_MARK, o + end - 1, o + end),
        ]),
      );
    }
    let end = -1;
    const a = start + 1;
    const c1 = this.char(a);
    if (c1 === 33 /* ! */) {
      const c2 = this.char(a + 1);
      if (c2 === 45 && this.char(a + 2) === 45) {
        // a comment: "<!-->", "<!--->" or up to the first "-->"
        if (this.char(a + 3) === 45 && this.char(a + 4) === 62) end = a + 5;
        else if (this.char(a + 3) === 62) end = a + 4;
        else {
          const close = this.find("-->", a + 3);
          if (close >= 0) end = close + 3;
        }
      } else if (c2 >= 65 && c2 <= 90) {
        const close = this.find(">", a + 2);
        if (close >= 0) end = close + 1;
      } else if (this.startsWithin("[CDATA[", a + 1)) {
        const close = this.find("]]>", a + 8);
        if (close >= 0) end = close + 3;
      }
    } else if (c1 === 63 /* ? */) {
      const close = this.find("?>", a + 1);
      if (close >= 0) end = close + 2;
    } else if (c1 === 47 /* / */) {
      const m = CLOSING_TAG.exec(after);
      if (m) end = a + m[0].length;
    } else if ((c1 >= 65 && c1 <= 90) || (c1 >= 97 && c1 <= 122)) {
      const m = OPENING_TAG.exec(after);
      if (m) end = a + m[0].length;
    }
    return end < 0 ? -1 : this.append(new Element(HTML, o + start, o + end));
  }

  private emphasis(c: number, start: number): number {
    let pos = start + 1;
    while (this.char(pos) === c) pos++;
    const before = this.before(start);
    const after = this.char(pos);
    const { left, right } = flanking(before, after);
    const canOpen = left && (c === 42 || !right || punctuation(before));
    const canClose = right && (c === 42 || !left || punctuation(after));
    const kind = c === 95 ? EMPHASIS_UNDERSCORE : EMPHASIS_ASTERISK;
    return this.append(new Delimiter(kind, start, pos, (canOpen ? OPEN : 0) | (canClose ? CLOSE : 0)));
  }

  private strikethrough(pos: number): number {
    if (this.char(pos + 1) !== 126 || this.char(pos + 2) === 126) return -1;
    const { left, right } = flanking(this.before(pos), this.char(pos + 2));
    return this.append(new Delimiter(STRIKE, pos, pos + 2, (left ? OPEN : 0) | (right ? CLOSE : 0)));
  }

  /** The innermost link or image opening still in place, or -1. */
  private lastOpener(): number {
    const openers = this.openers;
    const parts = this.parts;
    while (openers.length > 0) {
      const i = openers[openers.length - 1]!;
      const part = parts[i];
      if (i < parts.length && part instanceof Delimiter && (part.kind === LINK_START || part.kind === IMAGE_START)) return i;
      openers.pop();
    }
    return -1;
  }

  private openerSide(i: number, part: Delimiter): number {
    return part.kind === LINK_START && i < this.deadLinksBelow ? 0 : part.side;
  }

  /** Drops a part; trailing holes are cut off so later scans stay short. */
  private drop(i: number): void {
    const parts = this.parts;
    parts[i] = null;
    while (parts.length > 0 && parts[parts.length - 1] === null) parts.pop();
  }

  /**
   * A closing bracket: an inline link and a reference whose label is defined go on to the link
   * rule; a defined footnote becomes a footnote call; anything else leaves the brackets as text.
   */
  private closeBracket(start: number): number {
    const i = this.lastOpener();
    if (i < 0) return -1;
    const part = this.parts[i] as Delimiter;
    const isImage = part.kind === IMAGE_START;
    if (!this.openerSide(i, part)) return -1;
    // An inline link goes on to the link rule; "(" without a destination and ")" is text.
    if (this.char(start + 1) === 40 /* ( */ && inlineLinkEnd(this.src, start + 1, this.hi) >= 0) return -1;
    const defs = this.defs;
    if (defs.footnotes.size > 0 || defs.links.size > 0) {
      const text = this.src.slice(part.to, start);
      if (!isImage && text.startsWith("^") && defs.footnotes.has(normalizeLabel(text.slice(1)))) {
        this.parts[i] = null;
        return this.append(new Element(FOOTNOTE_REFERENCE, this.delta + part.from, this.delta + start + 1));
      }
      let label = text;
      if (this.char(start + 1) === 91 /* [ */) {
        const m = REFERENCE_LABEL.exec(this.src.slice(start + 1, Math.min(this.hi, start + 1002)));
        if (m && m[1]!.trim() !== "") label = m[1]!;
      }
      if (label.trim() !== "" && defs.links.has(normalizeLabel(label))) return -1;
    }
    this.drop(i);
    return start + 1;
  }

  private linkEnd(start: number): number {
    const i = this.lastOpener();
    if (i < 0) return -1;
    const part = this.parts[i] as Delimiter;
    if (!this.openerSide(i, part) || (this.skipSpace(part.to) === start && !isParenOrBracket(this.char(start + 1)))) {
      this.drop(i);
      return -1;
    }
    const content = this.takeContent(i);
    const isLink = part.kind === LINK_START;
    const link = this.finishLink(content, isLink ? LINK : IMAGE, part.from, start + 1);
    this.parts[i] = link;
    if (isLink) this.deadLinksBelow = Math.max(this.deadLinksBelow, i);
    return link.to - this.delta;
  }

  private skipSpace(from: number): number {
    let i = from;
    while (i < this.hi && isSpace(this.src.charCodeAt(i))) i++;
    return i;
  }

  private takeContent(start: number): Element[] {
    const content = [...this.resolveMarkers(start)];
    this.parts.length = start;
    this.deadLinksBelow = Math.min(this.deadLinksBelow, start);
    const openers = this.openers;
    while (openers.length > 0 && openers[openers.length - 1]! >= start) openers.pop();
    return content;
  }

  private finishLink(content: Element[], type: number, start: number, startPos: number): Element {
    const o = this.delta;
    const src = this.src;
    const next = this.char(startPos);
    let endPos = startPos;
    content.unshift(new Element(LINK_MARK, o + start, o + start + (type === IMAGE ? 2 : 1)));
    content.push(new Element(LINK_MARK, o + startPos - 1, o + startPos));
    if (next === 40 /* ( */) {
      let pos = this.skipSpace(startPos + 1);
      const dest = parseURL(src, pos, o, this.hi);
      let title: Element | null | false = null;
      if (dest) {
        pos = this.skipSpace(dest.to - o);
        if (pos !== dest.to - o) {
          title = parseLinkTitle(src, pos, o, this.hi);
          if (title) pos = this.skipSpace(title.to - o);
        }
      }
      if (this.char(pos) === 41 /* ) */) {
        content.push(new Element(LINK_MARK, o + startPos, o + startPos + 1));
        endPos = pos + 1;
        if (dest) content.push(dest);
        if (title) content.push(title);
        content.push(new Element(LINK_MARK, o + pos, o + endPos));
      }
    } else if (next === 91 /* [ */) {
      const label = parseLinkLabel(src, startPos, o, false, this.hi);
      if (label) {
        content.push(label);
        endPos = label.to - o;
      }
    }
    return new Element(type, o + start, o + endPos, content);
  }

  /** Whether one of the openings of a bare address stands at pos: "www.", "http://", "https://",
   *  "mailto:", "xmpp:", or up to 100 of [A-Za-z0-9_.+-] and then "@". */
  private mayOpenAddress(pos: number): boolean {
    switch (this.src.charCodeAt(pos)) {
      case 119 /* w */:
        if (this.startsWithin("www.", pos)) return true;
        break;
      case 104 /* h */:
        if (this.startsWithin("http://", pos) || this.startsWithin("https://", pos)) return true;
        break;
      case 109 /* m */:
        if (this.startsWithin("mailto:", pos)) return true;
        break;
      case 120 /* x */:
        if (this.startsWithin("xmpp:", pos)) return true;
        break;
    }
    const at = this.find("@", pos + 1);
    if (at < 0 || at - pos > 100) return false;
    for (let i = pos; i < at; i++) {
      const c = this.src.charCodeAt(i);
      if (!isWordUnit(c) && c !== 46 && c !== 43 && c !== 45) return false;
    }
    return true;
  }

  /** A bare web or mail address at pos; its patterns run on the section's own text. */
  private address(at: number): number {
    if (!this.mayOpenAddress(at)) return -1;
    const text = this.section();
    const pos = at - this.lo;
    if (pos && isWordUnit(text.charCodeAt(pos - 1))) return -1;
    AUTOLINK_START.lastIndex = pos;
    let m = AUTOLINK_START.exec(text);
    let end = -1;
    if (!m) return -1;
    if (m[1] || m[2]) {
      end = urlEnd(text, pos + m[0].length);
      if (end > -1 && this.lastOpener() >= 0) {
        const noBracket = NO_BRACKET.exec(text.slice(pos, end));
        end = pos + noBracket![0].length;
      }
    } else if (m[3]) {
      end = emailEnd(text, pos);
    } else {
      end = emailEnd(text, pos + m[0].length);
      if (end > -1 && m[0] === "xmpp:") {
        XMPP_RESOURCE.lastIndex = end;
        m = XMPP_RESOURCE.exec(text);
        if (m) end = m.index + m[0].length;
      }
    }
    if (end < 0) return -1;
    return this.append(new Element(URL, this.delta + at, this.delta + this.lo + end));
  }

  /** Matches emphasis and strikethrough delimiters from index `from` on and returns the elements
   *  left in parts from there. */
  private resolveMarkers(from: number): readonly Element[] {
    const parts = this.parts;
    if (parts.length === from) return NO_CHILDREN;
    // Per kind of closer (delimiter kind, size modulo 3, whether it can open too): the index below
    // which an earlier closer of the same kind found no opener. Openers below it only ever go away.
    let floor: Map<number, number> | null = null;
    // Where parts were emptied by a match: for such an index, the next index below it that can
    // hold anything (the match's opener). Nested emphasis leaves long runs of them otherwise.
    const skipTo: number[] = [];
    for (let i = from; i < parts.length; i++) {
      const close = parts[i];
      if (!(close instanceof Delimiter) || close.kind >= LINK_START || !(close.side & CLOSE)) continue;
      const emp = close.kind !== STRIKE;
      const closeSize = close.to - close.from;
      const category = close.kind * 8 + (close.size % 3) * 2 + (close.side & OPEN);
      const bottom = Math.max(from, floor?.get(category) ?? from);
      let open: Delimiter | undefined;
      let j = i - 1;
      for (; j >= bottom; j--) {
        const part = parts[j];
        if (part === null) {
          const below = skipTo[j];
          if (below !== undefined) j = below + 1;
          continue;
        }
        if (
          part instanceof Delimiter &&
          part.side & OPEN &&
          part.kind === close.kind &&
          !(
            emp &&
            (close.side & OPEN || part.side & CLOSE) &&
            (part.size + close.size) % 3 === 0 &&
            (part.size % 3 || close.size % 3)
          )
        ) {
          open = part;
          break;
        }
      }
      if (!open) {
        (floor ??= new Map()).set(category, i);
        continue;
      }
      let type = STRIKETHROUGH;
      let start = open.from;
      let end = close.to;
      if (emp) {
        const size = Math.min(2, open.to - open.from, closeSize);
        start = open.to - size;
        end = close.from + size;
        type = EMPHASIS;
      }
      const o = this.delta;
      // What lies between the two delimiters, gathered from the closer down and put in order.
      const inner: Element[] = [];
      for (let k = i - 1; k > j; ) {
        const p = parts[k];
        if (p === null) {
          k = skipTo[k] ?? k - 1;
          continue;
        }
        if (p instanceof Element) inner.push(p);
        parts[k] = null;
        skipTo[k] = j;
        k--;
      }
      const content: Element[] = [new Element(EMPHASIS_MARK, o + start, o + open.to)];
      for (let k = inner.length - 1; k >= 0; k--) content.push(inner[k]!);
      content.push(new Element(EMPHASIS_MARK, o + close.from, o + end));
      const element = new Element(type, o + start, o + end, content);
      parts[j] = emp && open.from !== start ? new Delimiter(open.kind, open.from, start, open.side, open.size) : null;
      const keep = (parts[i] = emp && close.to !== end ? new Delimiter(close.kind, end, close.to, close.side, close.size) : null);
      if (keep) parts.splice(i, 0, element);
      else parts[i] = element;
    }
    const result: Element[] = [];
    for (let i = from; i < parts.length; i++) {
      const part = parts[i];
      if (part instanceof Element) result.push(part);
    }
    return result;
  }
}

function isParenOrBracket(c: number): boolean {
  return c === 40 || c === 91;
}

function isAlphanumeric(c: number): boolean {
  return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
}

/** \w on one UTF-16 unit, as in a pattern without the u flag. */
function isWordUnit(c: number): boolean {
  return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;
}

function countOf(text: string, from: number, to: number, ch: number): number {
  let n = 0;
  for (let i = from; i < to; i++) if (text.charCodeAt(i) === ch) n++;
  return n;
}

function urlEnd(text: string, from: number): number {
  URL_BODY.lastIndex = from;
  const m = URL_BODY.exec(text);
  if (!m || LAST_TWO_DOMAIN_WORDS.exec(m[0])![0].indexOf("_") > -1) return -1;
  let end = from + m[0].length;
  for (;;) {
    const last = text.charCodeAt(end - 1);
    let e: RegExpExecArray | null;
    if (isTrailingPunctuation(last) || (last === 41 && countOf(text, from, end, 41) > countOf(text, from, end, 40))) end--;
    else if (last === 59 && (e = TRAILING_ENTITY.exec(text.slice(from, end)))) end = from + e.index;
    else break;
  }
  return end;
}

/** ? ! . , : * _ ~, which a bare address does not end with. */
function isTrailingPunctuation(c: number): boolean {
  return c === 63 || c === 33 || c === 46 || c === 44 || c === 58 || c === 42 || c === 95 || c === 126;
}

function emailEnd(text: string, from: number): number {
  EMAIL.lastIndex = from;
  const m = EMAIL.exec(text);
  if (!m) return -1;
  const last = m[0].charCodeAt(m[0].length - 1);
  return last === 95 || last === 45 ? -1 : from + m[0].length - (last === 46 ? 1 : 0);
}

function skipSpaceIn(text: string, from: number, end: number): number {
  let i = from;
  while (i < end && isSpace(text.charCodeAt(i))) i++;
  return i;
}

/** Where the "(destination "title")" of an inline link that opens at `open` ends (after its
 *  ")"), or -1 when there is none. */
export function inlineLinkEnd(text: string, open: number, end = text.length): number {
  let pos = skipSpaceIn(text, open + 1, end);
  const dest = parseURL(text, pos, 0, end);
  if (dest) {
    pos = skipSpaceIn(text, dest.to, end);
    if (pos !== dest.to) {
      const title = parseLinkTitle(text, pos, 0, end);
      if (title) pos = skipSpaceIn(text, title.to, end);
    }
  }
  return pos < end && text.charCodeAt(pos) === 41 /* ) */ ? pos + 1 : -1;
}

// These return null when the text ends first, false when the syntax fails otherwise (the
// difference matters to the incremental link reference reader).

export function parseURL(text: string, start: number, offset: number, end = text.length): Element | null | false {
  const next = start < end ? text.charCodeAt(start) : NaN;
  if (next === 60 /* < */) {
    for (let pos = start + 1, esc = false; pos < end; pos++) {
      const ch = text.charCodeAt(pos);
      if (ch === 62 && !esc) return new Element(URL, start + offset, pos + 1 + offset);
      if ((ch === 60 && !esc) || ch === 10) return false;
      esc = !esc && ch === 92;
    }
    return null;
  }
  let depth = 0;
  let pos = start;
  for (let escaped = false; pos < end; pos++) {
    const ch = text.charCodeAt(pos);
    if (isSpace(ch)) break;
    else if (escaped) escaped = false;
    else if (ch === 40) depth++;
    else if (ch === 41) {
      if (!depth) break;
      depth--;
    } else if (ch === 92) escaped = true;
  }
  return pos > start ? new Element(URL, start + offset, pos + offset) : pos === end ? null : false;
}

export function parseLinkTitle(text: string, start: number, offset: number, end = text.length): Element | null | false {
  const next = start < end ? text.charCodeAt(start) : NaN;
  if (next !== 39 && next !== 34 && next !== 40) return false;
  const close = next === 40 ? 41 : next;
  for (let pos = start + 1, escaped = false; pos < end; pos++) {
    const ch = text.charCodeAt(pos);
    if (escaped) escaped = false;
    else if (ch === close) return new Element(LINK_TITLE, start + offset, pos + 1 + offset);
    else if (ch === 92) escaped = true;
  }
  return null;
}

export function parseLinkLabel(
  text: string,
  start: number,
  offset: number,
  requireNonWS: boolean,
  end = text.length,
): Element | null | false {
  for (let escaped = false, pos = start + 1, stop = Math.min(end, pos + 1000); pos < stop; pos++) {
    const ch = text.charCodeAt(pos);
    if (escaped) escaped = false;
    else if (ch === 93) return requireNonWS ? false : new Element(LINK_LABEL, start + offset, pos + 1 + offset);
    else {
      if (requireNonWS && !isSpace(ch)) requireNonWS = false;
      if (ch === 91) return false;
      else if (ch === 92) escaped = true;
    }
  }
  return null;
}
