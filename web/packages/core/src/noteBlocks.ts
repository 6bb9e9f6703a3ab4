// The block half of the note reader: one pass over the lines of a note that finds its block
// structure — block quotes, lists, footnotes, code, HTML, headings, tables, paragraphs — by the
// CommonMark rules with the GitHub extensions, as the editor's parser reads them. No tree is
// built: every block with inline text is handed to the reader as soon as it ends, in document
// order, with the places of the quote markers inside it.
import {
  Element,
  Finder,
  HEADER_MARK,
  InlineParser,
  TASK_MARKER,
  parseLinkLabel,
  parseLinkTitle,
  parseURL,
  type Definitions,
} from "./noteInline";

/** What the block scanner hands on: blocks of inline text, in document order, each with what its
 *  text holds outside its elements (HOLDS_ flags). */
export interface BlockReader {
  /** A paragraph or a task list item; `calloutAt` is where the block quote starts whose first
   *  block it is, or -1. */
  paragraph(from: number, to: number, children: readonly Element[], holds: number, marks: readonly number[], calloutAt: number): void;
  heading(depth: number, from: number, to: number, children: readonly Element[], holds: number, marks: readonly number[]): void;
  cell(from: number, to: number, children: readonly Element[], holds: number): void;
}

const DOCUMENT = 0;
const BLOCKQUOTE = 1;
const BULLET_LIST = 2;
const ORDERED_LIST = 3;
const LIST_ITEM = 4;
const FOOTNOTE = 5;

const FOOTNOTE_INDENT = 4;

class Composite {
  /** Only used in list items: the item so far has no content. */
  blank = false;
  /** Whether any block has been added inside. */
  hasChild = false;

  constructor(
    readonly type: number,
    /** The indentation of a list item's content, the marker character of a list. */
    readonly value: number,
    readonly from: number,
  ) {}
}

function space(ch: number): boolean {
  return ch === 32 || ch === 9 || ch === 10 || ch === 13;
}

function skipSpace(text: string, from = 0): number {
  let i = from;
  while (i < text.length && space(text.charCodeAt(i))) i++;
  return i;
}

function skipSpaceBack(text: string, from: number, to: number): number {
  let i = from;
  while (i > to && space(text.charCodeAt(i - 1))) i--;
  return i;
}

/** One line, with the markup of the blocks it continues skipped. */
class Line {
  text = "";
  /** The indentation the enclosing blocks take up, and where it ends. */
  baseIndent = 0;
  basePos = 0;
  /** How many enclosing blocks this line continues. */
  depth = 0;
  /** Quote markers on this line, as note offsets (each one character). */
  markers: number[] = [];
  /** The next non-space character after the markup, its column and its code (-1 at the end). */
  pos = 0;
  indent = 0;
  next = -1;

  forward(): void {
    if (this.basePos > this.pos) this.forwardInner();
  }

  forwardInner(): void {
    const newPos = skipSpace(this.text, this.basePos);
    this.indent = this.countIndent(newPos, this.pos, this.indent);
    this.pos = newPos;
    this.next = newPos === this.text.length ? -1 : this.text.charCodeAt(newPos);
  }

  reset(text: string): void {
    this.text = text;
    this.baseIndent = this.basePos = this.pos = this.indent = 0;
    this.forwardInner();
    this.depth = 1;
    if (this.markers.length > 0) this.markers.length = 0;
  }

  moveBase(to: number): void {
    this.basePos = to;
    this.baseIndent = this.countIndent(to, this.pos, this.indent);
  }

  moveBaseColumn(indent: number): void {
    this.baseIndent = indent;
    this.basePos = this.findColumn(indent);
  }

  countIndent(to: number, from = 0, indent = 0): number {
    let n = indent;
    for (let i = from; i < to; i++) n += this.text.charCodeAt(i) === 9 ? 4 - (n % 4) : 1;
    return n;
  }

  findColumn(goal: number): number {
    let i = 0;
    for (let indent = 0; i < this.text.length && indent < goal; i++) indent += this.text.charCodeAt(i) === 9 ? 4 - (indent % 4) : 1;
    return i;
  }

  /** The line with the markup of its enclosing blocks as spaces (same length). */
  scrub(): string {
    if (!this.baseIndent) return this.text;
    return " ".repeat(this.basePos) + this.text.slice(this.basePos);
  }

