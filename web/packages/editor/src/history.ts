// The undo history the editor runs, as two commands: its own history in file sync, or the shared
// text's history of this person's edits while live co-editing is bound. Places that take undo and
// redo keys outside the editor's content (a drawn table's cells) run these.
import { Facet } from "@codemirror/state";
import type { Command } from "@codemirror/view";

export interface HistoryCommands {
  undo: Command;
  redo: Command;
}

/** Given with each history the editor can hold; the first given wins. */
export const historyCommands = Facet.define<HistoryCommands, HistoryCommands | null>({
  combine: (given) => given[0] ?? null,
});
