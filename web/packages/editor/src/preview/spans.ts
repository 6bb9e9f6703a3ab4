// Where live preview must look again after an update: the top-level blocks of the note that an
// edit, the parser or the cursor may have changed. Everything else keeps what was drawn for it.
import { syntaxTree } from "@codemirror/language";
import type { ChangeSet, EditorState, SelectionRange } from "@codemirror/state";
import type { SyntaxNode, Tree } from "@lezer/common";

/** The top-level block that holds or precedes `pos`, or else the first one. */
export const topBlockAt = (tree: Tree, pos: number): SyntaxNode | null => tree.topNode.childBefore(pos + 1) ?? tree.topNode.firstChild;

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

export type Span = [from: number, to: number];

/**
 * Where, in the new note, the blocks may differ from the old ones mapped: from the block before
 * the first change (a line typed under a paragraph can make it a heading or a table) to the first
 * block after the last change that the parser took over unchanged. Null when the tree changed with
 * the note unchanged and no longer: the whole note is looked at again.
 */
function structureChanged(changes: ChangeSet, tree: Tree, oldTree: Tree): Span | null {
  let from = Infinity, to = -1;
  changes.iterChangedRanges((_fromA, _toA, fromB, toB) => {
    from = Math.min(from, fromB);
    to = Math.max(to, toB);
  });
  const oldEnd = changes.mapPos(oldTree.length);
  if (oldEnd !== tree.length) {
    from = Math.min(from, oldEnd, tree.length);
    to = Math.max(to, oldEnd, tree.length);
  } else if (from === Infinity) {
    return null;
  }
  const first = topBlockAt(tree, from);
  if (!first) return [from, Infinity];
  const inverse = changes.invertedDesc;
  let end = Infinity;
  for (let node: SyntaxNode | null = first; node; node = node.nextSibling) {
    if (node.from >= to && sameBlock(node, oldTree, inverse.mapPos(node.from))) {
      end = node.from;
      break;
    }
  }
  return [(first.prevSibling ?? first).from, end];
}

/**
 * The top-level blocks on the lines a selection range meets: only their nodes may start or stop
 * being touched.
 */
function selectionSpan(state: EditorState, tree: Tree, range: SelectionRange): Span {
  const lineFrom = state.doc.lineAt(range.from).from, lineTo = state.doc.lineAt(range.to).to;
  const first = topBlockAt(tree, lineFrom);
  let end = Infinity;
  for (let node = first; node; node = node.nextSibling) {
    if (node.from > lineTo) {
      end = node.from;
      break;
    }
  }
  return [first?.from ?? lineFrom, end];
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
 * The spans of top-level blocks, sorted and apart, whose drawing may differ between two states,
 * each running to the start of a block or to the end (Infinity); null when only looking at the
 * whole note again will do.
 */
export function changedSpans(before: EditorState, after: EditorState, changes: ChangeSet): Span[] | null {
  const tree = syntaxTree(after), oldTree = syntaxTree(before);
  const spans: Span[] = [];
  if (!changes.empty || tree !== oldTree) {
    const span = structureChanged(changes, tree, oldTree);
    if (!span) return null;
    spans.push(span);
  }
  if (!changes.empty || !before.selection.eq(after.selection)) {
    for (const range of before.selection.map(changes).ranges) spans.push(selectionSpan(after, tree, range));
    for (const range of after.selection.ranges) spans.push(selectionSpan(after, tree, range));
  }
  return joined(spans);
}
