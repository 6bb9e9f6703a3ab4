// Pipe tables: one model and one canonical formatter, shared by the source commands and the
// editable table of live preview. Every edit rewrites the whole table aligned.
import type { ChangeSpec, EditorState, StateCommand } from "@codemirror/state";
import { EditorSelection, Text } from "@codemirror/state";
import type { KeyBinding } from "@codemirror/view";
import { minimalChange } from "./text";

export interface TableModel {
  header: string[];
  align: string[];
  body: string[][];
}

/** A table around a position in the note, with the cursor's cell. */
export interface TableAt extends TableModel {
  /** First and last line number of the table (1-based). */
  fromLine: number;
  toLine: number;
  /** 0 for the header and the delimiter line, 1 for the first body row, and so on. */
  row: number;
  col: number;
}

export type ColumnAlign = "left" | "center" | "right";

const PIPE = 124, BACKSLASH = 92, BACKTICK = 96;
const DELIMITER_CELL = /^ *:?-+:? *$/;

export const isDelimiterCell = (cell: string) => DELIMITER_CELL.test(cell);

/**
 * The cells of one table line: "\|" is a literal pipe, a pipe inside backtick code does not end a
 * cell, other backslashes stay as written.
 */
export function tableCells(line: string): string[] {
  let text = line.trim();
  if (text.startsWith("|")) text = text.slice(1);
  if (text.endsWith("|") && !text.endsWith("\\|")) text = text.slice(0, -1);
  const cells: string[] = [];
  let cell = "";
  let code = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === BACKSLASH && text.charCodeAt(i + 1) === PIPE) {
      cell += "|";
      i++;
    } else if (c === PIPE && !code) {
      cells.push(cell.trim());
      cell = "";
    } else {
      if (c === BACKTICK) code = !code;
      cell += text[i];
    }
  }
  cells.push(cell.trim());
  return cells;
}

function fit(cells: string[], width: number, filler: string): string[] {
  const out = cells.slice(0, width);
  while (out.length < width) out.push(filler);
  return out;
}

function modelOf(lines: string[], minWidth: number): TableModel {
  const header = tableCells(lines[0] ?? "");
  const delimiters = lines.length > 1 ? tableCells(lines[1]!) : [];
  const width = Math.max(header.length, delimiters.length, minWidth);
  return {
    header: fit(header, width, ""),
    align: fit(delimiters.map((cell) => (isDelimiterCell(cell) ? cell.trim() : "---")), width, "---"),
    body: lines.slice(2).map((line) => fit(tableCells(line), width, "")),
  };
}

/** A table's source, as the table widget shows it: its non-blank lines. */
export function parseTable(source: string): TableModel {
  const lines = source.split(/\r\n|\r|\n/).filter((line) => line.trim() !== "");
  return modelOf(lines, 1);
}

export function alignmentOf(delimiter: string): ColumnAlign {
  if (delimiter.length > 1 && delimiter.startsWith(":") && delimiter.endsWith(":")) return "center";
  if (delimiter.endsWith(":")) return "right";
  return "left";
}

const escapeCell = (cell: string) => (cell.includes("|") ? cell.replaceAll("|", "\\|") : cell);

/** The canonical aligned lines of a table, the delimiter line second. */
export function formatTable(header: string[], align: string[], body: string[][]): string[] {
  const rows = [header, ...body].map((row) => row.map(escapeCell));
  const widths = header.map((_, col) => Math.max(3, ...rows.map((row) => (row[col] ?? "").length)));
  const pad = (text: string, col: number) => {
    const room = widths[col]! - text.length;
    const how = alignmentOf(align[col] ?? "---");
    if (how === "center") return " ".repeat(Math.floor(room / 2)) + text + " ".repeat(room - Math.floor(room / 2));
    return how === "right" ? " ".repeat(room) + text : text + " ".repeat(room);
  };
  const line = (cells: string[]) => "| " + cells.join(" | ") + " |";
  const delimiter = widths.map((width, col) => {
    const written = align[col] ?? "---";
    const start = written.startsWith(":") ? ":" : "-";
    const end = written.length > 1 && written.endsWith(":") ? ":" : "-";
    return start + "-".repeat(Math.max(1, width - 2)) + end;
  });
  return [
    line(header.map((_, col) => pad(rows[0]![col] ?? "", col))),
    line(delimiter),
    ...rows.slice(1).map((row) => line(header.map((_, col) => pad(row[col] ?? "", col)))),
  ];
}

/** Positions of the unescaped pipes of a line (a backslash skips the next character). */
function pipesOf(line: string, codeHidesPipes: boolean): number[] {
  const out: number[] = [];
  let code = false;
  for (let i = 0; i < line.length; i++) {
    const c = line.charCodeAt(i);
    if (c === BACKSLASH) i++;
    else if (c === BACKTICK && codeHidesPipes) code = !code;
    else if (c === PIPE && !code) out.push(i);
  }
  return out;
}

/** The line of a row in formatted lines: the header is line 0, body row r is line r + 1. */
const lineOfRow = (row: number) => (row === 0 ? 0 : row + 1);

