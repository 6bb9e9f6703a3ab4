// Block preview: widgets that replace whole lines (tables, display math, diagrams). Replacing lines
// must be known before the view lays them out, so this lives in the editor state.
import { syntaxTree } from "@codemirror/language";
import { type EditorState, type Range, StateField } from "@codemirror/state";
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
 * The blocks that may be drawn as widgets, found once per syntax tree: moving the cursor only
 * decides again which of them show their source.
 */
const candidates = new WeakMap<Tree, SyntaxNode[]>();

function blocksOf(state: EditorState): SyntaxNode[] {
  const tree = syntaxTree(state);
  let found = candidates.get(tree);
  if (found) return found;
  found = [];
  const cursor = tree.cursor();
  const walk = (): void => {
    do {
      if (CONTAINERS.has(cursor.name)) {
        if (cursor.firstChild()) {
          walk();
          cursor.parent();
        }
      } else if (BLOCK_WIDGETS.has(cursor.name) && state.doc.lineAt(cursor.from).from === cursor.from) {
        found!.push(cursor.node);
      }
    } while (cursor.nextSibling());
  };
  walk();
  candidates.set(tree, found);
  return found;
}

function build(state: EditorState, drawnBefore: DrawnBefore): DecorationSet {
  const out: Range<Decoration>[] = [];
  for (const node of blocksOf(state)) {
    const widget = widgetFor(state, node, drawnBefore);
    if (widget) out.push(Decoration.replace({ widget, block: true }).range(node.from, state.doc.lineAt(node.to).to));
  }
  return Decoration.set(out);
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
      return build(tr.state, (from, to) => tableCommand || (!tr.docChanged && drawsTable(value, from, to)));
    }
    return value;
  },
  provide: (field) => EditorView.decorations.from(field),
});
