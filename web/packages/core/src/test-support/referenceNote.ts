// The note reader as it was first written: the editor's Markdown parser builds a syntax tree, and
// a walk over the tree finds the vault's own syntax in its text runs. Tests hold the fast reader
// to the same results on every text they can make. The walk, the positions and the tree are its
// own; character decoding and front matter are shared with the fast reader.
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
import type { NoteCallout, NoteLink, NoteParseResult, NotePosition } from "../noteResult";
import { addFrontmatter, findFrontmatter, readYaml, type Frontmatter } from "../frontmatter";
import { codeSpanText, collectDefinitions, decodeEntity, inlineLinkEnd, normalizeLabel, type Definitions } from "../noteInline";
import { calloutOf, countAtMost, emptyParseResult, markdownLinkAt, unifyLineEnds } from "../noteReader";
import { isValidTag } from "../noteResult";

// ---------------------------------------------------------------------------------------------
// The Markdown parser: CommonMark and GFM, plus footnotes, with reference links only where the
// label is defined (an undefined "[x]" is text, so "[[Note]]" reaches the text runs whole).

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
    if (!part.side) return -1;
    // An inline link goes to the parser's own rule; "(" without a destination and ")" is text.
    if (cx.char(start + 1) === 40 /* ( */ && inlineLinkEnd(cx.text, start + 1 - cx.offset) >= 0) return -1;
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
    return copyOffset + countAtMost(this.dropped, copyOffset);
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
    return { line: countAtMost(this.lineStarts, offset), offset };
  }
}

// ---------------------------------------------------------------------------------------------
// Text runs.

const WIKILINK = /(!?)\[\[([^\]|#]*)(?:#(\^?)([^\]|]*))?(?:\|([^\]]*))?\]\]/g;
const INLINE_TAG = /(?<=^|[\s(])#([\p{L}\p{N}_/-]+)/gu;
const BLOCK_ID = /(?:^|\s)\^([A-Za-z0-9-]+)\s*$/;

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
  readonly result: NoteParseResult = emptyParseResult();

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
    // An inline link has its "(" mark right after the "]"; a reference link has none.
    const inline = close !== undefined && marks.some((m) => m.from === close.to);
    let record: NoteLink | null = null;
    if (inline) record = this.markdownLink(node, close.to);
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

  private markdownLink(node: SyntaxNode, destinationFrom: number): NoteLink | null {
    // The destination, not a web address written in the link's text.
    const url = node.getChildren("URL").find((u) => u.from >= destinationFrom);
    const link = markdownLinkAt(url ? this.copy.slice(url.from, url.to) : "", this.map, node.from, node.to);
    if (link) this.result.links.push(link);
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
    const found = calloutOf(run.text);
    if (!found) return;
    const callout: NoteCallout = { type: found.type, title: found.title, position: this.map.position(this.calloutAt) };
    if (found.fold) callout.fold = found.fold;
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

/** Reads one note the first way: a syntax tree, then a walk over it. */
export function parseNoteByTree(text: string): NoteParseResult {
  const source = typeof text === "string" ? text : "";
  const { copy: unified, dropped } = unifyLineEnds(source);
  const map = new SourceMap(source, dropped);

  let copy = unified;
  const fm = findFrontmatter(unified);
  let frontmatter: Frontmatter | null = null;
  if (fm) {
    frontmatter = fm.yaml.trim() === "" ? { value: null } : readYaml(fm.yaml);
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
  if (frontmatter) addFrontmatter(result, frontmatter);
  return result;
}
