// Line numbers that follow live preview: headings drawn larger move their numbers down, and blocks
// drawn as one widget (tables, display math, diagrams) number the lines they stand for.
import { syntaxTree } from "@codemirror/language";
import { type EditorState, type Range, RangeSet, StateField, type Extension } from "@codemirror/state";
import {
  type BlockInfo, type EditorView, GutterMarker, highlightActiveLineGutter, lineNumberMarkers, lineNumberWidgetMarker,
  lineNumbers, type WidgetType,
} from "@codemirror/view";
import { focusField } from "./focus";
import { TableWidget } from "./tableWidget";
import { DiagramWidget, MathWidget } from "./widgets";

class HeadingMarker extends GutterMarker {
  readonly elementClass: string;

  constructor(readonly level: number) {
    super();
    this.elementClass = `cm-kv-gutter-h${level}`;
  }

  eq(other: GutterMarker) {
    return other instanceof HeadingMarker && other.level === this.level;
  }
}

const HEADING_LEVELS = [1, 2, 3, 4, 5, 6].map((level) => new HeadingMarker(level));

function headingMarkers(state: EditorState): RangeSet<GutterMarker> {
  // Plain source draws headings at text size: only live preview moves their numbers.
  if (state.field(focusField, false) === undefined) return RangeSet.empty;
  const out: Range<GutterMarker>[] = [];
  const top = syntaxTree(state).topNode;
  for (let node = top.firstChild; node; node = node.nextSibling) {
    if (/^ATXHeading[1-6]$/.test(node.name)) out.push(HEADING_LEVELS[Number(node.name.slice(-1)) - 1]!.range(node.from));
  }
  return RangeSet.of(out);
}

const headingField = StateField.define<RangeSet<GutterMarker>>({
  create: headingMarkers,
  update(value, tr) {
    return tr.docChanged || tr.reconfigured || syntaxTree(tr.state) !== syntaxTree(tr.startState) ? headingMarkers(tr.state) : value;
  },
  provide: (field) => lineNumberMarkers.from(field),
});

const number = (text: string) => {
  const span = document.createElement("span");
  span.textContent = text;
  return span;
};

/** A block widget other than a table: its first line's number on top, its last at the bottom. */
class RangeMarker extends GutterMarker {
  constructor(readonly first: number, readonly last: number) {
    super();
  }

  eq(other: GutterMarker) {
    return other instanceof RangeMarker && other.first === this.first && other.last === this.last;
  }

  toDOM() {
    const box = document.createElement("div");
    box.className = "cm-kv-gutter-block";
    const column = document.createElement("div");
    column.className = "cm-kv-gutter-range";
    column.append(number(String(this.first)));
    if (this.last > this.first) column.append(number(String(this.last)));
    box.append(column);
    return box;
  }
}

const watches = new WeakMap<Node, ResizeObserver>();

/** A table: one number per row, each beside the middle of its drawn row. */
class RowsMarker extends GutterMarker {
  constructor(readonly firstLine: number, readonly rows: readonly number[]) {
    super();
  }

  eq(other: GutterMarker) {
    return other instanceof RowsMarker && other.firstLine === this.firstLine && other.rows.join() === this.rows.join();
  }

  toDOM(view: EditorView) {
    const box = document.createElement("div");
    box.className = "cm-kv-gutter-rows";
    const inner = document.createElement("div");
    inner.className = "cm-kv-gutter-table";
    inner.append(...this.rows.map((row) => number(String(row))));
    box.append(inner);
    let table: Element | null = null;
    const watch = new ResizeObserver(() => {
      if (!table?.isConnected) {
        if (table) watch.unobserve(table);
        table = this.findTable(view);
        if (table) watch.observe(table);
      }
      this.place(view, inner, table);
    });
    watch.observe(box);
    watches.set(box, watch);
    return box;
  }

  destroy(dom: Node) {
    watches.get(dom)?.disconnect();
  }

  /** The drawn table whose position lies on this marker's first line. */
  private findTable(view: EditorView): Element | null {
    for (const wrap of view.contentDOM.querySelectorAll(".cm-kv-table-wrap")) {
      try {
        if (view.state.doc.lineAt(view.posAtDOM(wrap)).number === this.firstLine) return wrap;
      } catch {
        // a table that is being taken out
      }
    }
    return null;
  }

  private place(view: EditorView, inner: HTMLElement, table: Element | null) {
    const rows = table ? table.querySelectorAll("tr") : [];
    const top = inner.getBoundingClientRect().top;
    Array.from(inner.children as HTMLCollectionOf<HTMLElement>).forEach((label, i) => {
      const row = rows[i];
      if (!row) {
        label.style.visibility = "hidden";
        return;
      }
      const rect = row.getBoundingClientRect();
      label.style.visibility = "";
      label.style.top = `${(rect.top + rect.height / 2 - top) / view.scaleY}px`;
    });
  }
}

function widgetMarker(view: EditorView, widget: WidgetType, block: BlockInfo): GutterMarker | null {
  const { doc } = view.state;
  const first = doc.lineAt(block.from).number;
  if (widget instanceof TableWidget) {
    const rows: number[] = [];
    let seen = 0;
    widget.source.split("\n").forEach((line, i) => {
      if (line.trim() === "") return;
      if (seen++ !== 1) rows.push(first + i);
    });
    return new RowsMarker(first, rows);
  }
  if (widget instanceof MathWidget || widget instanceof DiagramWidget) {
    return new RangeMarker(first, doc.lineAt(block.to).number);
  }
  return null;
}

/** Line numbers with the cursor's line marked, in step with what live preview draws. */
export const lineNumberGutters: Extension = [
  lineNumbers(),
  lineNumberWidgetMarker.of(widgetMarker),
  highlightActiveLineGutter(),
  headingField,
];
