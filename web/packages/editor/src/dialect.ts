// The vault's own Markdown dialect on top of CommonMark and GitHub's extensions. It only labels
// text (for highlighting and live preview); the rules are the note parser's, so what the editor
// shows as a link or a tag is what the index counts as one.
import { Tag, tags } from "@lezer/highlight";
import type { BlockContext, Element, InlineContext, LeafBlock, Line, MarkdownConfig } from "@lezer/markdown";
import { GFM } from "@lezer/markdown";
import { commonmarkLanguage, markdown } from "@codemirror/lang-markdown";
import { languages } from "@codemirror/language-data";
import { Language, LanguageSupport } from "@codemirror/language";
import { isValidTag } from "@korvel/core";
import { DoublingReuseParser } from "./parseReuse";
import { parseAhead } from "./parseAhead";

export const korvelTags = {
  wikilink: Tag.define(tags.link),
  tag: Tag.define(tags.labelName),
  highlight: Tag.define(),
  math: Tag.define(tags.content),
  comment: Tag.define(tags.comment),
  frontmatter: Tag.define(tags.meta),
};

const BRACKET_OPEN = 91, BRACKET_CLOSE = 93, BANG = 33, PIPE = 124, HASH = 35, EQUALS = 61;
const PERCENT = 37, DOLLAR = 36, BACKSLASH = 92, NEWLINE = 10, PAREN_OPEN = 40;

const isSpace = (code: number) => code >= 0 && /\s/.test(String.fromCharCode(code));
const isDigit = (code: number) => code >= 48 && code <= 57;

/** End of the last wiki link or embed parsed in an inline section: a tag may follow it directly. */
const wikiEnds = new WeakMap<InlineContext, number>();

/**
 * Scans a wiki link's inside from `start`: the position of the first "|" (or -1) and of the closing
 * "]]", or null when the text is no wiki link.
 */
function scanWiki(cx: InlineContext, start: number): { pipe: number; close: number } | null {
  let pipe = -1;
  for (let i = start; i < cx.end; i++) {
    const c = cx.char(i);
    if (c === NEWLINE || c === BRACKET_OPEN) return null;
    if (c === PIPE && pipe < 0) pipe = i;
    else if (c === BRACKET_CLOSE) {
      if (cx.char(i + 1) !== BRACKET_CLOSE) return null;
      if (i === start && pipe < 0) return null;
      return { pipe, close: i };
    }
  }
  return null;
}

const nodeName = (cx: InlineContext, element: Element) => cx.parser.nodeSet.types[element.type]!.name;

/** Markup that the note parser reads as Markdown, so that it splits the text a wiki link lives in. */
const SPLITS_TEXT = new Set([
  "Emphasis", "StrongEmphasis", "InlineCode", "Strikethrough", "Link", "Image", "HTMLTag", "Autolink", "URL", "HardBreak",
]);

function parseWiki(cx: InlineContext, node: "WikiLink" | "Embed", from: number, markLength: number): number {
  const start = from + markLength;
  const scan = scanWiki(cx, start);
  if (!scan) return -1;
  const { pipe, close } = scan;
  // "[[my *note*]]" is no link: the index finds wiki links only in plain text.
  const inside = cx.parser.parseInline(cx.slice(start, close), start);
  if (inside.some((element) => SPLITS_TEXT.has(nodeName(cx, element)))) return -1;
  const targetEnd = pipe >= 0 ? pipe : close;
  const children = [cx.elt("WikiLinkMark", from, start)];
  if (targetEnd > start) children.push(cx.elt("WikiLinkTarget", start, targetEnd));
  if (pipe >= 0) {
    children.push(cx.elt("WikiLinkPipe", pipe, pipe + 1));
    if (close > pipe + 1) children.push(cx.elt("WikiLinkAlias", pipe + 1, close));
  }
  children.push(cx.elt("WikiLinkMark", close, close + 2));
  wikiEnds.set(cx, close + 2);
  return cx.addElement(cx.elt(node, from, close + 2, children));
}

const TAG_RUN = /^[\p{L}\p{N}_\-/]+/u;

function parseTag(cx: InlineContext, pos: number): number {
  const before = pos === cx.offset ? -1 : cx.char(pos - 1);
  if (before !== -1 && !isSpace(before) && before !== PAREN_OPEN && wikiEnds.get(cx) !== pos) return -1;
  const run = TAG_RUN.exec(cx.slice(pos + 1, cx.end));
  if (!run || !isValidTag(run[0])) return -1;
  return cx.addElement(cx.elt("Tag", pos, pos + 1 + run[0].length));
}

