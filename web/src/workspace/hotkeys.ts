// The rules of the hotkey editor: how a recorded shortcut takes its combination away from every
// other command, and how a reset gives a command its built-in one back.
import type { MessageKey } from "../lib/messages";
import type { Preferences } from "../lib/preferences";
import { hotkeys } from "./commands";

type Custom = Preferences["hotkeys"];

/**
 * Gives a command a combination that then belongs to it alone: every other command whose shortcut
 * in effect is the same gets an empty entry, which also removes a built-in shortcut.
 */
export function assignShortcut(custom: Custom, id: string, combo: string): Custom {
  const next = { ...custom };
  for (const [other, effective] of hotkeys(custom)) if (other !== id && effective === combo) next[other] = "";
  next[id] = combo;
  return next;
}

/** Removes a command's own entry, which brings back its built-in shortcut or leaves it with none. */
export function resetShortcut(custom: Custom, id: string): Custom {
  const next = { ...custom };
  delete next[id];
  return next;
}

/** The editor's own shortcuts, shown for reference; they cannot be changed. */
export const editorShortcuts: readonly { label: MessageKey; combos: readonly string[] }[] = [
  { label: "settings.hotkeys.editor.bold", combos: ["Mod+B"] },
  { label: "settings.hotkeys.editor.italic", combos: ["Mod+I"] },
  { label: "settings.hotkeys.editor.inlineCode", combos: ["Mod+E"] },
  { label: "settings.hotkeys.editor.strikethrough", combos: ["Mod+Shift+X"] },
  { label: "settings.hotkeys.editor.highlight", combos: ["Mod+Shift+H"] },
  { label: "settings.hotkeys.editor.link", combos: ["Mod+K"] },
  { label: "settings.hotkeys.editor.task", combos: ["Mod+Enter"] },
  { label: "settings.hotkeys.editor.find", combos: ["Mod+F"] },
  { label: "settings.hotkeys.editor.undoRedo", combos: ["Mod+Z", "Mod+Shift+Z"] },
];
