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

/**
 * Whether the editor's text has the focus: it is the page's active element, so the keys go to it.
 * The component's own notion also asks whether the document has the focus, which WebKitGTK grants
 * only while the program's window is the active one: a window that takes keys without being active
 * would then type into an editor that thinks it is only being read, and draws a table being typed.
 */
export const contentFocused = (view: EditorView) => view.root.activeElement === view.contentDOM;

/** Tells the state when the editor's text gains or loses the focus. */
function followFocus(_event: FocusEvent, view: EditorView) {
  // After the event: a focus change can happen while the view is drawing.
  queueMicrotask(() => {
    const focused = contentFocused(view);
    if (view.state.field(focusField, false) !== undefined && view.state.field(focusField) !== focused) {
      view.dispatch({ effects: setFocused.of(focused) });
    }
  });
  return false;
}

export const focusTracking = [focusField, EditorView.domEventHandlers({ focus: followFocus, blur: followFocus })];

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