  /** Whether scrub() gives the line unchanged. */
  scrubKeepsText(): boolean {
    if (!this.baseIndent) return true;
    for (let i = 0; i < this.basePos; i++) if (this.text.charCodeAt(i) !== 32) return false;
    return true;
  }
}

function isFencedCode(line: Line): number {
  if (line.next !== 96 && line.next !== 126) return -1;
  let pos = line.pos + 1;
  while (pos < line.text.length && line.text.charCodeAt(pos) === line.next) pos++;
  if (pos < line.pos + 3) return -1;
  if (line.next === 96) for (let i = pos; i < line.text.length; i++) if (line.text.charCodeAt(i) === 96) return -1;
  return pos;
}

function isBlockquote(line: Line): number {
  return line.next !== 62 ? -1 : line.text.charCodeAt(line.pos + 1) === 32 ? 2 : 1;
}

function isAtxHeading(line: Line): number {
  if (line.next !== 35) return -1;
  let pos = line.pos + 1;
  while (pos < line.text.length && line.text.charCodeAt(pos) === 35) pos++;
  if (pos < line.text.length && !space(line.text.charCodeAt(pos))) return -1;
  const size = pos - line.pos;
  return size > 6 ? -1 : size;
}

function isSetextUnderline(line: Line): number {
  if ((line.next !== 45 && line.next !== 61) || line.indent >= line.baseIndent + 4) return -1;
  let pos = line.pos + 1;
  while (pos < line.text.length && line.text.charCodeAt(pos) === line.next) pos++;
  const end = pos;
  while (pos < line.text.length && space(line.text.charCodeAt(pos))) pos++;
  return pos === line.text.length ? end : -1;
}

