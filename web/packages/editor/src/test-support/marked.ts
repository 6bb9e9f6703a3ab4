// Texts with the selection written into them: "‸" is a cursor, "⟨" and "⟩" surround a selection.
import { EditorSelection, EditorState, type Extension, type StateCommand } from "@codemirror/state";

export function stateOf(marked: string, extensions: Extension = [], lineSeparator = "\n"): EditorState {
  const ranges: { anchor: number; head: number }[] = [];
  let doc = "";
  let open = -1;
  for (const ch of marked) {
    if (ch === "‸") ranges.push({ anchor: doc.length, head: doc.length });
    else if (ch === "⟨") open = doc.length;
    else if (ch === "⟩") ranges.push({ anchor: open, head: doc.length });
    else doc += ch;
  }
  const sep = lineSeparator === "\n" ? doc : doc.replaceAll("\n", lineSeparator);
  // Positions above count "\n"; the document counts one position per line break either way.
  return EditorState.create({
    doc: sep,
    selection: ranges.length ? EditorSelection.create(ranges.map((r) => EditorSelection.range(r.anchor, r.head))) : undefined,
    extensions: [EditorState.lineSeparator.of(lineSeparator), EditorState.allowMultipleSelections.of(true), extensions],
  });
}

/** The document ("\n" for every line break) with its selection written in. */
export function show(state: EditorState): string {
  const doc = state.doc.toString();
  const marks: [number, string][] = [];
  for (const r of state.selection.ranges) {
    if (r.empty) marks.push([r.from, "‸"]);
    else marks.push([r.from, "⟨"], [r.to, "⟩"]);
  }
  marks.sort((a, b) => b[0] - a[0] || (a[1] === "⟨" ? -1 : b[1] === "⟨" ? 1 : 0));
  let out = doc;
  for (const [pos, mark] of marks) out = out.slice(0, pos) + mark + out.slice(pos);
  return out;
}

/** Runs a command on a marked text: the marked result, or false when the command declined. */
export function run(command: StateCommand, marked: string, extensions: Extension = []): string | false {
  let state = stateOf(marked, extensions);
  const done = command({ state, dispatch: (tr) => (state = tr.state) });
  return done ? show(state) : false;
}
