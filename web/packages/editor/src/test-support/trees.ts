import type { EditorState } from "@codemirror/state";
import { ensureSyntaxTree } from "@codemirror/language";
import type { Tree } from "@lezer/common";

/** Every node, mounted code trees included, with its range. */
export function nodesOf(tree: Tree): string[] {
  const out: string[] = [];
  tree.iterate({ enter: (node) => void out.push(`${node.name} ${node.from}-${node.to}`) });
  return out;
}

/** The state's tree over the whole note, however long parsing it takes. */
export const fullTree = (state: EditorState) => ensureSyntaxTree(state, state.doc.length, 1e9)!;