const EMPTY_LINE = /^[ \t]*$/;
const COMMENT_END = /-->/;
const PROCESSING_END = /\?>/;
const HTML_BLOCK_STYLES: readonly (readonly [RegExp, RegExp])[] = [
  [/^<(?:script|pre|style|textarea)(?:\s|>|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^\s*<!--/, COMMENT_END],
  [/^\s*<\?/, PROCESSING_END],
  [/^\s*<![A-Z]/, />/],
  [/^\s*<!\[CDATA\[/, /\]\]>/],
  [
    /^\s*<\/?(?:address|article|aside|base|basefont|blockquote|body|caption|center|col|colgroup|dd|details|dialog|dir|div|dl|dt|fieldset|figcaption|figure|footer|form|frame|frameset|h1|h2|h3|h4|h5|h6|head|header|hr|html|iframe|legend|li|link|main|menu|menuitem|nav|noframes|ol|optgroup|option|p|param|section|source|summary|table|tbody|td|tfoot|th|thead|title|tr|track|ul)(?:\s|\/?>|$)/i,
    EMPTY_LINE,
  ],
  [/^\s*(?:<\/[a-z][\w-]*\s*>|<[a-z][\w-]*(\s+[a-z:_][\w-.]*(?:\s*=\s*(?:[^\s"'=<>`]+|'[^']*'|"[^"]*"))?)*\s*>)\s*$/i, EMPTY_LINE],
];

function isHTMLBlock(line: Line, breaking: boolean): number {
  if (line.next !== 60) return -1;
  const rest = line.text.slice(line.pos);
  for (let i = 0, e = HTML_BLOCK_STYLES.length - (breaking ? 1 : 0); i < e; i++) {
    if (HTML_BLOCK_STYLES[i]![0].test(rest)) return i;
  }
  return -1;
}

function getListIndent(line: Line, pos: number): number {
  const indentAfter = line.countIndent(pos, line.pos, line.indent);
  const skipped = skipSpace(line.text, pos);
  const indented = line.countIndent(skipped, pos, indentAfter);
  return indented >= indentAfter + 5 || skipped === line.text.length ? indentAfter + 1 : indented;
}

const FOOTNOTE_START = /^\[\^([^\]\s]+)\]:[ \t]?/;
const TASK_START = /^\[[ xX]\][ \t]/;
const DELIMITER_ROW = /^(?:\s*>)*(?:\s*\|)?(\s*:?-+:?\s*\|)+(\s*:?-+:?\s*)?$/;

/** Whether the text holds a "|" from start on that no backslash escapes: one after an even run
 *  of backslashes (each backslash takes the character after it). */
function hasPipe(text: string, start: number): boolean {
  for (let i = text.indexOf("|", start); i >= 0; i = text.indexOf("|", i + 1)) {
    let slashes = 0;
    while (i - slashes > start && text.charCodeAt(i - slashes - 1) === 92) slashes++;
    if (slashes % 2 === 0) return true;
  }
  return false;
}

/** The number of cells in a table row; with `cells`, also their ranges (note offsets) in order. */
function parseRow(line: string, startI = 0, cells?: number[], offset = 0): number {
  let count = 0;
  let first = true;
  let cellStart = -1;
  let cellEnd = -1;
  let esc = false;
  for (let i = startI; i < line.length; i++) {
    const next = line.charCodeAt(i);
    if (next === 124 && !esc) {
      if (!first || cellStart > -1) count++;
      first = false;
      if (cells && cellStart > -1) cells.push(offset + cellStart, offset + cellEnd);
      cellStart = cellEnd = -1;
    } else if (esc || (next !== 32 && next !== 9)) {
      if (cellStart < 0) cellStart = i;
      cellEnd = i + 1;
    }
    esc = !esc && next === 92;
  }
  if (cellStart > -1) {
    count++;
    if (cells) cells.push(offset + cellStart, offset + cellEnd);
  }
  return count;
}

/** Whether a line whose first character is `next` (not indented as code) can start a block other
 *  than a paragraph. */
function mayStartBlock(next: number): boolean {
  switch (next) {
    case 91: // [ footnote
    case 96: // ` fence
    case 126: // ~ fence
    case 62: // > quote
    case 42: // * rule or item
    case 45: // - rule or item
    case 95: // _ rule
    case 43: // + item
    case 35: // # heading
    case 60: // < HTML
      return true;
    default:
      return next >= 48 && next <= 57; // an ordered item
  }
}

/** The text of one paragraph-like block as its lines come in. */
class LeafBlock {
  /** Quote markers on its lines after the first. */
  marks: number[] = NO_MARKS;
  linkReference: LinkReferenceParser | null = null;
  table: TableParser | null = null;
  task = false;
  /** Whether content is still one stretch of the note (no markup turned into spaces). */
  contiguous = true;

  constructor(
    readonly start: number,
    /** The block's text, with the markup of enclosing blocks on later lines as spaces. */
    public content: string,
  ) {}
}

const enum RefStage {
  Failed = -1,
  Start,
  Label,
  Link,
  Title,
}

/** Follows a paragraph that may be a link reference definition, line by line. */
class LinkReferenceParser {
  stage = RefStage.Start;
  pos = 0;
  readonly start: number;

  constructor(leaf: LeafBlock) {
    this.start = leaf.start;
    this.advance(leaf.content);
  }

  /** The length of the definition when this line shows it ended on the lines before, or -1. */
  nextLine(leaf: LeafBlock, line: Line): number {
    if (this.stage === RefStage.Failed) return -1;
    const content = leaf.content + "\n" + line.scrub();
    const finish = this.advance(content);
    return finish > -1 && finish < content.length ? finish : -1;
  }

  /** Whether the whole block is a definition. */
  finish(leaf: LeafBlock): boolean {
    return (
      (this.stage === RefStage.Link || this.stage === RefStage.Title) && skipSpace(leaf.content, this.pos) === leaf.content.length
    );
  }

  private nextStage(elt: Element | null | false): boolean {
    if (elt) {
      this.pos = elt.to - this.start;
      this.stage++;
      return true;
    }
    if (elt === false) this.stage = RefStage.Failed;
    return false;
  }

  private advance(content: string): number {
    for (;;) {
      if (this.stage === RefStage.Failed) {
        return -1;
      } else if (this.stage === RefStage.Start) {
        if (!this.nextStage(parseLinkLabel(content, this.pos, this.start, true))) return -1;
        if (content.charCodeAt(this.pos) !== 58 /* : */) return (this.stage = RefStage.Failed);
        this.pos++;
      } else if (this.stage === RefStage.Label) {
        if (!this.nextStage(parseURL(content, skipSpace(content, this.pos), this.start))) return -1;
      } else if (this.stage === RefStage.Link) {
        const skip = skipSpace(content, this.pos);
        let end = 0;
        if (skip > this.pos) {
          const title = parseLinkTitle(content, skip, this.start);
          if (title) {
            const titleEnd = lineEnd(content, title.to - this.start);
            if (titleEnd > 0) {
              this.nextStage(title);
              end = titleEnd;
            }
          }
        }
        if (!end) end = lineEnd(content, this.pos);
        return end > 0 && end < content.length ? end : -1;
      } else {
        return lineEnd(content, this.pos);
      }
    }
  }
}

function lineEnd(text: string, from: number): number {
  let pos = from;
  for (; pos < text.length; pos++) {
    const next = text.charCodeAt(pos);
    if (next === 10) break;
    if (!space(next)) return -1;
  }
  return pos;
}

/** Follows a paragraph whose first line has a "|": a table once its second line is a delimiter row. */
class TableParser {
  /** null before the second line; false when it is no table; else the cell ranges so far. */
  cells: number[] | null | false = null;

  nextLine(scanner: BlockScanner, line: Line, leaf: LeafBlock): void {
    if (this.cells === null) {
      this.cells = false;
      let lineText: string;
      if (
        (line.next === 45 || line.next === 58 || line.next === 124) &&
        DELIMITER_ROW.test((lineText = line.text.slice(line.pos)))
      ) {
        const header: number[] = [];
        const firstCount = parseRow(leaf.content, 0, header, leaf.start);
        if (firstCount === parseRow(lineText, 0)) this.cells = header;
      }
    } else if (this.cells) {
      parseRow(line.text, line.pos, this.cells, scanner.lineStart);
    }
  }
}

type BlockResult = boolean | null;

/** Reads the blocks of `text` from `from` on and hands them to `reader`. */
export class BlockScanner {
  private readonly line = new Line();
  private readonly stack: Composite[];
  private block: Composite;
  private atEnd = false;
  /** The start of the current line, and the end of its text. */
  lineStart: number;
  private lineEnd: number;
  private readonly to: number;
  private readonly inline: InlineParser;
  private readonly pipes: Finder;

  constructor(
    private readonly text: string,
    from: number,
    defs: Definitions,
    private readonly reader: BlockReader,
    /** Receives the start of every line read. */
    private readonly lineStarts: number[],
  ) {
    this.to = text.length;
    this.inline = new InlineParser(defs);
    this.pipes = new Finder(text, "|");
    this.lineStart = this.lineEnd = from;
    this.block = new Composite(DOCUMENT, 0, from);
    this.stack = [this.block];
    this.readLine();
  }

  run(): void {
    while (this.advance()) {
      // each step reads one block or opens one container
    }
  }

  private advance(): boolean {
    const line = this.line;
    for (;;) {
      while (line.depth < this.stack.length) this.finishContext();
      if (line.pos < line.text.length) break;
      if (!this.nextLine()) return false;
    }

    start: for (;;) {
      if (line.indent < line.baseIndent + 4 && !mayStartBlock(line.next)) break;
      for (let i = 0; i < 10; i++) {
        const result = this.blockStart(i, line);
        if (result !== false) {
          if (result === true) return true;
          line.forward();
          continue start;
        }
      }
      break;
    }
    if (line.pos === line.text.length) return this.nextLine();

    const leaf = new LeafBlock(this.lineStart + line.pos, line.text.slice(line.pos));
    if (leaf.content.charCodeAt(0) === 91) leaf.linkReference = new LinkReferenceParser(leaf);
    if (this.pipes.within(leaf.start, this.lineEnd) && hasPipe(leaf.content, 0)) leaf.table = new TableParser();
    leaf.task = this.block.type === LIST_ITEM && TASK_START.test(leaf.content);
    lines: while (this.nextLine()) {
      if (line.pos === line.text.length) break;
      if (line.indent < line.baseIndent + 4 && this.endsLeaf(line, leaf)) break lines;
      if (leaf.linkReference) {
        const end = leaf.linkReference.nextLine(leaf, line);
        if (end >= 0) {
          this.addLeaf();
          return true;
        }
      }
      leaf.table?.nextLine(this, line, leaf);
      if (this.setextHeading(line, leaf)) return true;
      if (leaf.contiguous && line.scrubKeepsText()) {
        leaf.content = this.text.slice(leaf.start, this.lineStart + line.text.length);
      } else {
        leaf.content += "\n" + line.scrub();
        leaf.contiguous = false;
      }
      addMarks(leaf, line);
    }
    this.finishLeaf(leaf);
    return true;
  }

  // ---- lines ----

  private nextLine(): boolean {
    this.lineStart += this.line.text.length;
    if (this.lineEnd >= this.to) {
      this.atEnd = true;
      this.readLine();
      return false;
    }
    this.lineStart++;
    this.readLine();
    return true;
  }

  /** The text of the line starting at `start`, up to its line feed. */
  private scanLine(start: number): string {
    if (start >= this.to) return "";
    const eol = this.text.indexOf("\n", start);
    return this.text.slice(start, eol < 0 ? this.to : eol);
  }

  private readLine(): void {
    const line = this.line;
    const text = this.scanLine(this.lineStart);
    if (!this.atEnd) this.lineStarts.push(this.lineStart);
    this.lineEnd = this.lineStart + text.length;
    line.reset(text);
    for (; line.depth < this.stack.length; line.depth++) {
      const continued = this.continues(this.stack[line.depth]!, line);
      line.forward();
      if (!continued) break;
    }
  }

  private peekLine(): string {
    return this.scanLine(this.lineEnd + 1);
  }

  /** Whether the line continues an open block, skipping that block's markup. */
  private continues(bl: Composite, line: Line): boolean {
    switch (bl.type) {
      case BLOCKQUOTE:
        if (line.next !== 62) return false;
        line.markers.push(this.lineStart + line.pos);
        line.moveBase(line.pos + (space(line.text.charCodeAt(line.pos + 1)) ? 2 : 1));
        return true;
      case LIST_ITEM:
        if (line.next < 0) {
          if (bl.blank) return false;
        } else {
          if (line.indent < line.baseIndent + bl.value) return false;
          bl.blank = false;
        }
        line.moveBaseColumn(line.baseIndent + bl.value);
        return true;
      case BULLET_LIST:
      case ORDERED_LIST: {
        if (line.pos === line.text.length || (bl !== this.block && line.indent >= this.stack[line.depth + 1]!.value + line.baseIndent)) {
          return true;
        }
        if (line.indent >= line.baseIndent + 4) return false;
        const size = bl.type === ORDERED_LIST ? this.isOrderedList(line, false) : this.isBulletList(line, false);
        return (
          size > 0 &&
          (bl.type !== BULLET_LIST || this.isHorizontalRule(line, false) < 0) &&
          line.text.charCodeAt(line.pos + size - 1) === bl.value
        );
      }
      case FOOTNOTE:
        if (line.next < 0) return true;
        if (line.indent < line.baseIndent + FOOTNOTE_INDENT) return false;
        line.moveBaseColumn(line.baseIndent + FOOTNOTE_INDENT);
        return true;
      default:
        return true;
    }
  }

  private prevLineEnd(): number {
    return this.atEnd ? this.lineStart : this.lineStart - 1;
  }

  // ---- blocks ----

  private startContext(type: number, start: number, value = 0): void {
    this.block.hasChild = true;
    this.block = new Composite(type, value, this.lineStart + start);
    this.stack.push(this.block);
  }

  private finishContext(): void {
    this.stack.pop();
    this.block = this.stack[this.stack.length - 1]!;
  }

  /** A block without inline text of interest (code, HTML, a rule, a definition) was added. */
  private addLeaf(): void {
    this.block.hasChild = true;
  }

  private inList(type: number): boolean {
    for (let i = this.stack.length - 1; i >= 0; i--) if (this.stack[i]!.type === type) return true;
    return false;
  }

  private isHorizontalRule(line: Line, breaking: boolean): number {
    if (line.next !== 42 && line.next !== 45 && line.next !== 95) return -1;
    let count = 1;
    for (let pos = line.pos + 1; pos < line.text.length; pos++) {
      const ch = line.text.charCodeAt(pos);
      if (ch === line.next) count++;
      else if (!space(ch)) return -1;
    }
    // A line of dashes under a paragraph underlines a heading.
    if (breaking && line.next === 45 && isSetextUnderline(line) > -1 && line.depth === this.stack.length) return -1;
    return count < 3 ? -1 : 1;
  }

  private isBulletList(line: Line, breaking: boolean): number {
    return (line.next === 45 || line.next === 43 || line.next === 42) &&
      (line.pos === line.text.length - 1 || space(line.text.charCodeAt(line.pos + 1))) &&
      (!breaking || this.inList(BULLET_LIST) || skipSpace(line.text, line.pos + 2) < line.text.length)
      ? 1
      : -1;
  }

  private isOrderedList(line: Line, breaking: boolean): number {
    let pos = line.pos;
    let next = line.next;
    for (;;) {
      if (next >= 48 && next <= 57) pos++;
      else break;
      if (pos === line.text.length) return -1;
      next = line.text.charCodeAt(pos);
    }
    if (
      pos === line.pos ||
      pos > line.pos + 9 ||
      (next !== 46 && next !== 41) ||
      (pos < line.text.length - 1 && !space(line.text.charCodeAt(pos + 1))) ||
      (breaking &&
        !this.inList(ORDERED_LIST) &&
        (skipSpace(line.text, pos + 1) === line.text.length || pos > line.pos + 1 || line.next !== 49))
    ) {
      return -1;
    }
    return pos + 1 - line.pos;
  }

  /** Whether a line interrupts the paragraph before it. */
  private endsLeaf(line: Line, leaf: LeafBlock): boolean {
    switch (line.next) {
      case 35:
        if (isAtxHeading(line) >= 0) return true;
        break;
      case 96:
      case 126:
        if (isFencedCode(line) >= 0) return true;
        break;
      case 62:
        return true;
      case 60:
        if (isHTMLBlock(line, true) >= 0) return true;
        break;
      default:
        if (this.isBulletList(line, true) >= 0 || this.isOrderedList(line, true) >= 0 || this.isHorizontalRule(line, true) >= 0) {
          return true;
        }
    }
    // A table that starts under a paragraph.
    if (leaf.table || !this.pipes.within(this.lineStart + line.basePos, this.lineEnd) || !hasPipe(line.text, line.basePos)) {
      return false;
    }
    const next = this.peekLine();
    return DELIMITER_ROW.test(next) && parseRow(line.text, line.basePos) === parseRow(next, line.basePos);
  }

  /** The block starting rules in their order of precedence. */
  private blockStart(rule: number, line: Line): BlockResult {
    switch (rule) {
      case 0:
        return this.footnoteDefinition(line);
      case 1:
        return this.indentedCode(line);
      case 2:
        return this.fencedCode(line);
      case 3: {
        const size = isBlockquote(line);
        if (size < 0) return false;
        this.startContext(BLOCKQUOTE, line.pos);
        line.moveBase(line.pos + size);
        return null;
      }
      case 4:
        if (this.isHorizontalRule(line, false) < 0) return false;
        this.nextLine();
        this.addLeaf();
        return true;
      case 5:
        return this.listItem(line, this.isBulletList(line, false), BULLET_LIST);
      case 6:
        return this.listItem(line, this.isOrderedList(line, false), ORDERED_LIST);
      case 7:
        return this.atxHeading(line);
      case 8:
        return this.htmlBlock(line);
      default:
        return false;
    }
  }

  private footnoteDefinition(line: Line): BlockResult {
    if (line.next !== 91) return false;
    const m = FOOTNOTE_START.exec(line.text.slice(line.pos));
    if (!m) return false;
    this.startContext(FOOTNOTE, line.pos, FOOTNOTE_INDENT);
    this.block.hasChild = true; // its label
    line.moveBase(line.pos + m[0].length);
    return null;
  }

  private indentedCode(line: Line): BlockResult {
    const base = line.baseIndent + 4;
    if (line.indent < base) return false;
    while (this.nextLine() && line.depth >= this.stack.length) {
      if (line.pos !== line.text.length && line.indent < base) break;
    }
    this.addLeaf();
    return true;
  }

  private fencedCode(line: Line): BlockResult {
    const fenceEnd = isFencedCode(line);
    if (fenceEnd < 0) return false;
    const ch = line.next;
    const len = fenceEnd - line.pos;
    while (this.nextLine() && line.depth >= this.stack.length) {
      let i = line.pos;
      if (line.indent - line.baseIndent < 4) while (i < line.text.length && line.text.charCodeAt(i) === ch) i++;
      if (i - line.pos >= len && skipSpace(line.text, i) === line.text.length) {
        this.nextLine();
        break;
      }
    }
    this.addLeaf();
    return true;
  }

  private listItem(line: Line, size: number, listType: number): BlockResult {
    if (size < 0) return false;
    if (this.block.type !== listType) {
      const marker = listType === BULLET_LIST ? line.next : line.text.charCodeAt(line.pos + size - 1);
      this.startContext(listType, line.basePos, marker);
    }
    const newBase = getListIndent(line, line.pos + size);
    this.startContext(LIST_ITEM, line.basePos, newBase - line.baseIndent);
    line.moveBaseColumn(newBase);
    this.block.blank = line.basePos === line.text.length;
    return null;
  }

  private atxHeading(line: Line): BlockResult {
    const size = isAtxHeading(line);
    if (size < 0) return false;
    const text = line.text;
    const off = line.pos;
    const from = this.lineStart + off;
    const endOfSpace = skipSpaceBack(text, text.length, off);
    let after = endOfSpace;
    while (after > off && text.charCodeAt(after - 1) === line.next) after--;
    if (after === endOfSpace || after === off || !space(text.charCodeAt(after - 1))) after = text.length;
    const children = [new Element(HEADER_MARK, from, from + size)];
    for (const e of this.inline.parse(this.text, from + size + 1, this.lineStart + after, 0)) children.push(e);
    const holds = this.inline.holds;
    if (after < text.length) children.push(new Element(HEADER_MARK, this.lineStart + after, this.lineStart + endOfSpace));
    const to = this.lineStart + text.length;
    this.nextLine();
    this.addLeaf();
    this.reader.heading(size, from, to, children, holds, NO_MARKS);
    return true;
  }

  private htmlBlock(line: Line): BlockResult {
    const type = isHTMLBlock(line, false);
    if (type < 0) return false;
    const end = HTML_BLOCK_STYLES[type]![1];
    let trailing = end !== EMPTY_LINE;
    while (!end.test(line.text) && this.nextLine()) {
      if (line.depth < this.stack.length) {
        trailing = false;
        break;
      }
    }
    if (trailing) this.nextLine();
    this.addLeaf();
    return true;
  }

  // ---- paragraph-like blocks ----

  private setextHeading(line: Line, leaf: LeafBlock): boolean {
    const underline = line.depth < this.stack.length ? -1 : isSetextUnderline(line);
    if (underline < 0) return false;
    const depth = line.next === 61 ? 1 : 2;
    const mark = new Element(HEADER_MARK, this.lineStart + line.pos, this.lineStart + underline);
    addMarks(leaf, line);
    this.nextLine();
    this.addLeaf();
    const children = [...this.leafInline(leaf, 0), mark];
    this.reader.heading(depth, leaf.start, this.prevLineEnd(), children, this.inline.holds, leaf.marks);
    return true;
  }

  private finishLeaf(leaf: LeafBlock): void {
    const to = leaf.start + leaf.content.length;
    if (leaf.linkReference?.finish(leaf)) {
      this.addLeaf();
      return;
    }
    const cells = leaf.table?.cells;
    if (cells) {
      this.addLeaf();
      for (let i = 0; i < cells.length; i += 2) {
        const from = cells[i]!;
        const end = cells[i + 1]!;
        const children = this.inline.parse(this.text, from, end, 0);
        this.reader.cell(from, end, children, this.inline.holds);
      }
      return;
    }
    const parent = this.block;
    const calloutAt = parent.type === BLOCKQUOTE && !parent.hasChild ? parent.from : -1;
    this.addLeaf();
    if (leaf.task) {
      const children = [new Element(TASK_MARKER, leaf.start, leaf.start + 3)];
      for (const e of this.leafInline(leaf, 3)) children.push(e);
      this.reader.paragraph(leaf.start, to, children, this.inline.holds, leaf.marks, -1);
      return;
    }
    const children = this.leafInline(leaf, 0);
    this.reader.paragraph(leaf.start, to, children, this.inline.holds, leaf.marks, calloutAt);
  }

  /** The elements of a leaf's text from `skip` characters in: read in the note itself where the
   *  text stands there unchanged. */
  private leafInline(leaf: LeafBlock, skip: number): readonly Element[] {
    return leaf.contiguous
      ? this.inline.parse(this.text, leaf.start + skip, leaf.start + leaf.content.length, 0)
      : this.inline.parse(leaf.content, skip, leaf.content.length, leaf.start);
  }
}

const NO_MARKS: number[] = [];

function addMarks(leaf: LeafBlock, line: Line): void {
  if (line.markers.length === 0) return;
  if (leaf.marks === NO_MARKS) leaf.marks = [];
  for (const m of line.markers) leaf.marks.push(m);
}
