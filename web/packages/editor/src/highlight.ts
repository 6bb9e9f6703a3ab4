// Colouring the note's syntax in the lines in view. Highlighting from the tree's root steps through
// every top-level block before the range it colours, and again for each visible range: in a long
// note, thousands of blocks on every key. The tree narrowed to the stretches that meet the range,
// found through the tree's balanced inner nodes, is coloured alike at the cost of a few lookups.
import { Prec, RangeSetBuilder, type Extension } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import { syntaxTree, type HighlightStyle } from "@codemirror/language";
import { NodeProp, Tree, type TreeBuffer } from "@lezer/common";
import { highlightTree, type Highlighter } from "@lezer/highlight";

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

function colour(view: EditorView, tree: Tree, highlighter: Highlighter): DecorationSet {
  if (!tree.length) return Decoration.none;
  const builder = new RangeSetBuilder<Decoration>();
  for (const { from, to } of view.visibleRanges) {
    highlightTree(narrowTree(tree, from, to), highlighter, (start, end, classes) => builder.add(start, end, markFor(classes)), from, to);
  }
  return builder.finish();
}

/**
 * The syntax colouring of `highlighter` with its style sheet, drawn as the editor's own syntax
 * highlighting draws it: again when the tree or the viewport changes, mapped while the parser has
 * not yet reached the end of the viewport.
 */
export function syntaxColouring(highlighter: HighlightStyle): Extension {
  const plugin = ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      tree: Tree;
      decoratedTo: number;

      constructor(view: EditorView) {
        this.tree = syntaxTree(view.state);
        this.decorations = colour(view, this.tree, highlighter);
        this.decoratedTo = view.viewport.to;
      }

      update(update: ViewUpdate) {
        const tree = syntaxTree(update.state), { viewport } = update.view;
        const decoratedTo = update.changes.mapPos(this.decoratedTo, 1);
        if (tree.length < viewport.to && tree.type === this.tree.type && decoratedTo >= viewport.to) {
          this.decorations = this.decorations.map(update.changes);
          this.decoratedTo = decoratedTo;
        } else if (tree !== this.tree || update.viewportChanged) {
          this.tree = tree;
          this.decorations = colour(update.view, tree, highlighter);
          this.decoratedTo = viewport.to;
        }
      }
    },
    { decorations: (plugin) => plugin.decorations },
  );
  return [Prec.high(plugin), highlighter.module ? EditorView.styleModule.of(highlighter.module) : []];
}
