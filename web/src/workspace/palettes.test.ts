import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultPreferences, preferences } from "../lib/preferences";
import {
  chooseInSwitcher, chooseTemplate, commandItems, switcherItems, switcherPaths, templateItems, templatePaths,
} from "./palettes";
import { fakeEditor, memoryVault, testWorkspace } from "./test-support/memoryWorkspace";

afterEach(() => preferences.set({ ...defaultPreferences, hotkeys: {} }));

async function workspace(seed: Record<string, string>) {
  const { controller } = testWorkspace(await memoryVault(seed));
  await controller.start();
  return controller;
}

describe("quick switcher", () => {
  it("lists paths without hidden ones, labelled by title with the folder beside", () => {
    const paths = switcherPaths([".korvel/settings.json", "a/.hidden/x.md", "Projects/Plan.md", "Board.canvas", "pic.png"]);
    expect(switcherItems(paths, "", () => true)).toEqual([
      { id: "Projects/Plan.md", label: "Plan", detail: "Projects" },
      { id: "Board.canvas", label: "Board" },
      { id: "pic.png", label: "pic.png" },
    ]);
  });

  it.each<[string, string[], string | null]>([
    ["Meeting", ["Meeting.md"], null],
    ["Meeting", ["meeting.md"], null],
    ["  Meeting ", ["Notes/Meeting.md"], "create:Meeting"],
    ["a/b", [], "create:a/b"],
    ["   ", [], null],
  ])("typing %j with %j offers the create item %j", (query, paths, create) => {
    const keys = new Set(paths.map((p) => p.toUpperCase()));
    const items = switcherItems(paths, query, (p) => keys.has(p.toUpperCase()));
    const last = items.at(-1);
    if (create === null) expect(items.some((i) => i.id.startsWith("create:"))).toBe(false);
    else expect(last).toEqual({ id: create, label: `Create note “${create.slice(7)}”`, hint: "Shift+Enter" });
  });

  it("Shift+Enter creates a numbered note beside a taken name, written at once; Mod opens in a new pane", async () => {
    const c = await workspace({ "Plan.md": "", "Other.md": "" });
    c.open("Other.md");
    chooseInSwitcher(c, { id: "Plan.md", label: "Plan" }, "Plan", { shiftKey: true, modKey: false });
    expect(c.layout.get().panes[0]!.active).toBe("Plan 2.md");
    expect(c.session.isDraft("Plan 2.md")).toBe(false);
    chooseInSwitcher(c, { id: "create:x/y", label: "" }, " x/y ", { shiftKey: false, modKey: false });
    expect(c.layout.get().panes[0]!.active).toBe("x y.md");
    chooseInSwitcher(c, { id: "Plan.md", label: "Plan" }, "pl", { shiftKey: false, modKey: true });
    expect(c.layout.get().panes.map((p) => p.active)).toEqual(["x y.md", "Plan.md"]);
  });

  it("a name that is no vault path gets a message instead of a note", async () => {
    const c = await workspace({});
    chooseInSwitcher(c, { id: "create:con", label: "" }, "con", { shiftKey: false, modKey: false });
    expect(c.session.store.get().paths).toEqual([]);
    expect(c.ui.get().notice).toBe("“con.md” can't be created: it is not a valid path in this vault.");
  });
});

describe("command palette", () => {
  it("lists the available commands by title with their shortcuts", async () => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (X11; Linux x86_64)");
    const c = await workspace({});
    const all = commandItems(c, "");
    expect(all.slice(0, 4)).toEqual([
      { id: "new-note", label: "New note" },
      { id: "new-folder", label: "New folder" },
      { id: "command-palette", label: "Open command palette", hint: "Ctrl+P" },
      { id: "quick-switcher", label: "Open quick switcher", hint: "Ctrl+O" },
    ]);
    expect(all.map((i) => i.id)).not.toContain("close-tab");
    preferences.set({ ...preferences.get(), hotkeys: { "sync-now": "Alt+Shift+S" } });
    expect(commandItems(c, "sync now")).toEqual([{ id: "sync-now", label: "Sync now", hint: "Alt+Shift+S" }]);
  });
});

describe("template picker", () => {
  it("offers the Markdown notes of the templates folder, anywhere when it is unset", () => {
    const paths = ["Templates/Meeting.md", "Templates/.draft.md", "Templates/logo.png", "Notes/Plan.md", "TemplatesX/a.md"];
    expect(templatePaths(paths, "Templates")).toEqual(["Templates/Meeting.md"]);
    expect(templatePaths(paths, "")).toEqual(["Templates/Meeting.md", "Notes/Plan.md", "TemplatesX/a.md"]);
    expect(templateItems(["Templates/Meeting.md"], "meet")).toEqual([{ id: "Templates/Meeting.md", label: "Meeting" }]);
  });

  it("starts a note from a template in the dialog's folder, or inserts it at the cursor", async () => {
    const c = await workspace({ "Templates/Meeting.md": "# {{title}}", "a.md": "" });
    chooseTemplate(c, { kind: "template", mode: "new", folder: "Work" }, { id: "Templates/Meeting.md", label: "Meeting" });
    expect(c.session.text("Work/Meeting.md")).toBe("# Meeting");
    c.open("a.md");
    const editor = fakeEditor("");
    c.registerEditor("p1", "a.md", editor);
    chooseTemplate(c, { kind: "template", mode: "insert", folder: "" }, { id: "Templates/Meeting.md", label: "Meeting" });
    expect(editor.text).toBe("# a");
  });
});
