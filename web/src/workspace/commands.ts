// Every workspace action a person can name: the one command table that the command palette, the
// shortcuts, the Tools menu, the hotkey settings and the desktop program's menu items all read.
import type { IconName } from "@korvel/ui";
import { t, type MessageKey } from "../lib/messages";
import { comboFromEvent, displayCombo, preferences, setPreference, type Preferences } from "../lib/preferences";
import type { DesktopWorkspace } from "../platform/desktopWorkspace";
import type { DialogState, WorkspaceController } from "./controller";
import * as L from "./layout";

export interface Command {
  readonly id: string;
  /** Looked up each time it is read, so it follows the language. */
  readonly title: string;
  /** Absent: always available. */
  readonly available?: (c: WorkspaceController) => boolean;
  readonly run: (c: WorkspaceController) => void;
  /** Listed in the Tools menu with this icon, never in the command palette. */
  readonly tool?: { icon: IconName };
}

const active = (c: WorkspaceController) => L.activeFile(c.layout.get());
const hasTab = (c: WorkspaceController) => active(c) !== null;
// A special tab such as the graph view is a view, not a file: there is nothing to rename or delete.
const hasActive = (c: WorkspaceController) => hasTab(c) && !L.isSpecialTab(active(c)!);
const activeNote = (c: WorkspaceController) => /\.md$/i.test(active(c) ?? "");
const remoteActive = (c: WorkspaceController) => c.remote && hasActive(c);
const remoteNote = (c: WorkspaceController) => c.remote && activeNote(c);

/** Runs with the active file; nothing when it went away since the command was offered. */
const withActive = (fn: (c: WorkspaceController, path: string) => void) => (c: WorkspaceController) => {
  const path = active(c);
  if (path !== null) fn(c, path);
};
const dialog = (make: (path: string) => DialogState) => withActive((c, path) => c.openDialog(make(path)));
const sides = (patch: L.SidePatch) => (c: WorkspaceController) => c.layout.update((l) => L.setSides(l, patch));
const layout = (fn: (l: L.Layout) => L.Layout) => (c: WorkspaceController) => c.layout.update(fn);
const flip = (field: "vim" | "formattingBar" | "livePreview" | "lineNumbers" | "readableWidth") => () =>
  setPreference(field, !preferences.get()[field]);

function command(
  id: string,
  titleKey: MessageKey,
  run: (c: WorkspaceController) => void,
  available?: (c: WorkspaceController) => boolean,
  icon?: IconName,
): Command {
  return {
    id,
    get title() {
      return t(titleKey);
    },
    run,
    ...(available ? { available } : {}),
    ...(icon ? { tool: { icon } } : {}),
  };
}

/** In this order: the command palette's order for an empty query. */
export const commands: readonly Command[] = Object.freeze([
  command("new-note", "notices.command.new-note", (c) => void c.newNote()),
  command("new-folder", "notices.command.new-folder", (c) => c.openDialog({ kind: "new-folder", parent: "" })),
  command("command-palette", "notices.command.command-palette", (c) => c.openDialog({ kind: "palette" })),
  command("quick-switcher", "notices.command.quick-switcher", (c) => c.openDialog({ kind: "switcher" })),
  command("import", "notices.command.import", (c) => c.openDialog({ kind: "import" }), undefined, "import"),
  command("vault-settings", "notices.command.vault-settings", (c) => c.openDialog({ kind: "vault-settings" })),
  command("daily-note", "notices.command.daily-note", (c) => void c.openDaily()),
  command("new-from-template", "panels.command.new-from-template", (c) => c.openDialog({ kind: "template", mode: "new", folder: "" }), undefined, "newFromTemplate"),
  command("save-as-template", "panels.command.save-as-template", withActive((c, path) => void c.saveAsTemplate(path)), activeNote, "saveTemplate"),
  command("comment", "notices.command.comment", (c) => {
    if (!c.commentOnSelection()) sides({ rightPanel: "comments" })(c);
  }, remoteActive),
  command("insert-drive", "notices.command.insert-drive", (c) => c.openDialog({ kind: "drive" }), remoteActive, "drive"),
  command("insert-template", "notices.command.insert-template", (c) => c.openDialog({ kind: "template", mode: "insert", folder: "" }), hasActive, "template"),
  command("rename-note", "notices.command.rename-note", dialog((path) => ({ kind: "rename", path, folder: false })), hasActive),
  command("duplicate-note", "notices.command.duplicate-note", withActive((c, path) => void c.duplicate(path)), (c) => {
    const path = active(c);
    return path !== null && c.session.has(path);
  }),
  command("delete-note", "notices.command.delete-note", dialog((path) => ({ kind: "delete", path, folder: false })), hasActive),
  command("share-note", "notices.command.share-note", dialog((path) => ({ kind: "share", path })), remoteNote),
  command("publish", "notices.command.publish", dialog((path) => ({ kind: "publish", path })), remoteNote),
  command("version-history", "notices.command.version-history", dialog((path) => ({ kind: "history", path })), remoteActive),
  command("split-right", "notices.command.split-right", layout(L.splitRight)),
  command("close-tab", "notices.command.close-tab", withActive((c, path) => c.closeTab(L.activePane(c.layout.get()).id, path)), hasTab),
  command("next-tab", "notices.command.next-tab", layout((l) => L.cycleTab(l, 1)), hasTab),
  command("previous-tab", "notices.command.previous-tab", layout((l) => L.cycleTab(l, -1)), hasTab),
  command("close-pane", "notices.command.close-pane", layout((l) => L.closePane(l, L.activePane(l).id)), (c) => c.layout.get().panes.length > 1),
  command("show-files", "notices.command.show-files", sides({ leftOpen: true, leftPanel: "files" })),
  command("search", "notices.command.search", (c) => {
    sides({ leftOpen: true, leftPanel: "search" })(c);
    c.ui.update((u) => ({ ...u, searchFocus: u.searchFocus + 1 }));
  }),
  command("mcp", "notices.command.mcp", (c) => c.openDialog({ kind: "mcp" }), undefined, "plug"),
  command("graph-view", "notices.command.graph-view", (c) => c.open(L.GRAPH_TAB), undefined, "graph"),
  command("local-graph", "notices.command.local-graph", sides({ rightOpen: true, rightPanel: "graph" })),
  command("show-tags", "notices.command.show-tags", sides({ leftOpen: true, leftPanel: "tags" })),
  command("show-backlinks", "notices.command.show-backlinks", sides({ rightOpen: true, rightPanel: "backlinks" })),
  command("show-outline", "notices.command.show-outline", sides({ rightOpen: true, rightPanel: "outline" })),
  command("toggle-left", "notices.command.toggle-left", layout((l) => ({ ...l, leftOpen: !l.leftOpen }))),
  command("toggle-right", "notices.command.toggle-right", layout((l) => ({ ...l, rightOpen: !l.rightOpen }))),
  command("sync-now", "notices.command.sync-now", (c) => {
    // A vault without a server has nothing to sync with; doing nothing would look like a sync.
    if (!c.remote) c.notify(t("panels.workspace.localOnlySyncNow"));
    else void c.session.syncNow().catch(() => undefined);
  }),
  command("toggle-vim", "notices.command.toggle-vim", flip("vim")),
  command("toggle-formatting-bar", "format.toggleBar", flip("formattingBar")),
  command("new-canvas", "canvas.new", (c) => void c.newCanvas(), undefined, "canvas"),
  command("toggle-live-preview", "notices.command.toggle-live-preview", flip("livePreview")),
  command("toggle-line-numbers", "panels.command.toggle-line-numbers", flip("lineNumbers")),
  command("toggle-full-width", "notices.command.toggle-full-width", flip("readableWidth")),
  command("toggle-mono-font", "notices.command.toggle-mono-font", () =>
    setPreference("editorFont", preferences.get().editorFont === "mono" ? "sans" : "mono"),
  ),
]);

