import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { defaultPreferences, preferences } from "../lib/preferences";
import { WORKSPACE_COMMANDS, routeMenu, type BridgeHost } from "../desktop/desktopBridge";
import {
  commandById, commandForCombo, commands, defaultHotkeys, desktopWorkspace, hotkeys, installShortcuts, mod,
  paletteCommands, runCommand, shortcutHint,
} from "./commands";
import { memoryVault, testWorkspace } from "./test-support/memoryWorkspace";
import type { WorkspaceController } from "./controller";

const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)";
const LINUX = "Mozilla/5.0 (X11; Linux x86_64)";

beforeEach(() => preferences.set({ ...defaultPreferences, hotkeys: {} }));
afterEach(() => preferences.set({ ...defaultPreferences, hotkeys: {} }));

async function workspace(seed: Record<string, string> = { "a.md": "", "pic.png": "" }, remote = false) {
  const { controller } = testWorkspace(await memoryVault(seed), { remote });
  await controller.start();
  return controller;
}

describe("the command table", () => {
  it("holds every command in palette order with its title and tool icon", () => {
    expect(commands.map((c) => [c.id, c.title, c.tool?.icon ?? ""])).toEqual([
      ["new-note", "New note", ""],
      ["new-folder", "New folder", ""],
      ["command-palette", "Open command palette", ""],
      ["quick-switcher", "Open quick switcher", ""],
      ["import", "Import notes (Obsidian, Notion, Markdown)", "import"],
      ["vault-settings", "Vault settings", ""],
      ["daily-note", "Open today's daily note", ""],
      ["new-from-template", "New note from template…", "newFromTemplate"],
      ["save-as-template", "Save as template", "saveTemplate"],
      ["comment", "Comment on selection", ""],
      ["insert-drive", "Insert from Google Drive", "drive"],
      ["insert-template", "Insert template", "template"],
      ["rename-note", "Rename current note", ""],
      ["duplicate-note", "Duplicate current note", ""],
      ["delete-note", "Delete current note", ""],
      ["share-note", "Share note…", ""],
      ["publish", "Publish note…", ""],
      ["version-history", "Show version history", ""],
      ["split-right", "Split right", ""],
      ["close-tab", "Close tab", ""],
      ["next-tab", "Next tab", ""],
      ["previous-tab", "Previous tab", ""],
      ["close-pane", "Close pane", ""],
      ["show-files", "Show files", ""],
      ["search", "Search in vault", ""],
      ["mcp", "MCP (connect AI tools)", "plug"],
      ["graph-view", "Open graph view", "graph"],
      ["local-graph", "Show local graph", ""],
      ["show-tags", "Show tags", ""],
      ["show-backlinks", "Show backlinks", ""],
      ["show-outline", "Show outline", ""],
      ["toggle-left", "Toggle left sidebar", ""],
      ["toggle-right", "Toggle right sidebar", ""],
      ["sync-now", "Sync now", ""],
      ["toggle-vim", "Toggle Vim key bindings", ""],
      ["toggle-formatting-bar", "Toggle formatting bar", ""],
      ["new-canvas", "New canvas", "canvas"],
      ["toggle-live-preview", "Toggle live preview", ""],
      ["toggle-line-numbers", "Toggle line numbers", ""],
      ["toggle-full-width", "Toggle full width", ""],
      ["toggle-mono-font", "Toggle monospaced font", ""],
    ]);
  });

  it("names every menu item of the desktop program that runs a workspace command", () => {
    expect([...WORKSPACE_COMMANDS].filter((id) => !commandById(id))).toEqual([]);
  });
});

describe("availability", () => {
  const ids = (c: WorkspaceController) => paletteCommands(c).map((command) => command.id);
  const SERVER_ONLY = ["comment", "share-note", "publish", "version-history"];
  const NEEDS_FILE = ["rename-note", "duplicate-note", "delete-note", "close-tab", "next-tab", "previous-tab"];

  it("a folder vault without a server vault offers no server commands; one pane offers no close-pane", async () => {
    const c = await workspace();
    c.open("a.md");
    const offered = ids(c);
    expect(offered.filter((id) => SERVER_ONLY.includes(id) || id === "close-pane")).toEqual([]);
    expect(runCommand("insert-drive", c)).toBe(false);
    expect(offered).toEqual(expect.arrayContaining(NEEDS_FILE));
    // Tools never show in the palette.
    expect(offered.filter((id) => commandById(id)!.tool)).toEqual([]);
  });

  it("with the graph tab active, offers nothing that acts on a file: the graph is a view, not a file", async () => {
    const c = await workspace({}, true);
    c.session.create("a.md", "");
    c.open("a.md");
    // Palette commands and Tools-menu items alike.
    const onFile = ["rename-note", "delete-note", "insert-template", "comment", "insert-drive", "version-history"];
    const offered = () => onFile.filter((id) => commandById(id)!.available!(c));
    expect(offered()).toEqual(onFile);
    runCommand("graph-view", c);
    expect(offered()).toEqual([]);
    // The tab itself can still be closed and left.
    expect(ids(c)).toEqual(expect.arrayContaining(["close-tab", "next-tab", "previous-tab"]));
  });

  it("a vault with a server vault offers them for notes; without an active file, none that need one", async () => {
    const c = await workspace({}, true);
    expect(ids(c).filter((id) => [...SERVER_ONLY, ...NEEDS_FILE].includes(id))).toEqual([]);
    c.session.create("a.md", "");
    c.session.create("pic.png", "");
    c.open("a.md");
    c.open("a.md", { newPane: true });
    expect(ids(c)).toEqual(expect.arrayContaining([...SERVER_ONLY, ...NEEDS_FILE, "close-pane"]));
    c.open("pic.png");
    expect(ids(c)).not.toContain("share-note");
    expect(commandById("save-as-template")!.available!(c)).toBe(false);
  });

  it("runs layout, panel and preference commands", async () => {
    const c = await workspace();
    c.open("a.md");
    for (const id of ["split-right", "toggle-right", "search", "search", "graph-view", "toggle-mono-font", "toggle-vim"]) runCommand(id, c);
    expect(c.layout.get()).toMatchObject({ leftPanel: "search", leftOpen: true, rightOpen: false, activePane: "p2" });
    expect(c.layout.get().panes[1]).toEqual({ id: "p2", tabs: ["a.md", "korvel:graph"], active: "korvel:graph" });
    expect(c.ui.get().searchFocus).toBe(2);
    expect(preferences.get()).toMatchObject({ editorFont: "mono", vim: true });
    runCommand("toggle-mono-font", c);
    expect(preferences.get().editorFont).toBe("sans");
    // The graph tab is a view: a tab to close, not a file to rename.
    expect(commandById("close-tab")!.available!(c)).toBe(true);
    runCommand("rename-note", c);
    expect(c.ui.get().dialog).toBeNull();
    c.open("a.md");
    runCommand("rename-note", c);
    expect(c.ui.get().dialog).toEqual({ kind: "rename", path: "a.md", folder: false });
  });
});