const HighlightDelimiter = { resolve: "Highlight", mark: "HighlightMark" };

function parseHighlight(cx: InlineContext, pos: number): number {
  if (cx.char(pos + 1) !== EQUALS || cx.char(pos + 2) === EQUALS) return -1;
  if (pos > cx.offset && cx.char(pos - 1) === EQUALS) return -1;
  const after = pos + 2 < cx.end ? cx.char(pos + 2) : -1;
  const before = pos > cx.offset ? cx.char(pos - 1) : -1;
  const open = after !== -1 && !isSpace(after);
  const close = before !== -1 && !isSpace(before);
  return cx.addDelimiter(HighlightDelimiter, pos, pos + 2, open, close);
}

const INDEXED = new Set(["WikiLink", "Embed", "Tag"]);

function parseComment(cx: InlineContext, pos: number): number {
  if (cx.char(pos + 1) !== PERCENT) return -1;
  const close = cx.offset + cx.text.indexOf("%%", pos + 2 - cx.offset);
  if (close < cx.offset) return -1;
  // A comment is hidden text, not hidden links: the index still counts the links and tags in it.
  const inside = cx.parser.parseInline(cx.slice(pos + 2, close), pos + 2).filter((element) => INDEXED.has(nodeName(cx, element)));
  return cx.addElement(cx.elt("Comment", pos, close + 2, inside));
}

function parseInlineMath(cx: InlineContext, pos: number): number {
  if (pos > cx.offset && cx.char(pos - 1) === BACKSLASH) return -1;
  const display = cx.char(pos + 1) === DOLLAR;
  const contentStart = pos + (display ? 2 : 1);
  if (contentStart >= cx.end) return -1;
  const first = cx.char(contentStart);
  if (first === DOLLAR || (!display && isSpace(first))) return -1;
  let close = contentStart;
  while (close < cx.end && cx.char(close) !== DOLLAR) close += cx.char(close) === BACKSLASH ? 2 : 1;
  if (close >= cx.end || close === contentStart) return -1;
  if (display) {
    if (cx.char(close + 1) !== DOLLAR) return -1;
  } else if (isSpace(cx.char(close - 1)) || (close + 1 < cx.end && isDigit(cx.char(close + 1)))) {
    return -1;
  }
  const markLength = display ? 2 : 1;
  return cx.addElement(
    cx.elt("InlineMath", pos, close + markLength, [
      cx.elt("InlineMathMark", pos, contentStart),
      cx.elt("InlineMathMark", close, close + markLength),
    ]),
  );
}

/** A line's nesting inside lists and quotes; the parser keeps it on the line without typing it. */
const lineDepth = (line: Line) => (line as unknown as { depth: number }).depth;

function parseFrontmatter(cx: BlockContext, line: Line): boolean {
  if (cx.lineStart !== 0 || line.text !== "---") return false;
  const marks = [cx.elt("FrontmatterMark", 0, 3)];
  let end = 3;
  while (cx.nextLine()) {
    end = cx.lineStart + line.text.length;
    if (line.text === "---" || line.text === "...") {
      marks.push(cx.elt("FrontmatterMark", cx.lineStart, end));
      cx.nextLine();
      break;
    }
  }
  cx.addElement(cx.elt("Frontmatter", 0, end, marks));
  return true;
}

const startsBlockMath = (line: Line) => line.text.startsWith("$$", line.pos);

function parseBlockMath(cx: BlockContext, line: Line): boolean {
  if (!startsBlockMath(line)) return false;
  const from = cx.lineStart + line.pos;
  const marks = [cx.elt("BlockMathMark", from, from + 2)];
  const rest = line.text.slice(line.pos + 2).trimEnd();
  if (rest.length >= 2 && rest.endsWith("$$")) {
    const end = cx.lineStart + line.pos + 2 + rest.length;
    marks.push(cx.elt("BlockMathMark", end - 2, end));
    cx.nextLine();
    cx.addElement(cx.elt("BlockMath", from, end, marks));
    return true;
  }
  let end = cx.lineStart + line.text.length;
  while (cx.nextLine() && lineDepth(line) >= cx.depth) {
    for (const marker of line.markers) marks.push(marker);
    const trimmed = line.text.trimEnd();
    end = cx.lineStart + line.text.length;
    if (trimmed.endsWith("$$") && cx.lineStart + trimmed.length - 2 >= cx.lineStart + line.pos) {
      marks.push(cx.elt("BlockMathMark", cx.lineStart + trimmed.length - 2, cx.lineStart + trimmed.length));
      cx.nextLine();
      break;
    }
  }
  cx.addElement(cx.elt("BlockMath", from, end, marks));
  return true;
}

