// The editor side of a live note: the editor's text bound to the shared text, the others' cursors and
// selections, and an undo history that holds only this person's edits.
import { keymap, type EditorView } from "@codemirror/view";
import type { Extension } from "@codemirror/state";
import { yCollab, yUndoManagerKeymap } from "y-codemirror.next";
import * as Y from "yjs";
import { historyCommands } from "@korvel/editor";
import type { Awareness } from "y-protocols/awareness";
import { peerColors } from "./colors";
import type { LiveNote } from "./liveNote";

export function liveExtension(note: LiveNote): Extension {
  // Tracks nothing by itself: the binding adds its own edits as the one tracked origin, so changes
  // from other people and from outside the editor are never undone here.
  const undoManager = new Y.UndoManager(note.text, { trackedOrigins: new Set() });
  let awareness = null;
  try {
    awareness = drawnPresence(note.awareness);
  } catch {
    // a connection without presence: no remote cursors
  }
  return [
    yCollab(note.text, awareness, { undoManager }),
    keymap.of(yUndoManagerKeymap),
    historyCommands.of({ undo: liveUndo, redo: liveRedo }),
  ];
}

/**
 * The presence as the remote-cursor drawing reads it. That drawing writes each peer's colours into
 * style attributes as they arrive, so it is handed every state with the colours checked instead;
 * everything it does besides reading the states goes to the presence itself.
 */
function drawnPresence(awareness: Awareness) {
  return {
    doc: awareness.doc,
    on: awareness.on.bind(awareness),
    off: awareness.off.bind(awareness),
    getLocalState: () => awareness.getLocalState(),
    setLocalStateField: (field: string, value: unknown) => awareness.setLocalStateField(field, value),
    getStates(): Map<number, Record<string, unknown>> {
      const states = new Map<number, Record<string, unknown>>();
      for (const [clientId, state] of awareness.getStates()) {
        const user: unknown = state.user;
        const name = user !== null && typeof user === "object" ? (user as { name?: unknown }).name : undefined;
        states.set(clientId, { ...state, user: { name: typeof name === "string" ? name : undefined, ...peerColors(user) } });
      }
      return states;
    },
  };
}

/** Undo of this person's last live edit, for toolbar buttons; false when there was none. */
export function liveUndo(view: EditorView): boolean {
  return runKey(view, "Mod-z");
}

export function liveRedo(view: EditorView): boolean {
  return runKey(view, "Mod-y");
}

function runKey(view: EditorView, key: string): boolean {
  const binding = yUndoManagerKeymap.find((b) => b.key === key);
  return binding?.run?.(view) ?? false;
}

/** The absolute position in the shared text of a peer's cursor head (its relative position as JSON). */
export function cursorIndex(note: LiveNote, head: unknown): number | null {
  if (head === null || typeof head !== "object") return null;
  try {
    const at = Y.createAbsolutePositionFromRelativePosition(Y.createRelativePositionFromJSON(head), note.doc);
    return at && at.type === note.text ? at.index : null;
  } catch {
    return null;
  }
}