/**
 * Where a cell's text starts in the formatted lines joined by one character per line break: after
 * the col-th unescaped pipe and the spaces that follow it.
 */
export function cellStart(lines: string[], row: number, col: number): number {
  const index = Math.min(lineOfRow(row), lines.length - 1);
  let offset = 0;
  for (let i = 0; i < index; i++) offset += lines[i]!.length + 1;
  const line = lines[index]!;
  const pipes = pipesOf(line, false);
  let at = (pipes[Math.min(col, pipes.length - 1)] ?? -1) + 1;
  while (at < line.length && line[at] === " ") at++;
  return offset + at;
}

const isRow = (text: string) => text.trim().startsWith("|");

/** The first and last line of the table holding `pos`, read no further than its delimiter line. */
function tableLines(state: EditorState, pos: number): { fromLine: number; toLine: number } | null {
  const { doc } = state;
  const here = doc.lineAt(pos);
  if (!isRow(here.text)) return null;
  let fromLine = here.number, toLine = here.number;
  while (fromLine > 1 && isRow(doc.line(fromLine - 1).text)) fromLine--;
  while (toLine < doc.lines && isRow(doc.line(toLine + 1).text)) toLine++;
  if (toLine - fromLine < 1) return null;
  if (!tableCells(doc.line(fromLine + 1).text).every(isDelimiterCell)) return null;
  return { fromLine, toLine };
}

/**
 * Whether `pos` is in a table row, without reading the table's cells: asked after every key, where
 * `tableAt` would split every row of a long table.
 */
export const inTable = (state: EditorState, pos: number) => tableLines(state, pos) !== null;

export function tableAt(state: EditorState, pos: number): TableAt | null {
  const { doc } = state;
  const bounds = tableLines(state, pos);
  if (!bounds) return null;
  const { fromLine, toLine } = bounds;
  const here = doc.lineAt(pos);
  const lines: string[] = [];
  for (let n = fromLine; n <= toLine; n++) lines.push(doc.line(n).text);
  const model = modelOf(lines, 1);
  const index = here.number - fromLine;
  const before = here.text.slice(0, pos - here.from);
  const firstPipe = before.indexOf("|");
  const col = firstPipe < 0 ? 0 : pipesOf(before.slice(firstPipe + 1), true).length;
  return { ...model, fromLine, toLine, row: index <= 1 ? 0 : index - 1, col: Math.min(col, model.header.length - 1) };
}

/** The replacement of `before` by `after` at `at`, only the span that differs, or null when equal. */
function changeAt(at: number, before: string, after: string): ChangeSpec | null {
  const change = minimalChange(before, after);
  if (!change) return null;
  // The compared texts break lines with "\n"; the document takes lines, whatever its separator.
  return { from: at + change.from, to: at + change.to, insert: Text.of(change.insert.split("\n")) };
}

/**
 * The change that puts formatted lines in place of [from, to): only the span that differs, so a
 * table that is already aligned is not drawn again line by line.
 */
export function tableChange(state: EditorState, from: number, to: number, lines: string[]): ChangeSpec {
  return changeAt(from, state.doc.sliceString(from, to), lines.join("\n")) ?? [];
}

/** The part of the note the editor has drawn, when a command runs in one. */
export interface Drawn {
  from: number;
  to: number;
}

/**
 * The same edit as `tableChange`, shaped for the editor's drawing. One change over the whole table
 * makes the editor throw away every drawn line of it and build each again with its marks; a change
 * inside each drawn line lets it keep the lines and replace only the text that moved. Each change
 * costs the editor a little too, so the lines it has not drawn change as one span above the drawn
 * ones and one below. When rows come or go, lines no longer pair up and the table is one span.
 */
export function tableLineChanges(state: EditorState, fromLine: number, toLine: number, lines: string[], drawn?: Drawn): ChangeSpec {
  const { doc } = state;
  const from = doc.line(fromLine).from, to = doc.line(toLine).to;
  if (!drawn || lines.length !== toLine - fromLine + 1 || drawn.to < from || drawn.from > to) return tableChange(state, from, to, lines);
  const first = Math.max(fromLine, doc.lineAt(Math.max(drawn.from, from)).number);
  const last = Math.min(toLine, doc.lineAt(Math.min(drawn.to, to)).number);
  /** The change of table lines `a` to `b` (numbers in the note) into their formatted lines. */
  const span = (a: number, b: number) =>
    a > b ? null : changeAt(doc.line(a).from, doc.sliceString(doc.line(a).from, doc.line(b).to), lines.slice(a - fromLine, b - fromLine + 1).join("\n"));
  const changes = [span(fromLine, first - 1)];
  for (let n = first; n <= last; n++) changes.push(span(n, n));
  changes.push(span(last + 1, toLine));
  return changes.filter((change) => change !== null);
}

/**
 * Replaces the table's lines by the formatted table and selects the trimmed text of a cell.
 */
