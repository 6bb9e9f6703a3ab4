// The table of live preview: an editable table whose every keystroke writes the whole table back
// into the note, formatted, so the source and the table never disagree.
import { type EditorView, ViewPlugin, type ViewUpdate, WidgetType } from "@codemirror/view";
import { historyCommands } from "../history";
import { alignmentOf, cellStart, formatTable, parseTable, tableAt, tableChange, type TableModel } from "../tables";
import { isApple } from "../platform";

interface TableDom {
  /** The source the table shows, with "\n" line breaks: its length is the widget's range. */
  source: string;
  /** The table as this widget last wrote it from its own cells, which therefore show it. */
  written?: string;
  readOnly: boolean;
  align: string[];
  view: EditorView;
}

const tables = new WeakMap<HTMLElement, TableDom>();

const normalise = (text: string) => text.replace(/\r\n?/g, "\n");
const flatten = (text: string) => text.replace(/\s*[\r\n]+\s*/g, " ");

function cellOf(target: EventTarget | null): HTMLElement | null {
  return target instanceof Element ? target.closest<HTMLElement>("th[data-row], td[data-row]") : null;
}

function positionOf(cell: HTMLElement): [row: number, col: number] {
  return [Number(cell.dataset.row), Number(cell.dataset.col)];
}

let plainTextEditing: boolean | undefined;

/** Cells take plain text only where the browser knows how; elsewhere pastes are ours anyway. */
function editableValue(): string {
  if (plainTextEditing === undefined) {
    const probe = document.createElement("div");
    try {
      probe.contentEditable = "plaintext-only";
      plainTextEditing = probe.contentEditable === "plaintext-only";
    } catch {
      plainTextEditing = false;
    }
  }
  return plainTextEditing ? "plaintext-only" : "true";
}

function setEditable(cell: HTMLElement, editable: boolean) {
  if (editable) cell.setAttribute("contenteditable", editableValue());
  else cell.removeAttribute("contenteditable");
}

function render(wrap: HTMLElement, source: string, readOnly: boolean) {
  const model = parseTable(source);
  const dom = tables.get(wrap)!;
  dom.source = source;
  dom.align = model.align;
  wrap.dataset.align = model.align.join(",");
  const table = document.createElement("table");
  table.className = "cm-kv-table";
  const rows = [model.header, ...model.body];
  const head = table.createTHead();
  const body = table.createTBody();
  rows.forEach((cells, row) => {
    const tr = (row === 0 ? head : body).insertRow();
    cells.forEach((text, col) => {
      const cell = document.createElement(row === 0 ? "th" : "td");
      cell.textContent = text;
      cell.spellcheck = true;
      cell.dataset.row = String(row);
      cell.dataset.col = String(col);
      cell.style.textAlign = alignmentOf(model.align[col] ?? "---");
      setEditable(cell, !readOnly);
      tr.append(cell);
    });
  });
  wrap.replaceChildren(table);
}

function readBack(wrap: HTMLElement): TableModel {
  const rows = Array.from(wrap.querySelectorAll("tr"), (tr) =>
    Array.from(tr.querySelectorAll<HTMLElement>("th, td"), (cell) => flatten(cell.textContent ?? "").trim()),
  );
  return { header: rows[0] ?? [""], align: [...tables.get(wrap)!.align], body: rows.slice(1) };
}

const formatted = (model: TableModel) => formatTable(model.header, model.align, model.body);

function rowCount(wrap: HTMLElement) {
  return wrap.querySelectorAll("tr").length;
}

function widthOf(wrap: HTMLElement, row: number) {
  return wrap.querySelectorAll(`[data-row="${row}"]`).length;
}

type Caret = "select" | "start" | "end";

