// What the three list dialogs list and what choosing does: the quick switcher over the vault's
// paths, the command palette over the available commands, and the template picker.
import { dirname, isHidden, isTemplate, notePathFromName, noteTitle } from "@korvel/core";
import { t } from "../lib/messages";
import { displayCombo } from "../lib/preferences";
import { paletteCommands, runCommand, shortcutHint } from "./commands";
import type { DialogState, WorkspaceController } from "./controller";
import { fuzzyFilter } from "./fuzzy";

export interface PaletteItem {
  /** Unique in the list. */
  id: string;
  label: string;
  /** Smaller text after the label. */
  detail?: string;
  /** A key hint at the far end. */
  hint?: string;
}

export interface PaletteKeys {
  shiftKey: boolean;
  /** Command or Ctrl. */
  modKey: boolean;
}

// Vault paths never hold ":", so no path can pass for the create item.
const CREATE_PREFIX = "create:";

const fileItem = (path: string): PaletteItem => {
  const folder = dirname(path);
  return folder === "" ? { id: path, label: noteTitle(path) } : { id: path, label: noteTitle(path), detail: folder };
};

/** The paths the switcher offers: every vault path but hidden ones. */
export function switcherPaths(paths: readonly string[]): string[] {
  return paths.filter((p) => !isHidden(p));
}

/** The matches for the query, then, when no note has the name typed, an item that creates it. */
export function switcherItems(paths: readonly string[], query: string, has: (path: string) => boolean): PaletteItem[] {
  const items = fuzzyFilter(paths, query, (p) => p).map(fileItem);
  const name = query.trim();
  if (name !== "" && !has(notePathFromName(name))) {
    items.push({ id: CREATE_PREFIX + name, label: t("vaultUi.dialogs.createNote", { name }), hint: displayCombo("Shift+Enter") });
  }
  return items;
}

export function chooseInSwitcher(c: WorkspaceController, item: PaletteItem, query: string, keys: PaletteKeys): void {
  if (item.id.startsWith(CREATE_PREFIX) || (keys.shiftKey && query.trim() !== "")) c.createNamedNote(query);
  else c.open(item.id, { focus: true, newPane: keys.modKey });
}

export function commandItems(c: WorkspaceController, query: string): PaletteItem[] {
  return fuzzyFilter(paletteCommands(c), query, (command) => command.title).map((command) => {
    const hint = shortcutHint(command.id);
    return hint === undefined ? { id: command.id, label: command.title } : { id: command.id, label: command.title, hint };
  });
}

export function chooseCommand(c: WorkspaceController, item: PaletteItem): void {
  runCommand(item.id, c);
}

/** The vault's templates: Markdown files, not hidden, in the templates folder (anywhere when it is unset). */
export function templatePaths(paths: readonly string[], templatesFolder: string): string[] {
  return paths.filter((p) => isTemplate(p, templatesFolder));
}

export function templateItems(templates: readonly string[], query: string): PaletteItem[] {
  return fuzzyFilter(templates, query, (p) => p).map((path) => ({ id: path, label: noteTitle(path) }));
}

export function chooseTemplate(c: WorkspaceController, dialog: Extract<DialogState, { kind: "template" }>, item: PaletteItem): void {
  if (dialog.mode === "new") c.newNoteFromTemplate(item.id, dialog.folder);
  else c.insertTemplate(item.id);
}