function rewrite(state: EditorState, at: TableAt, next: TableModel, row: number, col: number, drawn?: Drawn) {
  const lines = formatTable(next.header, next.align, next.body);
  const from = state.doc.line(at.fromLine).from;
  const target = lines[lineOfRow(row)]!;
  let lineStart = from;
  for (let i = 0; i < lineOfRow(row); i++) lineStart += lines[i]!.length + 1;
  const pipes = pipesOf(target, false);
  const cellFrom = (pipes[col] ?? 0) + 2;
  const cellTo = Math.max(cellFrom, (pipes[col + 1] ?? target.length) - 1);
  const content = target.slice(cellFrom, cellTo);
  const blank = content.trim() === "";
  const selFrom = blank ? cellFrom : cellFrom + (content.length - content.trimStart().length);
  const selTo = blank ? cellFrom : cellTo - (content.length - content.trimEnd().length);
  return state.update({
    changes: tableLineChanges(state, at.fromLine, at.toLine, lines, drawn),
    selection: EditorSelection.range(lineStart + selFrom, lineStart + selTo),
    userEvent: "input.table",
    scrollIntoView: true,
  });
}

const copy = (model: TableModel): TableModel => ({
  header: [...model.header],
  align: [...model.align],
  body: model.body.map((row) => [...row]),
});

/** What a table command runs on: a state and its dispatch, or an editor view, which has drawn a part of the note. */
type TableTarget = Parameters<StateCommand>[0] & { viewport?: Drawn };

/** A table command: acts only on a table row of an editable note. */
function tableCommand(edit: (at: TableAt, next: TableModel) => [row: number, col: number] | null) {
  return ({ state, dispatch, viewport }: TableTarget): boolean => {
    if (state.readOnly) return false;
    const at = tableAt(state, state.selection.main.head);
    if (!at) return false;
    const next = copy(at);
    const target = edit(at, next);
    if (!target) return false;
    dispatch(rewrite(state, at, next, target[0], target[1], viewport));
    return true;
  };
}

const emptyRow = (width: number) => Array.from({ length: width }, () => "");

export const addRowBelow = tableCommand((at, next) => {
  next.body.splice(at.row, 0, emptyRow(next.header.length));
  return [at.row + 1, at.col];
});

export const addColumnRight = tableCommand((at, next) => {
  next.header.splice(at.col + 1, 0, "");
  next.align.splice(at.col + 1, 0, "---");
  for (const row of next.body) row.splice(at.col + 1, 0, "");
  return [at.row, at.col + 1];
});

export const deleteRow = tableCommand((at, next) => {
  if (at.row === 0 || next.body.length === 0) return null;
  next.body.splice(at.row - 1, 1);
  return [Math.min(at.row, next.body.length), at.col];
});

export const deleteColumn = tableCommand((at, next) => {
  if (next.header.length <= 1) return null;
  next.header.splice(at.col, 1);
  next.align.splice(at.col, 1);
  for (const row of next.body) row.splice(at.col, 1);
  return [at.row, Math.min(at.col, next.header.length - 1)];
});

const ALIGN_DELIMITERS: Record<ColumnAlign, string> = { left: ":---", center: ":---:", right: "---:" };

export function alignColumn(how: ColumnAlign) {
  return tableCommand((at, next) => {
    next.align[at.col] = ALIGN_DELIMITERS[how];
    return [at.row, at.col];
  });
}

export const nextCell = tableCommand((at, next) => {
  if (at.col < next.header.length - 1) return [at.row, at.col + 1];
  if (at.row >= next.body.length) next.body.push(emptyRow(next.header.length));
  return [at.row + 1, 0];
});

export const previousCell = tableCommand((at, next) => {
  if (at.col > 0) return [at.row, at.col - 1];
  if (at.row === 0) return null;
  return [at.row - 1, next.header.length - 1];
});

export const tableKeymap: readonly KeyBinding[] = [{ key: "Tab", run: nextCell, shift: previousCell }];

/**
 * Inserts a table with `rows` empty body rows at the cursor's line: an empty line becomes the
 * table, a line with text keeps it and gets the table after a blank line.
 */
export function insertTable(rows = 2, cols = 3): StateCommand {
  return ({ state, dispatch }) => {
    if (state.readOnly) return false;
    const header = Array.from({ length: cols }, (_, i) => `Column ${i + 1}`);
    const lines = formatTable(header, header.map(() => "---"), Array.from({ length: rows }, () => emptyRow(cols)));
    const table = lines.join(state.lineBreak);
    const line = state.doc.lineAt(state.selection.main.head);
    let from: number, to: number, prefix: string;
    if (line.text.trim() === "") {
      from = line.from;
      to = line.to;
      const blankAbove = line.number === 1 || state.doc.line(line.number - 1).text.trim() === "";
      prefix = blankAbove ? "" : state.lineBreak;
    } else {
      from = to = line.to;
      prefix = state.lineBreak + state.lineBreak;
    }
    // Positions count a line break as one character whatever the note's separator.
    const start = from + (prefix === "" ? 0 : prefix === state.lineBreak ? 1 : 2) + 2;
    dispatch(
      state.update({
        changes: { from, to, insert: prefix + table },
        selection: EditorSelection.range(start, start + header[0]!.length),
        userEvent: "input.table",
        scrollIntoView: true,
      }),
    );
    return true;
  };
}
