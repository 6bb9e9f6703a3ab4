// Block preview: widgets that replace whole lines (tables, display math, diagrams). Replacing lines
// must be known before the view lays them out, so this lives in the editor state.
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import { type EditorState, type Range, StateField, type Transaction } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView } from "@codemirror/view";
import type { SyntaxNode, Tree } from "@lezer/common";
import { focusField, touched } from "./focus";
import { changedSpans, topBlockAt } from "./spans";
import { TableWidget } from "./tableWidget";
import { DiagramWidget, MathWidget } from "./widgets";

const CONTAINERS = new Set(["Document", "Blockquote", "BulletList", "OrderedList", "ListItem"]);
const BLOCK_WIDGETS = new Set(["Table", "BlockMath", "FencedCode"]);

/** The language name that marks a fenced block as a diagram. */
const DIAGRAM_LANGUAGE = "mermaid";

/**
 * Whether a table the cursor is in is drawn. A drawn table stays drawn when the cursor moves into it
 * (its cells are edited in place), and a table command's canonical table is drawn at once. A table
 * the cursor is in after typing, and one that showed its source, stays source text until the cursor
 * leaves: drawing it would move the next keys into a cell and rewrite what was typed.
 */
type DrawnBefore = (from: number, to: number) => boolean;

function widgetFor(state: EditorState, node: SyntaxNode, drawnBefore: DrawnBefore) {
  const { doc } = state;
  switch (node.name) {
    case "Table": {
      const to = doc.lineAt(node.to).to;
      if (touched(state, node.from, to) && !drawnBefore(node.from, to)) return null;
      // Its source has "\n" line breaks whatever the note's, so that its length is its range in the note.
      return new TableWidget(doc.sliceString(node.from, to), state.readOnly);
    }
    case "BlockMath": {
      const marks = node.getChildren("BlockMathMark");
      if (marks.length !== 2 || touched(state, node.from, node.to)) return null;
      return new MathWidget(doc.sliceString(marks[0]!.to, marks[1]!.from).trim(), true);
    }
    case "FencedCode": {
      const info = node.getChild("CodeInfo");
      const fences = node.getChildren("CodeMark");
      if (!info || fences.length !== 2 || !node.getChild("CodeText") || touched(state, node.from, node.to)) return null;
      if (doc.sliceString(info.from, info.to).trim().toLowerCase() !== DIAGRAM_LANGUAGE) return null;
      const bodyFrom = doc.lineAt(node.from).to + 1;
      const bodyTo = doc.lineAt(fences[1]!.from).from - 1;
      return bodyTo > bodyFrom ? new DiagramWidget(doc.sliceString(bodyFrom, bodyTo)) : null;
    }
    default:
      return null;
  }
}

/**
 * The blocks that may be drawn as widgets among the top-level blocks that start in [from, to).
 * Only block containers are descended into.
 */
function blocksIn(state: EditorState, tree: Tree, from: number, to: number): SyntaxNode[] {
  const found: SyntaxNode[] = [];
  const cursor = tree.cursor();
  if (!cursor.childAfter(from)) return found;
  // A block that begins before `from` belongs to the blocks before.
  if (cursor.from < from && !cursor.nextSibling()) return found;
  const visit = (): void => {
    if (CONTAINERS.has(cursor.name)) {
      if (cursor.firstChild()) {
        do visit();
        while (cursor.nextSibling());
        cursor.parent();
      }
    } else if (BLOCK_WIDGETS.has(cursor.name) && state.doc.lineAt(cursor.from).from === cursor.from) {
      found.push(cursor.node);
    }
  };
  do {
    if (cursor.from >= to) break;
    visit();
  } while (cursor.nextSibling());
  return found;
}

function decorate(state: EditorState, nodes: readonly SyntaxNode[], drawnBefore: DrawnBefore): Range<Decoration>[] {
  const out: Range<Decoration>[] = [];
  for (const node of nodes) {
    const widget = widgetFor(state, node, drawnBefore);
    if (widget) out.push(Decoration.replace({ widget, block: true }).range(node.from, state.doc.lineAt(node.to).to));
  }
  return out;
}

