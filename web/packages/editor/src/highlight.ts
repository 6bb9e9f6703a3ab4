// Colouring the note's syntax in the lines in view. Highlighting from the tree's root steps through
// every top-level block before the range it colours, and again for each visible range: in a long
// note, thousands of blocks on every key. The tree narrowed to the stretches that meet the range,
// found through the tree's balanced inner nodes, is coloured alike at the cost of a few lookups.
import { Prec, type Extension, type Range } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { syntaxTree, type HighlightStyle } from "@codemirror/language";
import { NodeProp, Tree, type TreeBuffer } from "@lezer/common";
import { highlightTree, type Highlighter } from "@lezer/highlight";
import { changedSpans } from "./preview/spans";

/**
 * A tree of the same root, length and positions holding only the parts of `tree` that meet
 * `from`..`to`. The balancing nodes the root's blocks are grouped in are opened only where they
 * straddle the range, so what is kept is a handful of subtrees and buffers taken whole. A walk of
 * the nodes meeting the range sees the same nodes with the same parents in both trees.
 */
export function narrowTree(tree: Tree, from: number, to: number): Tree {
  // A root with a tree mounted on it is walked as that tree: left whole.
  if (tree.prop(NodeProp.mounted)) return tree;
  const children: (Tree | TreeBuffer)[] = [], positions: number[] = [];
  const collect = (node: Tree, offset: number) => {
    node.children.forEach((child, i) => {
      const start = offset + node.positions[i]!;
      if (start + child.length <= from || start >= to) return;
      if (child instanceof Tree && child.type.isAnonymous && !child.prop(NodeProp.mounted)) {
        collect(child, start);
      } else {
        children.push(child);
        positions.push(start);
      }
    });
  };
  collect(tree, 0);
  return new Tree(tree.type, children, positions, tree.length);
}

/** The mark for each set of classes, made once. */
const marks = new Map<string, Decoration>();
const markFor = (classes: string) => {
  let mark = marks.get(classes);
  if (!mark) marks.set(classes, (mark = Decoration.mark({ class: classes })));
  return mark;
};

type Ranges = readonly { from: number; to: number }[];

/** The colouring of `tree` over `ranges`, each range of the note coloured on its own. */
function colourRanges(tree: Tree, highlighter: Highlighter, ranges: Ranges): Range<Decoration>[] {
  const out: Range<Decoration>[] = [];
  for (const { from, to } of ranges) {
    highlightTree(narrowTree(tree, from, to), highlighter, (start, end, classes) => void out.push(markFor(classes).range(start, end)), from, to);
  }
  return out;
}

const colour = (view: EditorView, tree: Tree, highlighter: Highlighter): DecorationSet =>
  tree.length ? Decoration.set(colourRanges(tree, highlighter, view.visibleRanges)) : Decoration.none;

/**
 * The colouring after an edit with the visible part unchanged, only the blocks the edit or the
 * parser may have changed coloured again; null when all of it must be. A mark never spans two
 * top-level blocks, so those outside the changed spans keep their marks, mapped.
 */
function recolour(update: ViewUpdate, before: DecorationSet, highlighter: Highlighter): DecorationSet | null {
  const spans = changedSpans(update.startState, update.state, update.changes);
  if (!spans) return null;
  const tree = syntaxTree(update.state), visible = update.view.visibleRanges, end = update.state.doc.length;
  let decorations = before.map(update.changes);
  for (const [spanFrom, spanTo] of spans) {
    // A mark reaching into the span from before it is coloured again with it.
    let from = spanFrom;
    const to = Math.min(spanTo, end);
    decorations.between(from, from, (markFrom) => void (from = Math.min(from, markFrom)));
    const ranges = visible.map((r) => ({ from: Math.max(r.from, from), to: Math.min(r.to, to) })).filter((r) => r.from < r.to);
    decorations = decorations.update({
      filter: (markFrom, markTo) => markTo <= from || markFrom >= to,
      filterFrom: from,
      filterTo: to,
      add: colourRanges(tree, highlighter, ranges),
    });
  }
  return decorations;
}

const sameRanges = (a: Ranges, b: Ranges) => a.length === b.length && a.every((r, i) => r.from === b[i]!.from && r.to === b[i]!.to);

/**
 * The syntax colouring of `highlighter` with its style sheet, drawn as the editor's own syntax
 * highlighting draws it: again when the tree, the viewport or the configuration changes, mapped
 * while the parser has not yet reached the end of the viewport. After a key only the blocks it changed are coloured
 * again while the same part of the note shows.
 */
export function syntaxColouring(highlighter: HighlightStyle): Extension {
  const plugin = ViewPlugin.fromClass(
    class SyntaxColouring {
      decorations: DecorationSet;
      tree: Tree;
      decoratedTo: number;
      /** The visible ranges the decorations were made for. */
      coloured: Ranges;

      constructor(view: EditorView) {
        this.tree = syntaxTree(view.state);
        this.decorations = colour(view, this.tree, highlighter);
        this.decoratedTo = view.viewport.to;
        this.coloured = view.visibleRanges;
      }

      update(update: ViewUpdate) {
        const tree = syntaxTree(update.state), { viewport, visibleRanges } = update.view;
        const decoratedTo = update.changes.mapPos(this.decoratedTo, 1);
        const reconfigured = update.transactions.some((tr) => tr.reconfigured);
        if (tree.length < viewport.to && tree.type === this.tree.type && decoratedTo >= viewport.to) {
          this.decorations = this.decorations.map(update.changes);
          this.decoratedTo = decoratedTo;
        } else if (tree !== this.tree || update.viewportChanged || reconfigured) {
          const mapped = this.coloured.map((r) => ({ from: update.changes.mapPos(r.from, 1), to: update.changes.mapPos(r.to, -1) }));
          const incremental =
            !reconfigured && this.tree === syntaxTree(update.startState) && sameRanges(mapped, visibleRanges);
          this.decorations = (incremental && recolour(update, this.decorations, highlighter)) || colour(update.view, tree, highlighter);
          this.tree = tree;
          this.decoratedTo = viewport.to;
        }
        this.coloured = visibleRanges;
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
  return [Prec.high(plugin), highlighter.module ? EditorView.styleModule.of(highlighter.module) : []];
}
