// Reading one note: front matter, headings, links, tags, aliases, block ids and callouts.
//
// The text is parsed as CommonMark with the GitHub extensions; the vault's own syntax (wiki links,
// embeds, tags, block ids, callouts) is then found in the plain text runs that parse leaves, with
// escapes and entities decoded. Every position points into the original text, whatever escapes,
// entities, container markers or line ends stood before it.
import {
  Autolink,
  Element,
  Strikethrough,
  Table,
  TaskList,
  parser as markdownParser,
  type BlockContext,
  type InlineContext,
  type Line,
} from "@lezer/markdown";
import type { MarkdownParser } from "@lezer/markdown";
import type { SyntaxNode } from "@lezer/common";
import { characterEntities } from "character-entities";
import { parseDocument, isCollection, type Node as YamlNode } from "yaml";
import { hasUriScheme } from "./text";

export interface NotePosition {
  /** 1-based line. */
  line: number;
  /** Offset in the note text, in UTF-16 code units (the editor's unit). */
  offset: number;
}

export interface NoteHeading {
  depth: number;
  text: string;
  position: NotePosition;
}

export type NoteLinkKind = "wikilink" | "embed" | "markdown";

export interface NoteLink {
  kind: NoteLinkKind;
  target: string;
  heading?: string;
  block?: string;
  alias?: string;
  raw: string;
  position: NotePosition;
}

export interface NoteTag {
  tag: string;
  source: "inline" | "frontmatter";
  position?: NotePosition;
}

export interface NoteCallout {
  type: string;
  title: string;
  fold?: "+" | "-";
  position: NotePosition;
}

export interface NoteParseResult {
  frontmatter: Record<string, unknown> | null;
  frontmatterError?: string;
  headings: NoteHeading[];
  links: NoteLink[];
  tags: NoteTag[];
  aliases: string[];
  blockIds: string[];
  callouts: NoteCallout[];
}

// Front matter is read with limits: its size, the nesting of its collections, and the number of
// alias expansions (a few anchors can otherwise expand into gigabytes).
const MAX_FRONTMATTER_CHARS = 256 * 1024;
const MAX_FRONTMATTER_DEPTH = 64;
const MAX_YAML_ALIASES = 100;
const NESTED_TOO_DEEPLY = `front matter is nested deeper than ${MAX_FRONTMATTER_DEPTH} levels`;
// The YAML reader records running out of stack on absurd nesting as a parse error.
const STACK_EXHAUSTED = /call stack/i;

// ---------------------------------------------------------------------------------------------
// The Markdown parser: CommonMark and GFM, plus footnotes, with reference links only where the
// label is defined (an undefined "[x]" is text, so "[[Note]]" reaches the text runs whole).

interface Definitions {
  links: Set<string>;
  footnotes: Set<string>;
}

function normalizeLabel(label: string): string {
  return label.trim().replace(/\s+/g, " ").toLowerCase().toUpperCase();
}

const DEFINITION = /^[ \t>]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)?\[((?:[^\\[\]]|\\.){1,999})\]:/gm;

function collectDefinitions(text: string): Definitions {
  const defs: Definitions = { links: new Set(), footnotes: new Set() };
  if (!text.includes("]:")) return defs;
  for (const m of text.matchAll(DEFINITION)) {
    const label = m[1]!;
    if (label.startsWith("^")) defs.footnotes.add(normalizeLabel(label.slice(1)));
    else defs.links.add(normalizeLabel(label));
  }
  return defs;
}

// The definitions of the note being parsed; set around each parse (parsing is synchronous).
let currentDefinitions: Definitions = { links: new Set(), footnotes: new Set() };

const FOOTNOTE_START = /^\[\^([^\]\s]+)\]:[ \t]?/;
const REFERENCE_LABEL = /^\[((?:[^\\[\]]|\\.){0,999})\]/;

/** An opening bracket or emphasis run still waiting for its match, as the inline parser keeps it. */
interface PendingDelimiter {
  from: number;
  to: number;
  side: number;
}

/**
 * Closing brackets: an inline link and a reference whose label is defined go to the parser's own
 * rule; anything else leaves the brackets as text. This works on the inline parser's list of
 * pending parts, as its own link rule does (the list is not part of its typed interface).
 */