function build(state: EditorState, tree: Tree, drawnBefore: DrawnBefore): DecorationSet {
  return Decoration.set(decorate(state, blocksIn(state, tree, 0, state.doc.length + 1), drawnBefore));
}

/**
 * The decorations after a change of the note, the selection or the tree: those of blocks that
 * cannot have changed are mapped, the others decided again. Every block is decided again only
 * when something that concerns them all changed.
 */
function rebuild(value: DecorationSet, tr: Transaction, tree: Tree, drawnBefore: DrawnBefore): DecorationSet {
  const { state } = tr;
  if (tr.reconfigured) return build(state, tree, drawnBefore);
  const spans = changedSpans(tr.startState, state, tr.changes);
  if (!spans) return build(state, tree, drawnBefore);
  let mapped = value.map(tr.changes);
  for (const [from, to] of spans) {
    // A block drawn from before the span and reaching into it is decided again with it.
    let start = from;
    mapped.between(from, Math.min(to, state.doc.length), (blockFrom) => void (start = Math.min(start, blockFrom)));
    start = Math.min(start, topBlockAt(tree, start)?.from ?? start);
    mapped = mapped.update({
      filter: (blockFrom) => blockFrom < start || blockFrom >= to,
      filterFrom: start,
      filterTo: Math.min(to, state.doc.length),
      add: decorate(state, blocksIn(state, tree, start, to), drawnBefore),
    });
  }
  return mapped;
}

/** Whether `drawn` holds a table widget over any of [from, to]. */
function drawsTable(drawn: DecorationSet, from: number, to: number): boolean {
  let found = false;
  drawn.between(from, to, (_from, _to, decoration) => {
    found = decoration.spec.widget instanceof TableWidget;
    return found ? false : undefined;
  });
  return found;
}

/** How long a table written from its cells may take to parse, when the transaction's parse fell short. */
const TABLE_PARSE_MS = 100;

/**
 * The tree the blocks are decided by. A table written from its cells, or whose cell took the focus,
 * must be in it whole: the
 * transaction's own parse stops when its time is up, which a loaded machine reaches early, and a
 * table cut short would be dropped and drawn anew, taking the focus out of the cell being typed in.
 * Only as far as the table's end is parsed here, never the rest of a long note.
 */
function treeFor(tr: Transaction): Tree {
  const tree = syntaxTree(tr.state);
  if (!tr.isUserEvent("input.table") && !tr.isUserEvent("select.table")) return tree;
  let end = tr.state.selection.main.to;
  tr.changes.iterChangedRanges((_fromA, _toA, _fromB, toB) => void (end = Math.max(end, toB)));
  const { doc } = tr.state;
  // Down to the table's last row, and the line after it: a table ends where a line without a pipe begins.
  let line = doc.lineAt(end);
  while (line.number < doc.lines && line.text.trimStart().startsWith("|")) line = doc.line(line.number + 1);
  const upto = line.to;
  return tree.length >= upto ? tree : (ensureSyntaxTree(tr.state, upto, TABLE_PARSE_MS) ?? tree);
}

export const blockPreview = StateField.define<DecorationSet>({
  create: (state) => build(state, syntaxTree(state), () => false),
  update(value, tr) {
    if (
      tr.docChanged || tr.selection || tr.startState.readOnly !== tr.state.readOnly ||
      tr.startState.field(focusField, false) !== tr.state.field(focusField, false) ||
      syntaxTree(tr.state) !== syntaxTree(tr.startState)
    ) {
      const tableCommand = tr.isUserEvent("input.table");
      const drawnBefore: DrawnBefore = (from, to) => tableCommand || (!tr.docChanged && drawsTable(value, from, to));
      const focusOrMode =
        tr.startState.readOnly !== tr.state.readOnly ||
        tr.startState.field(focusField, false) !== tr.state.field(focusField, false);
      const tree = treeFor(tr);
      return focusOrMode ? build(tr.state, tree, drawnBefore) : rebuild(value, tr, tree, drawnBefore);
    }
    return value;
  },
  provide: (field) => EditorView.decorations.from(field),
});
