import { createEditor, type EditorOptions, type KorvelEditor } from "../editor";
import type { Translate } from "../host";

/** The catalog's lookup as the tests see it: the key itself, with its values. */
export const t: Translate = (key, values) => (values ? `${key} ${JSON.stringify(values)}` : key);

const open: KorvelEditor[] = [];

/** An editor mounted in the test document; torn down by `closeEditors`. */
export function mountEditor(options: Partial<EditorOptions> & { doc: string }): KorvelEditor {
  const parent = document.createElement("div");
  document.body.append(parent);
  const editor = createEditor({ parent, t, ...options });
  open.push(editor);
  return editor;
}

export function closeEditors() {
  for (const editor of open.splice(0)) {
    editor.destroy();
    editor.view.dom.parentElement?.remove();
  }
}
