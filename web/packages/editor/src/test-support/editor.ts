import { forceParsing } from "@codemirror/language";
import { createEditor, type EditorOptions, type KorvelEditor } from "../editor";
import type { Translate } from "../host";

/** The catalog's lookup as the tests see it: the key itself, with its values. */
export const t: Translate = (key, values) => (values ? `${key} ${JSON.stringify(values)}` : key);

const open: KorvelEditor[] = [];

/** jsdom lays nothing out; the editor measures text ranges after clicks. */
function fakeRangeGeometry() {
  const empty = () => ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] }) as unknown as DOMRectList;
  Range.prototype.getClientRects ??= empty;
  Range.prototype.getBoundingClientRect ??= () => new DOMRect();
}

/** An editor mounted in the test document; torn down by `closeEditors`. */
export function mountEditor(options: Partial<EditorOptions> & { doc: string }): KorvelEditor {
  fakeRangeGeometry();
  const parent = document.createElement("div");
  document.body.append(parent);
  const editor = createEditor({ parent, t, ...options });
  // Parsing runs in slices while the page idles; tests look at the whole note at once.
  forceParsing(editor.view, editor.view.state.doc.length, 10_000);
  open.push(editor);
  return editor;
}

export function closeEditors() {
  for (const editor of open.splice(0)) {
    editor.destroy();
    editor.view.dom.parentElement?.remove();
  }
}