const byId = new Map(commands.map((c) => [c.id, c]));

export function commandById(id: string): Command | undefined {
  return byId.get(id);
}

export function isAvailable(command: Command, c: WorkspaceController): boolean {
  return command.available?.(c) ?? true;
}

/** Runs a command by id when there is one and it is available now; true when it ran. */
export function runCommand(id: string, c: WorkspaceController): boolean {
  const command = byId.get(id);
  if (!command || !isAvailable(command, c)) return false;
  command.run(c);
  return true;
}

/** The commands of the command palette right now: available, and not tools. */
export function paletteCommands(c: WorkspaceController): Command[] {
  return commands.filter((command) => !command.tool && isAvailable(command, c));
}

// ---- shortcuts ----

/** The shortcuts a vault workspace starts with, command id to combination. */
export const defaultHotkeys: Readonly<Record<string, string>> = Object.freeze({
  "command-palette": "Mod+P",
  "quick-switcher": "Mod+O",
  "split-right": "Mod+\\",
  search: "Mod+Shift+F",
});

/**
 * The shortcuts in effect: the defaults, overlaid by the person's own (theirs win, in the defaults'
 * places; their additions follow in the order they were made), without entries set to "" (which is
 * how a default is removed).
 */
export function hotkeys(custom: Preferences["hotkeys"] = preferences.get().hotkeys): Map<string, string> {
  const map = new Map(Object.entries(defaultHotkeys));
  for (const [id, combo] of Object.entries(custom ?? {})) if (typeof combo === "string") map.set(id, combo);
  for (const [id, combo] of map) if (combo === "") map.delete(id);
  return map;
}

/** The command a combination names: the first in the effective map's order. */
export function commandForCombo(combo: string, custom?: Preferences["hotkeys"]): Command | undefined {
  for (const [id, c] of hotkeys(custom)) if (c === combo) return byId.get(id);
  return undefined;
}

/** How a command's shortcut is shown in the palette, when it has one. */
export function shortcutHint(id: string, custom?: Preferences["hotkeys"]): string | undefined {
  const combo = hotkeys(custom).get(id);
  return combo === undefined ? undefined : displayCombo(combo);
}

/** The shortcut prefix of buttons and titles: "⌘" on Apple devices, else "Ctrl+". */
export function mod(userAgent?: string): string {
  // The display form of Mod with a one-letter key, less the key.
  return displayCombo("Mod+K", userAgent).slice(0, -1);
}

/**
 * Listens for shortcuts before anything else on the page sees the key (the editor included). While a
 * workspace dialog is open, keys are left alone. A key that runs no available command goes to
 * `other` (the page's moves between regions).
 */
export function installShortcuts(target: EventTarget, c: WorkspaceController, other?: (event: KeyboardEvent) => void): () => void {
  const onKey = (event: Event) => {
    const e = event as KeyboardEvent;
    if (c.ui.get().dialog !== null) return;
    const combo = comboFromEvent(e);
    const command = combo === undefined ? undefined : commandForCombo(combo);
    if (command && isAvailable(command, c)) {
      e.preventDefault();
      e.stopPropagation();
      command.run(c);
      return;
    }
    other?.(e);
  };
  target.addEventListener("keydown", onKey, true);
  return () => target.removeEventListener("keydown", onKey, true);
}

/** What the desktop program's menu items reach: the commands of this workspace by id. */
export function desktopWorkspace(c: WorkspaceController): DesktopWorkspace {
  return {
    command: (id) => {
      const command = byId.get(id);
      return command && { run: () => command.run(c), available: () => isAvailable(command, c) };
    },
  };
}