/** A pipe not preceded by a backslash, from `start` on. */
export function hasUnescapedPipe(text: string, start = 0): boolean {
  for (let i = start; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === PIPE) return true;
    if (c === BACKSLASH) i++;
  }
  return false;
}

const DELIMITER_LINE = /^\s*\|?(?:\s*:?-+:?\s*\|)+(?:\s*:?-+:?\s*)?$/;

/** A table's collected lines so far: a piped first line over a delimiter line. */
function isTableSoFar(leaf: LeafBlock): boolean {
  const lines = leaf.content.split("\n");
  return lines.length >= 2 && hasUnescapedPipe(lines[0]!) && DELIMITER_LINE.test(lines[1]!);
}

/** The dialect as one parser extension. */
export const korvelDialect: MarkdownConfig = {
  defineNodes: [
    { name: "WikiLink", style: { "WikiLink/...": korvelTags.wikilink } },
    { name: "Embed", style: { "Embed/...": korvelTags.wikilink } },
    { name: "WikiLinkMark", style: tags.processingInstruction },
    { name: "WikiLinkTarget" },
    { name: "WikiLinkPipe", style: tags.processingInstruction },
    { name: "WikiLinkAlias" },
    { name: "Tag", style: korvelTags.tag },
    { name: "Highlight", style: { "Highlight/...": korvelTags.highlight } },
    { name: "HighlightMark", style: tags.processingInstruction },
    { name: "Comment", style: korvelTags.comment },
    { name: "InlineMath", style: korvelTags.math },
    { name: "InlineMathMark", style: tags.processingInstruction },
    { name: "BlockMath", block: true, style: korvelTags.math },
    { name: "BlockMathMark", style: tags.processingInstruction },
    { name: "Frontmatter", block: true, style: korvelTags.frontmatter },
    { name: "FrontmatterMark", style: tags.processingInstruction },
  ],
  parseInline: [
    {
      name: "WikiLink",
      parse: (cx, next, pos) =>
        next === BRACKET_OPEN && cx.char(pos + 1) === BRACKET_OPEN ? parseWiki(cx, "WikiLink", pos, 2) : -1,
      before: "Link",
    },
    {
      name: "Embed",
      parse: (cx, next, pos) =>
        next === BANG && cx.char(pos + 1) === BRACKET_OPEN && cx.char(pos + 2) === BRACKET_OPEN
          ? parseWiki(cx, "Embed", pos, 3)
          : -1,
      before: "Image",
    },
    { name: "Comment", parse: (cx, next, pos) => (next === PERCENT ? parseComment(cx, pos) : -1), before: "Emphasis" },
    { name: "InlineMath", parse: (cx, next, pos) => (next === DOLLAR ? parseInlineMath(cx, pos) : -1), before: "Emphasis" },
    { name: "Highlight", parse: (cx, next, pos) => (next === EQUALS ? parseHighlight(cx, pos) : -1), before: "Emphasis" },
    { name: "Tag", parse: (cx, next, pos) => (next === HASH ? parseTag(cx, pos) : -1), before: "Emphasis" },
  ],
  parseBlock: [
    { name: "Frontmatter", parse: parseFrontmatter, before: "HorizontalRule" },
    { name: "BlockMath", parse: parseBlockMath, endLeaf: (_cx, line) => startsBlockMath(line), before: "FencedCode" },
    {
      name: "TableEnd",
      endLeaf: (_cx, line, leaf) => !hasUnescapedPipe(line.text, line.pos) && isTableSoFar(leaf),
    },
  ],
};

/**
 * CommonMark with GitHub's tables, strikethrough, task lists and autolinks, the vault's dialect on
 * top, fenced code highlighted by its info word. The Markdown key map is placed by the editor's
 * own key map, so the language brings none.
 */
export function korvelMarkdownLanguage(): LanguageSupport {
  const { language, support } = markdown({
    base: commonmarkLanguage,
    extensions: [GFM, korvelDialect],
    codeLanguages: languages,
    addKeymap: false,
    completeHTMLTags: false,
    pasteURLAsLink: false,
  });
  // The same language, its data and node types, with the old tree handed over in pieces so a key
  // in a long note does not walk every block before it again, and the note parsed ahead of keys.
  return new LanguageSupport(new Language(language.data, new DoublingReuseParser(language.parser), [], language.name), [support, parseAhead]);
}