function closeBracket(cx: InlineContext, next: number, start: number): number {
  if (next !== 93 /* ] */) return -1;
  const parts = (cx as unknown as { parts: (PendingDelimiter | Element | null)[] }).parts;
  for (let i = parts.length - 1; i >= 0; i--) {
    const part = parts[i];
    if (!part || part instanceof Element) continue;
    const opener = cx.char(part.from);
    const isImage = opener === 33 /* ! */ && part.to - part.from === 2;
    if (opener !== 91 /* [ */ && !isImage) continue;
    if (!part.side || cx.char(start + 1) === 40 /* ( */) return -1;
    const text = cx.slice(part.to, start);
    if (!isImage && text.startsWith("^") && currentDefinitions.footnotes.has(normalizeLabel(text.slice(1)))) {
      parts[i] = null;
      return cx.addElement(cx.elt("FootnoteReference", part.from, start + 1));
    }
    let label = text;
    if (cx.char(start + 1) === 91 /* [ */) {
      const m = REFERENCE_LABEL.exec(cx.slice(start + 1, Math.min(cx.end, start + 1002)));
      if (m && m[1]!.trim() !== "") label = m[1]!;
    }
    if (label.trim() !== "" && currentDefinitions.links.has(normalizeLabel(label))) return -1;
    parts[i] = null;
    return start + 1;
  }
  return -1;
}

// Bare web addresses are looked for at the start of every word, which costs as much as all other
// inline parsing; a section of text without any of their openings is passed over at once.
const AUTOLINK_OPENING = /www\.|https?:\/\/|@|mailto:|xmpp:/;
const autolinkCandidates = new WeakMap<InlineContext, boolean>();

function bareAddress(cx: InlineContext, next: number, pos: number): number {
  let candidate = autolinkCandidates.get(cx);
  if (candidate === undefined) {
    candidate = AUTOLINK_OPENING.test(cx.slice(cx.offset, cx.end));
    autolinkCandidates.set(cx, candidate);
  }
  return candidate ? Autolink.parseInline![0]!.parse(cx, next, pos) : -1;
}

let noteParser: MarkdownParser | null = null;

function getParser(): MarkdownParser {
  noteParser ??= markdownParser.configure([
    Table,
    TaskList,
    Strikethrough,
    {
      defineNodes: [
        {
          name: "FootnoteDefinition",
          block: true,
          composite(_cx: BlockContext, line: Line, value: number) {
            if (line.next < 0) return true;
            if (line.indent < line.baseIndent + value) return false;
            line.moveBaseColumn(line.baseIndent + value);
            return true;
          },
        },
        { name: "FootnoteLabel" },
        { name: "FootnoteReference" },
      ],
      parseBlock: [
        {
          name: "FootnoteDefinition",
          before: "LinkReference",
          parse(cx: BlockContext, line: Line) {
            if (line.next !== 91 /* [ */) return false;
            const m = FOOTNOTE_START.exec(line.text.slice(line.pos));
            if (!m) return false;
            cx.startComposite("FootnoteDefinition", line.pos, 4);
            cx.addElement(cx.elt("FootnoteLabel", cx.lineStart + line.pos, cx.lineStart + line.pos + m[0].length));
            line.moveBase(line.pos + m[0].length);
            return null;
          },
        },
      ],
      parseInline: [
        { name: "NoteCloseBracket", before: "LinkEnd", parse: closeBracket },
        { name: "Autolink", parse: bareAddress },
      ],
    },
  ]);
  return noteParser;
}

// ---------------------------------------------------------------------------------------------
// Characters: entities, escapes, line ends.

const NUMERIC_ENTITY = /^&#(?:([0-9]{1,7})|[xX]([0-9a-fA-F]{1,6}));$/;

