// Block preview: widgets that replace whole lines (tables, display math, diagrams). Replacing lines
// must be known before the view lays them out, so this lives in the editor state.
import { syntaxTree } from "@codemirror/language";
import { type EditorState, type Range, type SelectionRange, StateField, type Transaction } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView } from "@codemirror/view";
import type { SyntaxNode, Tree } from "@lezer/common";
import { focusField, touched } from "./focus";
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
function blocksIn(state: EditorState, from: number, to: number): SyntaxNode[] {
  const found: SyntaxNode[] = [];
  const cursor = syntaxTree(state).cursor();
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

function build(state: EditorState, drawnBefore: DrawnBefore): DecorationSet {
  return Decoration.set(decorate(state, blocksIn(state, 0, state.doc.length + 1), drawnBefore));
}

/** The top-level block that holds or precedes `pos`, or else the first one. */
const topBlockAt = (tree: Tree, pos: number): SyntaxNode | null => tree.topNode.childBefore(pos + 1) ?? tree.topNode.firstChild;

/**
 * Whether a top-level block of the new tree is the very block the old tree had at `oldFrom`: the
 * parser reused it, so from there on both trees agree.
 */
function sameBlock(node: SyntaxNode, oldTree: Tree, oldFrom: number): boolean {
  const old = oldTree.topNode.childAfter(oldFrom);
  return (
    old !== null && old.from === oldFrom && old.type === node.type && old.to - old.from === node.to - node.from &&
    old.tree === node.tree
  );
}

type Span = [from: number, to: number];

/**
 * Where, in the new note, the blocks may differ from the old ones mapped: from the block before
 * the first change (a line typed under a paragraph can make it a heading or a table) to the first
 * block after the last change that the parser took over unchanged. Null when the tree changed with
 * the note unchanged and no longer: the whole note is looked at again.
 */
function structureChanged(tr: Transaction, tree: Tree, oldTree: Tree): Span | null {
  let from = Infinity, to = -1;
  tr.changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
    from = Math.min(from, fromB);
    to = Math.max(to, toB);
  });
  const oldEnd = tr.changes.mapPos(oldTree.length);
  if (oldEnd !== tree.length) {
    from = Math.min(from, oldEnd, tree.length);
    to = Math.max(to, oldEnd, tree.length);
  } else if (from === Infinity) {
    return null;
  }
  const first = topBlockAt(tree, from);
  if (!first) return [from, Infinity];
  const inverse = tr.changes.invertedDesc;
  let end = Infinity;
  for (let node: SyntaxNode | null = first; node; node = node.nextSibling) {
    if (node.from >= to && sameBlock(node, oldTree, inverse.mapPos(node.from))) {
      end = node.from;
      break;
    }
  }
  return [(first.prevSibling ?? first).from, end];
}

/** The top-level blocks a selection range meets: only their blocks may start or stop being touched. */
function selectionSpan(tree: Tree, range: SelectionRange): Span {
  const first = topBlockAt(tree, range.from);
  let end = Infinity;
  for (let node = first; node; node = node.nextSibling) {
    if (node.from > range.to) {
      end = node.from;
      break;
    }
  }
  return [first?.from ?? range.from, end];
}

/** Spans sorted and joined where they meet. */
function joined(spans: Span[]): Span[] {
  spans.sort((a, b) => a[0] - b[0]);
  const out: Span[] = [];
  for (const span of spans) {
    const last = out[out.length - 1];
    if (last && span[0] <= last[1]) last[1] = Math.max(last[1], span[1]);
    else out.push([...span]);
  }
  return out;
}

/**
 * The decorations after a change of the note, the selection or the tree: those of blocks that
 * cannot have changed are mapped, the others decided again. Every block is decided again only
 * when something that concerns them all changed.
 */
function rebuild(value: DecorationSet, tr: Transaction, drawnBefore: DrawnBefore): DecorationSet {
  const { state } = tr;
  if (tr.reconfigured) return build(state, drawnBefore);
  const tree = syntaxTree(state), oldTree = syntaxTree(tr.startState);
  const spans: Span[] = [];
  if (tr.docChanged || tree !== oldTree) {
    const span = structureChanged(tr, tree, oldTree);
    if (!span) return build(state, drawnBefore);
    spans.push(span);
  }
  if (tr.selection || tr.docChanged) {
    for (const range of tr.startState.selection.map(tr.changes).ranges) spans.push(selectionSpan(tree, range));
    for (const range of state.selection.ranges) spans.push(selectionSpan(tree, range));
  }
  let mapped = value.map(tr.changes);
  for (const [from, to] of joined(spans)) {
    // A block drawn from before the span and reaching into it is decided again with it.
    let start = from;
    mapped.between(from, Math.min(to, state.doc.length), (blockFrom) => void (start = Math.min(start, blockFrom)));
    start = Math.min(start, topBlockAt(tree, start)?.from ?? start);
    mapped = mapped.update({
      filter: (blockFrom) => blockFrom < start || blockFrom >= to,
      filterFrom: start,
      filterTo: Math.min(to, state.doc.length),
      add: decorate(state, blocksIn(state, start, to), drawnBefore),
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

export const blockPreview = StateField.define<DecorationSet>({
  create: (state) => build(state, () => false),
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
      return focusOrMode ? build(tr.state, drawnBefore) : rebuild(value, tr, drawnBefore);
    }
    return value;
  },
  provide: (field) => EditorView.decorations.from(field),
});