function focusCell(wrap: HTMLElement, row: number, col: number, caret: Caret) {
  const lastRow = rowCount(wrap) - 1;
  const r = Math.max(0, Math.min(row, lastRow));
  const c = Math.max(0, Math.min(col, widthOf(wrap, r) - 1));
  const cell = wrap.querySelector<HTMLElement>(`[data-row="${r}"][data-col="${c}"]`);
  if (!cell) return;
  cell.focus();
  const range = document.createRange();
  range.selectNodeContents(cell);
  if (caret !== "select") range.collapse(caret === "start");
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

/** The widget's range in the note, or null when it is detached or no longer fits. */
function rangeOf(wrap: HTMLElement): { from: number; to: number; dom: TableDom } | null {
  const dom = tables.get(wrap);
  if (!dom || !wrap.isConnected) return null;
  let from: number;
  try {
    from = dom.view.posAtDOM(wrap);
  } catch {
    return null;
  }
  const to = from + dom.source.length;
  return to <= dom.view.state.doc.length ? { from, to, dom } : null;
}

/**
 * Writes a table into the widget's range; the editor's cursor goes to the edited cell. `shown`
 * says the cells already show this table (it was read from them).
 */
function write(wrap: HTMLElement, model: TableModel, row: number, col: number, shown: boolean) {
  const range = rangeOf(wrap);
  if (!range || range.dom.view.state.readOnly) return;
  const { view } = range.dom;
  const lines = formatted(model);
  const length = lines.reduce((sum, line) => sum + line.length + 1, -1);
  // Editor positions count one per line break whatever the note writes, so the cell's start in
  // the "\n" form is its position in a "\r\n" note too.
  const anchor = range.from + Math.min(cellStart(lines, row, col), length);
  wrap.dataset.focus = `${row},${col}`;
  range.dom.written = shown ? lines.join("\n") : undefined;
  view.dispatch({ changes: tableChange(view.state, range.from, range.to, lines), selection: { anchor }, userEvent: "input.table" });
}

/** Leaves the table for the line below or above, adding a line when the table ends the note. */
function leave(wrap: HTMLElement, down: boolean) {
  const range = rangeOf(wrap);
  if (!range) return;
  const { view } = range.dom;
  const { doc } = view.state;
  if (down) {
    if (range.to < doc.length) view.dispatch({ selection: { anchor: range.to + 1 }, scrollIntoView: true });
    else view.dispatch({ changes: { from: range.to, insert: view.state.lineBreak }, selection: { anchor: range.to + 1 }, scrollIntoView: true });
  } else if (range.from > 0) {
    view.dispatch({ selection: { anchor: range.from - 1 }, scrollIntoView: true });
  } else {
    view.dispatch({ changes: { from: 0, insert: view.state.lineBreak }, selection: { anchor: 0 }, scrollIntoView: true });
  }
  view.focus();
}

function onInput(wrap: HTMLElement, cell: HTMLElement) {
  const [row, col] = positionOf(cell);
  write(wrap, readBack(wrap), row, col, true);
}

/** Moves to another cell, appending a row (written into the note) past the last one. */
function move(wrap: HTMLElement, row: number, col: number, caret: Caret) {
  if (row >= rowCount(wrap)) {
    const model = readBack(wrap);
    model.body.push(model.header.map(() => ""));
    write(wrap, model, row, col, false);
    return;
  }
  focusCell(wrap, row, col, caret);
}

function onKey(wrap: HTMLElement, cell: HTMLElement, event: KeyboardEvent): boolean {
  const dom = tables.get(wrap);
  if (!dom) return false;
  const mod = isApple() ? event.metaKey : event.ctrlKey;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (mod && !event.altKey) {
    if (key !== "z" && (key !== "y" || event.shiftKey)) return false;
    // The history the editor runs now: its own, or a live note's. The cell's own undo never runs: it
    // would rewrite the table from a stale cell.
    const history = dom.view.state.facet(historyCommands);
    if (history) (key === "y" || event.shiftKey ? history.redo : history.undo)(dom.view);
    return true;
  }
  if (event.altKey || event.ctrlKey || event.metaKey) return false;
  const [row, col] = positionOf(cell);
  const lastRow = rowCount(wrap) - 1;
  const width = widthOf(wrap, row);
  switch (key) {
    case "Tab":
      if (event.shiftKey) {
        if (col > 0) focusCell(wrap, row, col - 1, "select");
        else if (row > 0) focusCell(wrap, row - 1, widthOf(wrap, row - 1) - 1, "select");
      } else if (col < width - 1) focusCell(wrap, row, col + 1, "select");
      else move(wrap, row + 1, 0, "select");
      return true;
    case "Enter":
      if (!event.shiftKey) move(wrap, row + 1, col, "select");
      else if (row > 0) focusCell(wrap, row - 1, col, "select");
      return true;
    case "ArrowDown":
      if (event.shiftKey) return false;
      if (row < lastRow) focusCell(wrap, row + 1, col, "end");
      else leave(wrap, true);
      return true;
    case "ArrowUp":
      if (event.shiftKey) return false;
      if (row > 0) focusCell(wrap, row - 1, col, "end");
      else leave(wrap, false);
      return true;
    case "Escape":
      leave(wrap, true);
      return true;
    default:
      return false;
  }
}

function onFocus(wrap: HTMLElement, cell: HTMLElement) {
  const range = rangeOf(wrap);
  if (!range) return;
  const { view } = range.dom;
  const lines = formatted(readBack(wrap));
  // Only a table that is already in its canonical form maps cells to positions exactly.
  if (view.state.doc.sliceString(range.from, range.to) !== lines.join("\n")) return;
  const [row, col] = positionOf(cell);
  const anchor = range.from + cellStart(lines, row, col);
  if (view.state.selection.main.head !== anchor || !view.state.selection.main.empty) view.dispatch({ selection: { anchor }, userEvent: "select.table" });
}

function onPaste(wrap: HTMLElement, cell: HTMLElement, event: ClipboardEvent) {
  event.preventDefault();
  const text = flatten(event.clipboardData?.getData("text/plain") ?? "");
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return;
  const range = selection.getRangeAt(0);
  range.deleteContents();
  const node = document.createTextNode(text);
  range.insertNode(node);
  range.setStartAfter(node);
  range.collapse(true);
  selection.removeAllRanges();
  selection.addRange(range);
  onInput(wrap, cell);
}

function listen(wrap: HTMLElement) {
  wrap.addEventListener("input", (event) => {
    const cell = cellOf(event.target);
    if (cell && !(event as InputEvent).isComposing) onInput(wrap, cell);
  });
  wrap.addEventListener("compositionend", (event) => {
    const cell = cellOf(event.target);
    if (cell) onInput(wrap, cell);
  });
  wrap.addEventListener("focusin", (event) => {
    const cell = cellOf(event.target);
    if (cell) onFocus(wrap, cell);
  });
  wrap.addEventListener("paste", (event) => {
    const cell = cellOf(event.target);
    if (cell) onPaste(wrap, cell, event);
  });
  wrap.addEventListener("keydown", (event) => {
    const cell = cellOf(event.target);
    if (cell && !event.isComposing && onKey(wrap, cell, event)) event.preventDefault();
  });
}

export class TableWidget extends WidgetType {
  constructor(readonly source: string, readonly readOnly: boolean) {
    super();
  }

  eq(other: TableWidget) {
    return other.source === this.source && other.readOnly === this.readOnly;
  }

  get estimatedHeight() {
    return this.source.split("\n").length * 30;
  }

  toDOM(view: EditorView) {
    const wrap = document.createElement("div");
    wrap.className = "cm-kv-table-wrap";
    tables.set(wrap, { source: this.source, align: [], view, readOnly: this.readOnly });
    render(wrap, this.source, this.readOnly);
    listen(wrap);
    return wrap;
  }

  updateDOM(wrap: HTMLElement, view: EditorView) {
    const dom = tables.get(wrap);
    if (!dom) return false;
    dom.view = view;
    if (dom.readOnly !== this.readOnly) {
      dom.readOnly = this.readOnly;
      wrap.querySelectorAll<HTMLElement>("[data-row]").forEach((cell) => setEditable(cell, !this.readOnly));
    }
    // Both hints hold for the one update that follows a write, never later.
    const wanted = wrap.dataset.focus?.split(",").map(Number);
    delete wrap.dataset.focus;
    const written = dom.written;
    dom.written = undefined;
    if (dom.source === this.source) return true;
    const shown = normalise(this.source);
    if (written === shown || formatted(readBack(wrap)).join("\n") === shown) {
      // The cells already show this text (it was typed here): keep them and the caret.
      dom.source = this.source;
      return true;
    }
    const active = document.activeElement;
    const focused = active instanceof HTMLElement && wrap.contains(active) ? cellOf(active) : null;
    const target = wanted && wanted.length === 2 ? (wanted as [number, number]) : focused ? positionOf(focused) : null;
    render(wrap, this.source, this.readOnly);
    // Focus follows only a table that had it, so a change from elsewhere never steals it.
    if (focused && target) focusCell(wrap, target[0], target[1], "end");
    return true;
  }

  ignoreEvent() {
    return true;
  }
}

/**
 * The editor's cursor on a rendered table's row moves the focus into the matching cell, so the
 * formatting bar's table tools and typing act on it.
 */
export const tableFocus = ViewPlugin.fromClass(
  class TableFocus {
    frame = 0;

    constructor(readonly view: EditorView) {}

    update(update: ViewUpdate) {
      if (!update.selectionSet && !update.docChanged) return;
      cancelAnimationFrame(this.frame);
      this.frame = requestAnimationFrame(() => this.follow());
    }

    follow() {
      const { view } = this;
      if (document.activeElement !== view.contentDOM) return;
      const { main } = view.state.selection;
      for (const wrap of view.contentDOM.querySelectorAll<HTMLElement>(".cm-kv-table-wrap")) {
        const range = rangeOf(wrap);
        if (!range || main.head < range.from || main.head > range.to) continue;
        const at = tableAt(view.state, main.head);
        if (at) focusCell(wrap, at.row, at.col, main.empty ? "start" : "select");
        return;
      }
    }

    destroy() {
      cancelAnimationFrame(this.frame);
    }
  },
);