describe("shortcuts", () => {
  it("the defaults, overlaid by custom ones; an empty one removes a default; the first of a shared combination wins", () => {
    expect([...hotkeys()]).toEqual(Object.entries(defaultHotkeys));
    const custom = { search: "", "quick-switcher": "Mod+P", "new-note": "Mod+N", "split-right": "Alt+S" };
    expect([...hotkeys(custom)]).toEqual([
      ["command-palette", "Mod+P"],
      ["quick-switcher", "Mod+P"],
      ["split-right", "Alt+S"],
      ["new-note", "Mod+N"],
    ]);
    expect(commandForCombo("Mod+P", custom)?.id).toBe("command-palette");
    expect(commandForCombo("Mod+Shift+F", custom)).toBeUndefined();
    expect(commandForCombo("Mod+N", custom)?.id).toBe("new-note");
    expect(commandForCombo("Mod+X", { "no-such-command": "Mod+X" })).toBeUndefined();
  });

  it.each([
    [MAC, "⌘", "⌘⇧F"],
    [LINUX, "Ctrl+", "Ctrl+Shift+F"],
  ])("shows hints for %s", (ua, prefix, search) => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(ua);
    expect(mod()).toBe(prefix);
    expect(shortcutHint("search")).toBe(search);
    expect(shortcutHint("new-note")).toBeUndefined();
  });

  it("run before the editor sees the key, never while a dialog is open, and let unavailable ones through", async () => {
    const c = await workspace();
    const other = vi.fn();
    const remove = installShortcuts(window, c, other);
    const editorSaw = vi.fn();
    document.body.addEventListener("keydown", editorSaw);
    const press = (init: KeyboardEventInit) => {
      const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
      document.body.dispatchEvent(e);
      return e;
    };

    const first = press({ key: "p", ctrlKey: true });
    expect(first.defaultPrevented).toBe(true);
    expect(c.ui.get().dialog).toEqual({ kind: "palette" });
    expect(editorSaw).not.toHaveBeenCalled();

    // With a dialog open, Mod+P does nothing.
    expect(press({ key: "p", metaKey: true }).defaultPrevented).toBe(false);
    c.closeDialog();

    // close-tab is unavailable without a file: its key goes through.
    preferences.set({ ...preferences.get(), hotkeys: { "close-tab": "Mod+W" } });
    expect(press({ key: "w", ctrlKey: true }).defaultPrevented).toBe(false);
    press({ key: "F6", shiftKey: true });
    expect(other.mock.calls.map(([e]) => (e as KeyboardEvent).key)).toEqual(["w", "F6"]);
    expect(editorSaw).toHaveBeenCalledTimes(3);

    remove();
    expect(press({ key: "o", ctrlKey: true }).defaultPrevented).toBe(false);
    document.body.removeEventListener("keydown", editorSaw);
  });
});

describe("desktop menu items", () => {
  it("reach the workspace's commands through the bridge, only when available", async () => {
    const c = await workspace();
    const host: BridgeHost = {
      navigate: vi.fn(),
      pickVault: async () => null,
      checkUpdates: async () => undefined,
      installCli: async () => undefined,
      finishSignIn: async () => false,
      tell: async () => undefined,
      workspace: () => desktopWorkspace(c),
    };
    await routeMenu("quick-switcher", host);
    expect(c.ui.get().dialog).toEqual({ kind: "switcher" });
    await routeMenu("new-note", host);
    expect(c.layout.get().panes[0]!.active).toBe("Untitled.md");
    expect(desktopWorkspace(c).command("close-pane")!.available!()).toBe(false);
    expect(desktopWorkspace(c).command("nothing")).toBeUndefined();
  });
});