/** The text of a character reference, or null when it is none (then it stays as written). */
function decodeEntity(ref: string): string | null {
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
function decodeDestination(text: string): string {
  if (!text.includes("\\") && !text.includes("&")) return text;
  return text.replace(/\\([!-/:-@[-`{-~])|&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{0,31});/g, (m, esc) =>
    esc !== undefined ? esc : (decodeEntity(m) ?? m),
  );
}

/** Positions of a text with any line ends, for the parse copy that has only line feeds. */
class SourceMap {
  private lineStarts: number[] | null = null;

  constructor(
    readonly text: string,
    /** Offsets in the parse copy after which one carriage return was dropped. */
    private readonly dropped: number[],
  ) {}

  /** The offset in the original text of a parse-copy offset. */
  original(copyOffset: number): number {
    const d = this.dropped;
    if (d.length === 0) return copyOffset;
    let lo = 0;
    let hi = d.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (d[mid]! <= copyOffset) lo = mid + 1;
      else hi = mid;
    }
    return copyOffset + lo;
  }

  position(copyOffset: number): NotePosition {
    const offset = this.original(copyOffset);
    if (this.lineStarts === null) {
      const starts = [0];
      const t = this.text;
      for (let i = 0; i < t.length; i++) {
        const c = t.charCodeAt(i);
        if (c === 10) starts.push(i + 1);
        else if (c === 13) {
          if (t.charCodeAt(i + 1) === 10) i++;
          starts.push(i + 1);
        }
      }
      this.lineStarts = starts;
    }
    const s = this.lineStarts;
    let lo = 0;
    let hi = s.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (s[mid]! <= offset) lo = mid + 1;
      else hi = mid;
    }
    return { line: lo, offset };
  }
}

/** The text with every CR LF and lone CR as one line feed, and where carriage returns were dropped. */
function unifyLineEnds(text: string): { copy: string; dropped: number[] } {
  if (!text.includes("\r")) return { copy: text, dropped: [] };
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

// ---------------------------------------------------------------------------------------------
// Front matter.

const FRONTMATTER_OPEN = /^---[ \t]*\n/;
const FRONTMATTER_CLOSE = /^---[ \t]*$/gm;

interface FrontmatterBlock {
  yaml: string;
  end: number;
}

/** A block fenced by "---" lines at the very start of the note; none when it is not closed. */
function findFrontmatter(copy: string): FrontmatterBlock | null {
  const open = FRONTMATTER_OPEN.exec(copy);
  if (!open) return null;
  FRONTMATTER_CLOSE.lastIndex = open[0].length;
  const close = FRONTMATTER_CLOSE.exec(copy);
  if (!close) return null;
  return { yaml: copy.slice(open[0].length, Math.max(open[0].length, close.index - 1)), end: close.index + close[0].length };
}

function yamlDepth(root: unknown): number {
  let max = 0;
  const stack: [unknown, number][] = [[root, 1]];
  while (stack.length > 0) {
    const [node, depth] = stack.pop()!;
    if (!isCollection(node)) continue;
    if (depth > max) max = depth;
    if (max > MAX_FRONTMATTER_DEPTH) return max;
    for (const item of node.items as unknown[]) {
      if (item && typeof item === "object" && "key" in item && "value" in item) {
        stack.push([(item as { key: unknown }).key, depth + 1], [(item as { value: unknown }).value, depth + 1]);
      } else {
        stack.push([item as YamlNode, depth + 1]);
      }
    }
  }
  return max;
}

function readFrontmatter(yaml: string): { value: Record<string, unknown> | null; error?: string } {
  if (yaml.length > MAX_FRONTMATTER_CHARS) return { value: null, error: "front matter is larger than 256 KiB" };
  try {
    const doc = parseDocument(yaml, { uniqueKeys: true, prettyErrors: false });
    if (doc.errors.length > 0) {
      const message = doc.errors[0]!.message;
      return { value: null, error: STACK_EXHAUSTED.test(message) ? NESTED_TOO_DEEPLY : message };
    }
    if (yamlDepth(doc.contents) > MAX_FRONTMATTER_DEPTH) {
      return { value: null, error: NESTED_TOO_DEEPLY };
    }
    const value: unknown = doc.toJS({ maxAliasCount: MAX_YAML_ALIASES });
    const isMapping = value !== null && typeof value === "object" && !Array.isArray(value) && !(value instanceof Date);
    return { value: isMapping ? (value as Record<string, unknown>) : null };
  } catch (e) {
    if (e instanceof RangeError) return { value: null, error: NESTED_TOO_DEEPLY };
    return { value: null, error: e instanceof Error ? e.message : String(e) };
  }
}

/** A front-matter value as a list of texts: a text split at commas and white space, or a list. */
function frontmatterList(value: unknown): string[] {
  if (typeof value === "string") {
    return value.split(/[\s,]+/).filter((s) => s !== "");
  }
  if (typeof value === "number") return [String(value)];
  if (!Array.isArray(value)) return [];
  const out: string[] = [];
  for (const v of value) {
    if (typeof v === "string") out.push(v);
    else if (typeof v === "number") out.push(String(v));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Text runs.

const WIKILINK = /(!?)\[\[([^\]|#]*)(?:#(\^?)([^\]|]*))?(?:\|([^\]]*))?\]\]/g;
const INLINE_TAG = /(?<=^|[\s(])#([\p{L}\p{N}_/-]+)/gu;
const ONLY_NUMBERS = /^\p{N}*$/u;
const BLOCK_ID = /(?:^|\s)\^([A-Za-z0-9-]+)\s*$/;
const CALLOUT = /^\[!([^\]\s]+)\]([+-])?[ \t]*(.*)$/;

/** The test both inline and front-matter tags pass. */
export function isValidTag(tag: string): boolean {
  return !ONLY_NUMBERS.test(tag) && !tag.startsWith("/") && !tag.endsWith("/");
}

/** One stretch of a run: either a slice of the parse copy, or decoded text standing at one place. */
interface Segment {
  runStart: number;
  copyStart: number;
  mapped: boolean;
}

class Run {
  text = "";
  segments: Segment[] = [];

  addSlice(text: string, copyStart: number) {
    if (text === "") return;
    this.segments.push({ runStart: this.text.length, copyStart, mapped: false });
    this.text += text;
  }

  addDecoded(text: string, copyAt: number) {
    this.segments.push({ runStart: this.text.length, copyStart: copyAt, mapped: true });
    this.text += text;
  }

  copyOffset(index: number): number {
    let lo = 0;
    let hi = this.segments.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.segments[mid]!.runStart <= index) lo = mid;
      else hi = mid - 1;
    }
    const seg = this.segments[lo]!;
    return seg.mapped ? seg.copyStart : seg.copyStart + (index - seg.runStart);
  }
}

const TRANSPARENT = new Set(["QuoteMark"]);
const NESTED_INLINE = new Set(["Emphasis", "StrongEmphasis", "Strikethrough"]);
const INLINE_CONTAINERS = new Set(["Paragraph", "Task", "TableCell"]);
const SKIPPED_BLOCKS = new Set([
  "FencedCode",
  "CodeBlock",
  "HTMLBlock",
  "CommentBlock",
  "ProcessingInstructionBlock",
  "LinkReference",
  "HorizontalRule",
  "FootnoteLabel",
]);

class NoteReader {
  readonly result: NoteParseResult = {
    frontmatter: null,
    headings: [],
    links: [],
    tags: [],
    aliases: [],
    blockIds: [],
    callouts: [],
  };

  private run = new Run();
  private atLineStart = true;
  /** Texts being gathered for a heading or a link's visible text. */
  private collectors: string[] = [];
  /** Set while the first paragraph of a block quote is read: where the quote starts. */
  private calloutAt = -1;
  private firstRunOfContainer = true;

  constructor(
    private readonly copy: string,
    private readonly map: SourceMap,
  ) {}

  block(node: SyntaxNode): void {
    const name = node.name;
    if (SKIPPED_BLOCKS.has(name)) return;
    if (name.startsWith("ATXHeading") || name.startsWith("SetextHeading")) {
      this.heading(node, Number(name.at(-1)));
      return;
    }
    if (INLINE_CONTAINERS.has(name)) {
      this.container(node, name !== "TableCell");
      return;
    }
    let quoteStart = -1;
    if (name === "Blockquote") {
      let first = node.firstChild;
      while (first && first.name === "QuoteMark") first = first.nextSibling;
      if (first && first.name === "Paragraph") quoteStart = node.from;
    }
    for (let child = node.firstChild; child; child = child.nextSibling) {
      if (quoteStart >= 0 && child.name === "Paragraph") {
        this.calloutAt = quoteStart;
        quoteStart = -1;
      }
      this.block(child);
      this.calloutAt = -1;
    }
  }

  private heading(node: SyntaxNode, depth: number) {
    const position = this.map.position(node.from);
    this.collectors.push("");
    this.container(node);
    const text = this.collectors.pop()!.trim();
    this.result.headings.push({ depth, text, position });
  }

  private container(node: SyntaxNode, blockIds = false) {
    this.atLineStart = true;
    this.firstRunOfContainer = true;
    this.inline(node);
    if (blockIds) {
      const m = BLOCK_ID.exec(this.run.text);
      if (m) this.result.blockIds.push(m[1]!);
    }
    this.endRun();
  }

  private inline(node: SyntaxNode) {
    let pos = node.from;
    for (let child = node.firstChild; child; child = child.nextSibling) {
      this.gap(pos, child.from);
      this.element(child);
      pos = child.to;
    }
    this.gap(pos, node.to);
  }

  private element(node: SyntaxNode) {
    const name = node.name;
    if (TRANSPARENT.has(name)) return;
    if (NESTED_INLINE.has(name)) {
      this.inline(node);
      return;
    }
    switch (name) {
      case "Escape":
        this.decoded(this.copy.slice(node.from + 1, node.to), node.from + 1);
        return;
      case "Entity": {
        const text = decodeEntity(this.copy.slice(node.from, node.to));
        if (text === null) this.gap(node.from, node.to);
        else this.decoded(text, node.from);
        return;
      }
      case "HardBreak":
        this.endRun();
        this.atLineStart = true;
        return;
      case "InlineCode": {
        this.endRun();
        const open = node.firstChild;
        const close = node.lastChild;
        if (open && close && open !== close) this.collect(codeSpanText(this.copy.slice(open.to, close.from)));
        return;
      }
      case "Autolink":
      case "URL": {
        // A bare or bracketed web address: a link of its own whose text is a run of its own.
        this.endRun();
        const url = name === "URL" ? node : node.getChild("URL");
        if (url) this.gap(url.from, url.to);
        this.endRun();
        return;
      }
      case "Link":
        this.link(node);
        return;
      default:
        // Marks, images, raw HTML, footnote calls: no text, and they split runs.
        this.endRun();
    }
  }

  private link(node: SyntaxNode) {
    this.endRun();
    const marks = node.getChildren("LinkMark");
    const close = marks.find((m, i) => i > 0 && this.copy.charCodeAt(m.from) === 93 /* ] */);
    const inline = close !== undefined && this.copy.charCodeAt(close.to) === 40 /* ( */;
    let record: NoteLink | null = null;
    if (inline) record = this.markdownLink(node);
    if (record) this.collectors.push("");
    // The visible text: runs of their own, between the opening bracket and the closing one.
    const textEnd = close ? close.from : node.to;
    let pos = marks[0] ? marks[0].to : node.from;
    for (let child = node.firstChild; child && child.from < textEnd; child = child.nextSibling) {
      if (child === marks[0]) continue;
      this.gap(pos, child.from);
      this.element(child);
      pos = child.to;
    }
    this.gap(pos, textEnd);
    this.endRun();
    if (record) record.alias = this.collectors.pop()!;
  }

  private markdownLink(node: SyntaxNode): NoteLink | null {
    const url = node.getChild("URL");
    let dest = url ? this.copy.slice(url.from, url.to) : "";
    if (dest.startsWith("<") && dest.endsWith(">")) dest = dest.slice(1, -1);
    dest = decodeDestination(dest);
    if (hasUriScheme(dest) || dest === "#") return null;
    let decoded = dest;
    try {
      decoded = decodeURI(dest);
    } catch {
      // an escape that does not decode: the destination stays as written
    }
    const hash = decoded.indexOf("#");
    const link: NoteLink = {
      kind: "markdown",
      target: hash < 0 ? decoded : decoded.slice(0, hash),
      raw: this.map.text.slice(this.map.original(node.from), this.map.original(node.to - 1) + 1),
      position: this.map.position(node.from),
    };
    if (hash >= 0) {
      const fragment = decoded.slice(hash + 1);
      if (fragment.startsWith("^")) link.block = fragment.slice(1);
      else link.heading = fragment;
    }
    this.result.links.push(link);
    return link;
  }

  /** Raw text of the parse copy between from and to: line-start indentation and white space before
   *  a line end are not part of a run, as in the parsed document. */
  private gap(from: number, to: number) {
    let pos = from;
    while (pos < to) {
      if (this.atLineStart) {
        while (pos < to && (this.copy.charCodeAt(pos) === 32 || this.copy.charCodeAt(pos) === 9)) pos++;
        if (pos >= to) return;
      }
      const nl = this.copy.indexOf("\n", pos);
      if (nl < 0 || nl >= to) {
        this.slice(pos, to);
        this.atLineStart = false;
        return;
      }
      let end = nl;
      while (end > pos && (this.copy.charCodeAt(end - 1) === 32 || this.copy.charCodeAt(end - 1) === 9)) end--;
      this.slice(pos, end);
      this.slice(nl, nl + 1);
      this.atLineStart = true;
      pos = nl + 1;
    }
  }

  private slice(from: number, to: number) {
    if (to <= from) return;
    const text = this.copy.slice(from, to);
    this.run.addSlice(text, from);
    this.collect(text);
  }

  private decoded(text: string, at: number) {
    this.run.addDecoded(text, at);
    this.collect(text);
    this.atLineStart = false;
  }

  private collect(text: string) {
    for (let i = 0; i < this.collectors.length; i++) this.collectors[i] += text;
  }

  private endRun() {
    const run = this.run;
    if (run.text !== "") {
      if (this.firstRunOfContainer && this.calloutAt >= 0) this.callout(run);
      this.scanRun(run);
      this.run = new Run();
    }
    this.firstRunOfContainer = false;
  }

  private callout(run: Run) {
    const nl = run.text.indexOf("\n");
    const m = CALLOUT.exec(nl < 0 ? run.text : run.text.slice(0, nl));
    if (!m) return;
    const callout: NoteCallout = {
      type: m[1]!.toLowerCase(),
      title: m[3]!.trim(),
      position: this.map.position(this.calloutAt),
    };
    if (m[2]) callout.fold = m[2] as "+" | "-";
    this.result.callouts.push(callout);
  }

  private scanRun(run: Run) {
    const text = run.text;
    let blanked = text;
    if (text.includes("[[")) {
      let out = "";
      let last = 0;
      for (const m of text.matchAll(WIKILINK)) {
        const at = m.index;
        const position = this.map.position(run.copyOffset(at));
        // The link as it stands in the note, which differs from the run's text after escapes.
        const end = this.map.original(run.copyOffset(at + m[0].length - 1)) + 1;
        const link: NoteLink = {
          kind: m[1] ? "embed" : "wikilink",
          target: m[2]!.trim(),
          raw: this.map.text.slice(position.offset, end),
          position,
        };
        const fragment = m[4]?.trim();
        if (fragment) {
          if (m[3]) link.block = fragment;
          else link.heading = fragment;
        }
        if (m[5] !== undefined) link.alias = m[5].trim();
        this.result.links.push(link);
        out += text.slice(last, at) + " ".repeat(m[0].length);
        last = at + m[0].length;
      }
      blanked = out + text.slice(last);
    }
    if (!blanked.includes("#")) return;
    for (const m of blanked.matchAll(INLINE_TAG)) {
      const tag = m[1]!;
      if (!isValidTag(tag)) continue;
      this.result.tags.push({ tag, source: "inline", position: this.map.position(run.copyOffset(m.index)) });
    }
  }
}

/** The content of a code span: line ends as spaces, one space stripped from each side of padded
 *  content. */
function codeSpanText(raw: string): string {
  const t = raw.replace(/\n/g, " ");
  return t.startsWith(" ") && t.endsWith(" ") && t.trim() !== "" ? t.slice(1, -1) : t;
}

/** Reads one note. Never fails: malformed front matter is reported in `frontmatterError`. */
export function parseNote(text: string): NoteParseResult {
  const source = typeof text === "string" ? text : "";
  const { copy: unified, dropped } = unifyLineEnds(source);
  const map = new SourceMap(source, dropped);

  let copy = unified;
  const fm = findFrontmatter(unified);
  let frontmatter: ReturnType<typeof readFrontmatter> | null = null;
  if (fm) {
    frontmatter = fm.yaml.trim() === "" ? { value: null } : readFrontmatter(fm.yaml);
    // The block stays in place as blank lines, so that every offset after it is unchanged.
    copy = unified.slice(0, fm.end).replace(/[^\n]/g, " ") + unified.slice(fm.end);
  }

  const reader = new NoteReader(copy, map);
  currentDefinitions = collectDefinitions(copy);
  try {
    const tree = getParser().parse(copy);
    reader.block(tree.topNode);
  } finally {
    currentDefinitions = { links: new Set(), footnotes: new Set() };
  }

  const result = reader.result;
  if (frontmatter) {
    result.frontmatter = frontmatter.value;
    if (frontmatter.error !== undefined) result.frontmatterError = frontmatter.error;
  }
  const fmValue = result.frontmatter;
  if (fmValue) {
    for (const key of ["tags", "tag"]) {
      for (const raw of frontmatterList(fmValue[key])) {
        const tag = raw.startsWith("#") ? raw.slice(1) : raw;
        if (tag !== "" && isValidTag(tag)) result.tags.push({ tag, source: "frontmatter" });
      }
    }
    // A text value is read like a tag list, split at commas and white space; write a list to keep
    // an alias with spaces in one piece.
    for (const key of ["aliases", "alias"]) result.aliases.push(...frontmatterList(fmValue[key]));
  }
  return result;
}
