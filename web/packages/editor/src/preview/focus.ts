import { type EditorState, StateEffect, StateField } from "@codemirror/state";
import { EditorView } from "@codemirror/view";

/** Emitted whenever the editor gains or loses the focus. */
export const setFocused = StateEffect.define<boolean>();

/**
 * Whether the editor has the focus, as part of the state: a note that is only being read (just
 * opened, or after clicking away) renders fully, even on the cursor's line.
 */
export const focusField = StateField.define<boolean>({
  create: () => false,
  update(value, tr) {
    for (const effect of tr.effects) if (effect.is(setFocused)) value = effect.value;
    return value;
  },
});

export const focusTracking = [focusField, EditorView.focusChangeEffect.of((_state, focusing) => setFocused.of(focusing))];

/**
 * A range is touched when the editor has the focus and a selection range meets it (ends included).
 * Without focus tracking in the state the selection alone decides.
 */
export function touched(state: EditorState, from: number, to: number): boolean {
  const focused = state.field(focusField, false);
  if (focused === false) return false;
  return state.selection.ranges.some((range) => range.from <= to && range.to >= from);
}

/** Touched, widened to whole lines. */
export function linesTouched(state: EditorState, from: number, to: number): boolean {
  return touched(state, state.doc.lineAt(from).from, state.doc.lineAt(to).to);
}
