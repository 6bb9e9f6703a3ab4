// The workspace controller against memory storage: opening, drafts, links, daily notes, templates,
// renames and moves, the vault settings file, attachments and the link index. No screen is involved.
import { afterEach, beforeEach, describe, expect, expectTypeOf, it, vi } from "vitest";
import { emptyCanvasText } from "@korvel/canvas";
import type { KorvelEditor } from "@korvel/editor";
import { emptyLayout, openFile, serializeLayout, splitRight } from "./layout";
import { REINDEX_DELAY_MS, WorkspaceController, editorKey, mimeType, refusal, type FileResult, type WorkspaceEditor } from "./controller";
import { fakeEditor, memoryVault, testWorkspace, type MemoryVault } from "./test-support/memoryWorkspace";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const read = async (vault: MemoryVault, path: string) => new TextDecoder().decode(await vault.fs.read(path));
const files = async (vault: MemoryVault) => (await vault.fs.list()).map((e) => e.name).sort();
const made = (path: string): FileResult => ({ ok: true, path });
const refused = (error: string): FileResult => ({ ok: false, error });
const GONE: FileResult = { ok: false, error: null };
const tabs = (c: WorkspaceController) => c.layout.get().panes.map((p) => [p.id, p.tabs, p.active]);

async function started(seed: Record<string, string | Uint8Array> = {}, options: Parameters<typeof testWorkspace>[1] = {}) {
  const vault = await memoryVault(seed);
  const ws = testWorkspace(vault, options);
  await ws.controller.start();
  return { vault, ...ws, c: ws.controller };
}

/** Lets queued storage work and the draft check run; saves what was typed. */
async function settle(c: WorkspaceController) {
  await c.session.syncNow();
  await vi.advanceTimersByTimeAsync(0);
}

describe("starting", () => {
  it("shows the remembered layout before start, then closes tabs of files that are gone", async () => {
    const vault = await memoryVault({ "a.md": "# A", "b.md": "" });
    const remembered = openFile(openFile(openFile(emptyLayout(), "a.md"), "gone.md"), "korvel:graph");
    const memory = new Map([["korvel.layout.local:v1", serializeLayout(remembered)]]);
    const { controller: c } = testWorkspace(vault, { memory });
    expect(tabs(c)).toEqual([["p1", ["a.md", "gone.md", "korvel:graph"], "korvel:graph"]]);
    await c.start();
    expect(tabs(c)).toEqual([["p1", ["a.md", "korvel:graph"], "korvel:graph"]]);
    expect(JSON.parse(memory.get("korvel.layout.local:v1")!).panes[0].tabs).toEqual(["a.md", "korvel:graph"]);
  });

  it("builds the link index and feeds search the notes only", async () => {
    const { c, search } = await started({ "a.md": "[[b]] #idea", "b.md": "text", "c.txt": "plain", "pic.png": new Uint8Array([1, 2]) });
    const { graph, resolver } = c.index.get();
    expect(graph.backlinks.get("b.md")!.map((b) => b.from)).toEqual(["a.md"]);
    expect(graph.tags.get("idea")).toEqual(["a.md"]);
    expect(resolver.resolve("pic.png", "a.md")).toBe("pic.png");
    expect(search.fed.at(-1)!.map((f) => f.path)).toEqual(["a.md", "b.md"]);
  });

  it("opens once when started twice, and a new controller of the vault waits for the old one to close", async () => {
    const vault = await memoryVault({ "a.md": "x" });
    let opens = 0;
    const storage = async (id: string) => {
      opens++;
      return vault.storage(id);
    };
    const first = testWorkspace(vault, { storage }).controller;
    await Promise.all([first.start(), first.start()]);
    expect(opens).toBe(1);
    first.session.write("a.md", "typed before leaving");
    first.stop();
    const second = testWorkspace(vault, { storage }).controller;
    await second.start();
    // The old session saved what was typed before the new one read the storage.
    expect(second.session.text("a.md")).toBe("typed before leaving");
    expect(opens).toBe(2);
    second.stop();
  });

  it("closes the tabs of a note removed elsewhere", async () => {
    const { c, vault } = await started({ "a.md": "x", "b.md": "y" });
    c.open("a.md");
    c.open("b.md", { newPane: true });
    await vault.fs.remove("a.md");
    await c.session.syncNow();
    expect(tabs(c)).toEqual([["p2", ["b.md"], "b.md"]]);
  });

  it("remembers the layout in the page's storage under the vault's key, and works on when storage refuses", async () => {
    const vault = await memoryVault({ "a.md": "" });
    const { controller: c } = testWorkspace(vault, { layoutStorage: undefined });
    await c.start();
    c.open("a.md");
    expect(JSON.parse(localStorage.getItem("korvel.layout.local:v1")!).panes[0].active).toBe("a.md");
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    c.open("b.md", { newPane: true });
    expect(c.layout.get().panes).toHaveLength(2);
    expect(JSON.parse(localStorage.getItem("korvel.layout.local:v1")!).panes).toHaveLength(1);
  });
});

describe("opening", () => {
  it.each<[string, (c: WorkspaceController) => void, (string | string[] | null)[][]]>([
    ["a new pane gets the active file, then the opened one", (c) => {
      c.open("a.md");
      c.open("b.md", { newPane: true });
    }, [["p1", ["a.md"], "a.md"], ["p2", ["a.md", "b.md"], "b.md"]]],
    ["a new pane of the active file holds it once", (c) => {
      c.open("a.md");
      c.open("a.md", { newPane: true });
    }, [["p1", ["a.md"], "a.md"], ["p2", ["a.md"], "a.md"]]],
    ["with four panes the file opens in the active pane", (c) => {
      c.layout.set(splitRight(splitRight(splitRight(openFile(emptyLayout(), "a.md")))));
      c.open("b.md", { newPane: true });
    }, [["p1", ["a.md"], "a.md"], ["p2", ["a.md"], "a.md"], ["p3", ["a.md"], "a.md"], ["p4", ["a.md", "b.md"], "b.md"]]],
    ["a named pane", (c) => {
      c.open("a.md");
      c.open("a.md", { newPane: true });
      c.open("b.md", { paneId: "p1" });
    }, [["p1", ["a.md", "b.md"], "b.md"], ["p2", ["a.md"], "a.md"]]],
  ])("%s", async (_name, act, expected) => {
    const { c } = await started({ "a.md": "", "b.md": "" });
    act(c);
    expect(tabs(c)).toEqual(expected);
  });

  it("selects and jumps once the editor mounts, and drops the wish after two seconds", async () => {
    const { c } = await started({ "a.md": "one\ntwo\nthree", "b.md": "" });
    c.jumpTo("a.md", 3);
    const editor = fakeEditor("one\ntwo\nthree");
    await vi.advanceTimersByTimeAsync(500);
    c.registerEditor("p1", "a.md", editor);
    await vi.advanceTimersByTimeAsync(50);
    expect(editor.log).toEqual(["select 8-8"]);
    expect(editor.focused).toBe(1);

    c.selectRange("a.md", 4, 999);
    expect(editor.log.at(-1)).toBe("select 4-13");
    c.jumpTo("a.md", 99);
    expect(editor.log.at(-1)).toBe("select 8-8");

    const late = fakeEditor("x");
    c.jumpTo("b.md", 1);
    await vi.advanceTimersByTimeAsync(2_100);
    c.registerEditor("p1", "b.md", late);
    await vi.advanceTimersByTimeAsync(100);
    expect(late.log).toEqual([]);
  });
});

describe("drafts", () => {
  it("a new note left empty disappears when another note opens over it; one with text stays", async () => {
    const { c, vault } = await started({ "a.md": "" });
    expect(c.newNote()).toEqual(made("Untitled.md"));
    expect(c.ui.get().titleFocus).toBe("Untitled.md");
    c.open("a.md");
    await settle(c);
    expect(c.session.store.get().paths).toEqual(["a.md"]);
    expect(tabs(c)).toEqual([["p1", ["a.md"], "a.md"]]);

    expect(c.newNote("Folder")).toEqual(made("Folder/Untitled.md"));
    c.session.write("Folder/Untitled.md", "words");
    c.open("a.md");
    await settle(c);
    expect(await files(vault)).toEqual(["a.md", "Folder/Untitled.md"].sort());
    expect(tabs(c)).toEqual([["p1", ["a.md", "Folder/Untitled.md"], "a.md"]]);
  });

  it("a draft left in a background tab is dropped too, and a kept new note is written at once", async () => {
    const { c, vault } = await started({ "a.md": "" });
    c.newNote();
    c.open("a.md", { newPane: true });
    // The draft is still the first pane's active tab: shown, so kept.
    await settle(c);
    expect(c.session.isDraft("Untitled.md")).toBe(true);
    c.layout.update((l) => ({ ...l, panes: l.panes.map((p) => (p.id === "p1" ? { ...p, active: null } : p)) }));
    await settle(c);
    expect(c.session.store.get().paths).toEqual(["a.md"]);

    c.newNote("New", { keep: true });
    c.open("a.md");
    await settle(c);
    expect(await files(vault)).toContain("New/Untitled.md");
  });

  it("new canvases are written at once as empty JSON Canvas documents", async () => {
    const { c, vault } = await started({ "Untitled.canvas": "{}" });
    expect(c.newCanvas()).toEqual(made("Untitled 2.canvas"));
    await settle(c);
    expect(await read(vault, "Untitled 2.canvas")).toBe('{\n\t"nodes": [],\n\t"edges": []\n}');
    expect(emptyCanvasText.split("\n")).toHaveLength(4);
  });
});

describe("following links", () => {
  it.each([
    ["from a note, with a heading it does not have", "Missing#Intro", "A.md", "Missing.md"],
    ["from the graph, with no linking note", "Projects/Ghost", "", "Projects/Ghost.md"],
    ["whose name ends in .md", "Done.MD", "A.md", "Done.MD"],
  ])("a link to a missing note %s creates it empty at once, and it stays when left untouched", async (_name, target, from, created) => {
    const { c, vault } = await started({ "A.md": "# Top\n\n## Intro\ntext" });
    c.open("A.md");
    c.openLink(target, from);
    expect(c.layout.get().panes[0]!.active).toBe(created);
    await settle(c);
    expect(await files(vault)).toEqual(["A.md", created].sort());
    expect(await read(vault, created)).toBe("");
    // Left without typing, it is still there, and the link now resolves to it.
    c.open("A.md");
    await settle(c);
    await vi.advanceTimersByTimeAsync(REINDEX_DELAY_MS);
    expect(await files(vault)).toEqual(["A.md", created].sort());
    expect(c.index.get().resolver.resolve(target.split("#")[0]!, "A.md")).toBe(created);
  });

  it("jumps to a heading of the note, focuses for a block reference, and creates beside a taken name", async () => {
    const { c } = await started({ "A.md": "# Top\n\n## Intro\ntext", "B.md": "" });
    const a = fakeEditor("# Top\n\n## Intro\ntext");
    c.open("A.md");
    c.registerEditor("p1", "A.md", a);
    c.openLink("#intro", "A.md");
    expect(a.log).toEqual(["select 7-7"]);
    c.openLink("#^block", "A.md");
    expect(a.log).toHaveLength(1);
    expect(a.focused).toBe(2);
    c.openLink("#Nowhere", "A.md");
    expect(a.log).toHaveLength(1);
    c.openLink("./B", "A.md");
    expect(c.layout.get().panes[0]!.active).toBe("B.md");
  });

  it.each(["../outside", "Sub/../../x", "con", "a//b", "bad\u0000name"])("refuses the link target %j with a clear message", async (target) => {
    const { c, vault } = await started({ "A.md": "" });
    c.open("A.md");
    c.openLink(target, "A.md");
    expect(c.ui.get().notice).toMatch(/can't be created: it is not a valid path in this vault\.$/);
    expect(c.session.store.get().paths).toEqual(["A.md"]);
    await settle(c);
    expect(await files(vault)).toEqual(["A.md"]);
  });

  it("opens in a new pane when asked", async () => {
    const { c } = await started({ "A.md": "[[B]]", "B.md": "" });
    c.open("A.md");
    c.openLink("B", "A.md", true);
    expect(tabs(c)).toEqual([["p1", ["A.md"], "A.md"], ["p2", ["A.md", "B.md"], "B.md"]]);
  });
});

describe("daily notes", () => {
  const day = new Date(2026, 2, 7, 9, 5);

  it("a vault that kept daily notes in Daily without choosing it is told so in its settings", async () => {
    const { c, vault } = await started({ "Daily/2026-01-01.md": "", ".korvel/settings.json": '{"theme":"x"}' });
    expect(c.openDaily(day)).toEqual(made("Daily/2026-03-07.md"));
    await settle(c);
    expect(JSON.parse(await read(vault, ".korvel/settings.json"))).toEqual({
      dailyFolder: "Daily", templatesFolder: "Templates", attachmentsFolder: "Attachments",
    });
  });

  it.each<[string, Record<string, string>, string]>([
    ["no file under Daily uses Daily notes", { "a.md": "" }, "Daily notes/2026-03-07.md"],
    ["a chosen folder is used", { ".korvel/settings.json": '{"dailyFolder":"Journal"}', "Daily/x.md": "" }, "Journal/2026-03-07.md"],
    ["the default chosen on purpose is kept", { ".korvel/settings.json": '{"dailyFolder" : "Daily notes"}', "Daily/x.md": "" }, "Daily notes/2026-03-07.md"],
    ["the top level", { ".korvel/settings.json": '{"dailyFolder":""}' }, "2026-03-07.md"],
  ])("%s", async (_name, seed, expected) => {
    const { c, vault } = await started(seed);
    expect(c.openDaily(day)).toEqual(made(expected));
    expect(c.layout.get().panes[0]!.active).toBe(expected);
    await settle(c);
    // Untouched, it is a draft: nothing written, and the settings file is left alone.
    expect(await files(vault)).toEqual(Object.keys(seed).sort());
  });

  it("fills the daily template and opens an existing note of any case", async () => {
    const { c } = await started({ "Templates/Daily.md": "# {{date}} at {{time}} {{other}}", "daily notes/2026-03-08.md": "kept" });
    c.openDaily(day);
    expect(c.session.text("Daily notes/2026-03-07.md")).toBe("# 2026-03-07 at 09:05 {{other}}");
    expect(c.session.isDraft("Daily notes/2026-03-07.md")).toBe(true);
    expect(c.openDaily(new Date(2026, 2, 8))).toEqual(made("daily notes/2026-03-08.md"));
  });

  it("refuses a daily folder that is not a vault path", async () => {
    const { c } = await started({ ".korvel/settings.json": '{"dailyFolder":"../up"}' });
    const result = c.openDaily(day);
    expect(result.ok).toBe(false);
    expect(c.ui.get().notice).toBe(refusal(result));
    expect(c.ui.get().notice).toContain("../up/2026-03-07.md");
  });
});

describe("templates", () => {
  it("saves copies into the templates folder, numbering repeats, with a notice", async () => {
    const { c, vault } = await started({ "Meeting.md": "# {{title}}", ".korvel/settings.json": '{"templatesFolder":""}' });
    expect(c.saveAsTemplate("Meeting.md")).toEqual(made("Templates/Meeting.md"));
    expect(c.saveAsTemplate("Meeting.md")).toEqual(made("Templates/Meeting 2.md"));
    expect(c.ui.get().notice).toBe("Saved as the template “Meeting 2”.");
    expect(c.saveAsTemplate("nothing.md")).toEqual(GONE);
    await settle(c);
    expect(await read(vault, "Templates/Meeting 2.md")).toBe("# {{title}}");
    await vi.advanceTimersByTimeAsync(3_000);
    expect(c.ui.get().notice).toBeNull();
  });

  it("starts a draft from a template and inserts one at the cursor", async () => {
    const { c } = await started({ "Templates/Meeting.md": "# {{title}} {{date}}", "Work/Meeting.md": "", "Plan.md": "ab" });
    const path = "Work/Meeting 2.md";
    expect(c.newNoteFromTemplate("Templates/Meeting.md", "Work", new Date(2026, 0, 2))).toEqual(made(path));
    expect(c.session.text(path)).toBe("# Meeting 2 2026-01-02");
    expect(c.session.isDraft(path)).toBe(true);
    expect(c.ui.get().titleFocus).toBe(path);

    expect(c.insertTemplate("Templates/Meeting.md")).toBe(false);
    c.open("Plan.md");
    const editor = fakeEditor("ab");
    editor.selection = { anchor: 1, head: 1 };
    c.registerEditor("p1", "Plan.md", editor);
    expect(c.insertTemplate("Templates/Meeting.md", new Date(2026, 0, 2))).toBe(true);
    expect(editor.text).toBe("a# Plan 2026-01-02b");
    expect(c.insertText("!")).toBe(true);
    expect(editor.log).toEqual(["paste # Plan 2026-01-02", "paste !"]);
  });
});

describe("renaming and moving", () => {
  const FORBIDDEN = "A name can't contain any of these characters: / \\ : * ? \" < > | # ^ [ ]";

  it.each<[string, string, string, FileResult, string[]]>([
    ["a case-only rename is allowed", "Note.md", "note", made("note.md"), ["note.md", "Other.md", "pic.png", "Board.canvas"]],
    ["the name of another note is taken", "Note.md", "other", refused("“other.md” already exists."), ["Note.md", "Other.md", "pic.png", "Board.canvas"]],
    ["refused characters", "Note.md", "a:b", refused(FORBIDDEN), ["Note.md", "Other.md", "pic.png", "Board.canvas"]],
    ["a reserved name", "Note.md", "con", refused("“con.md” can't be created: it is not a valid path in this vault."), ["Note.md", "Other.md", "pic.png", "Board.canvas"]],
    ["its own title changes nothing", "Note.md", "Note", made("Note.md"), ["Note.md", "Other.md", "pic.png", "Board.canvas"]],
    ["a picture keeps its extension", "pic.png", "photo", made("photo.png"), ["Note.md", "Other.md", "photo.png", "Board.canvas"]],
    ["a canvas stays a canvas", "Board.canvas", "Plan.canvas", made("Plan.canvas"), ["Note.md", "Other.md", "pic.png", "Plan.canvas"]],
    ["a note gone meanwhile is nothing to tell", "Gone.md", "Back", GONE, ["Note.md", "Other.md", "pic.png", "Board.canvas"]],
  ])("%s", async (_name, path, name, result, after) => {
    const { c, vault } = await started({ "Note.md": "n", "Other.md": "o", "pic.png": new Uint8Array([1]), "Board.canvas": "{}" });
    expect(await c.renameNote(path, name)).toEqual(result);
    await settle(c);
    expect(await files(vault)).toEqual([...after].sort());
  });

  it("moves tabs and editors at once, so typing right after goes to the new path", async () => {
    const { c, vault } = await started({ "Note.md": "n" });
    c.open("Note.md");
    const editor = fakeEditor("n");
    c.registerEditor("p1", "Note.md", editor);
    const done = c.renameNote("Note.md", "Renamed");
    expect(tabs(c)).toEqual([["p1", ["Renamed.md"], "Renamed.md"]]);
    expect(c.activeEditor()).toBe(editor);
    c.session.write("Renamed.md", "typed");
    expect(await done).toEqual(made("Renamed.md"));
    await settle(c);
    expect(await files(vault)).toEqual(["Renamed.md"]);
    expect(await read(vault, "Renamed.md")).toBe("typed");
  });

  it("renames folders with their files, refusing clashes, empty names and case-only changes", async () => {
    const { c, vault } = await started({ "A/x.md": "", "A/B/y.md": "", "C/x.md": "", "AB/z.md": "" });
    c.open("A/B/y.md");
    c.registerEditor("p1", "A/B/y.md", fakeEditor());
    expect(await c.renameFolder("A", "  ")).toEqual(refused("Enter a folder name."));
    expect(await c.renameFolder("A", "a/b")).toEqual(refused(FORBIDDEN));
    expect(await c.renameFolder("A", "C")).toEqual(refused("“C” already has a file of that name."));
    expect(await c.renameFolder("A", "a")).toEqual(refused("“a” already has a file of that name."));
    expect(await c.renameFolder("A", "..")).toEqual(refused("“..” can't be created: it is not a valid path in this vault."));
    expect(await c.renameFolder("A", " D ")).toEqual(made("D"));
    expect(tabs(c)).toEqual([["p1", ["D/B/y.md"], "D/B/y.md"]]);
    expect(c.activeEditor()).not.toBeNull();
    await settle(c);
    expect(await files(vault)).toEqual(["AB/z.md", "C/x.md", "D/B/y.md", "D/x.md"]);
  });

  it("moves notes and folders into folders; a folder into itself or its subfolder does nothing", async () => {
    const { c, vault } = await started({ "A/x.md": "", "A/B/y.md": "", "n.md": "", "T/n.md": "" });
    expect(await c.moveInto("A", true, "A/B")).toEqual(made("A"));
    expect(await c.moveInto("A", true, "A")).toEqual(made("A"));
    expect(await c.moveInto("n.md", false, "T")).toEqual(refused("“T/n.md” already exists."));
    expect(await c.moveInto("A/B", true, "")).toEqual(made("B"));
    expect(await c.moveInto("A/x.md", false, "B")).toEqual(made("B/x.md"));
    await settle(c);
    expect(await files(vault)).toEqual(["B/x.md", "B/y.md", "T/n.md", "n.md"]);
  });

  it("duplicates what is typed right now, or the bytes of a binary file, and opens the copy", async () => {
    const { c, vault } = await started({ "Plan.md": "saved", "Plan 2.md": "", "pic.png": new Uint8Array([7, 8]) });
    c.open("Plan.md");
    const editor = fakeEditor("typed, not saved");
    c.registerEditor("p1", "Plan.md", editor);
    expect(await c.duplicate("Plan.md")).toEqual(made("Plan 3.md"));
    expect(c.layout.get().panes[0]!.active).toBe("Plan 3.md");
    expect(await c.duplicate("pic.png")).toEqual(made("pic 2.png"));
    expect(await c.duplicate("gone.md")).toEqual(GONE);
    await settle(c);
    expect(await read(vault, "Plan 3.md")).toBe("typed, not saved");
    expect([...(await vault.fs.read("pic 2.png"))]).toEqual([7, 8]);
  });

  it("removes a note with its tabs, and every file of a folder", async () => {
    const { c, vault } = await started({ "F/a.md": "", "F/G/b.md": "", "F.md": "", "Fx/c.md": "" });
    c.open("F/a.md");
    c.open("F.md", { newPane: true });
    await c.removeFolder("F");
    expect(tabs(c)).toEqual([["p2", ["F.md"], "F.md"]]);
    await c.remove("F.md");
    expect(await files(vault)).toEqual(["Fx/c.md"]);
  });
});

describe("vault settings file", () => {
  const written = (daily: string, attachments: string) =>
    `{\n  "dailyFolder": "${daily}",\n  "templatesFolder": "Templates",\n  "attachmentsFolder": "${attachments}"\n}\n`;

  it.each([
    ["an unchanged save drops keys it does not hold", '{"dailyFolder":"Journal","templatesFolder":"Templates","attachmentsFolder":"Files","futureKey":true}', {}, written("Journal", "Files")],
    ["an unchanged save writes the members the file left out", '{ "dailyFolder" : "Journal" }', {}, written("Journal", "Attachments")],
    ["a changed save writes the three members alone", '{"attachmentsFolder":"Files","theme":{"a":1}}', { attachmentsFolder: "Media" }, written("Daily notes", "Media")],
  ])("%s", async (_name, original, change, want) => {
    const { c, vault } = await started({ ".korvel/settings.json": original });
    c.saveSettings({ ...c.settings(), ...change });
    await settle(c);
    expect(await read(vault, ".korvel/settings.json")).toBe(want);
  });

  it("creates the file when the vault has none", async () => {
    const { c, vault } = await started({});
    c.saveSettings({ dailyFolder: "D", templatesFolder: "", attachmentsFolder: "A" });
    await settle(c);
    expect(await read(vault, ".korvel/settings.json")).toBe('{\n  "dailyFolder": "D",\n  "templatesFolder": "",\n  "attachmentsFolder": "A"\n}\n');
  });
});

describe("attachments", () => {
  it("saves pasted files under free names and gives their embeds", async () => {
    const { c, vault } = await started({ "Attachments/a-b.png": new Uint8Array([0]) });
    const file = (name: string, byte: number) => ({ name, arrayBuffer: async () => new Uint8Array([byte]).buffer });
    expect(await c.saveFiles([file("a.png", 1), file("a.png", 2), file("a:b.png", 3)])).toEqual([
      "![[a.png]]", "![[a 2.png]]", "![[a-b 2.png]]",
    ]);
    expect([...(await vault.fs.read("Attachments/a 2.png"))]).toEqual([2]);
  });

  it("makes one typed address per file, none for a link that resolves to nothing", async () => {
    const made: Blob[] = [];
    const revoked: string[] = [];
    vi.stubGlobal("URL", Object.assign(URL, {
      createObjectURL: (b: Blob) => (made.push(b), `blob:${made.length}`),
      revokeObjectURL: (u: string) => void revoked.push(u),
    }));
    const { c } = await started({ "Notes/a.md": "", "img/my pic.png": new Uint8Array([1]) });
    expect(c.attachmentUrl("nothing.png", "Notes/a.md")).toBeUndefined();
    const url = c.attachmentUrl("my%20pic.png", "Notes/a.md");
    expect(await url).toBe("blob:1");
    expect(c.attachmentUrl("my pic.png", "Notes/a.md")).toBe(url);
    expect(made.map((b) => b.type)).toEqual(["image/png"]);
    c.stop();
    await vi.advanceTimersByTimeAsync(0);
    expect(revoked).toEqual(["blob:1"]);
    vi.unstubAllGlobals();
  });

  it.each([["a.PNG", "image/png"], ["b.jpeg", "image/jpeg"], ["c.svg", "image/svg+xml"], ["d.pdf", "application/pdf"], ["e", "application/octet-stream"], ["f.zip", "application/octet-stream"]])(
    "%s is typed %s",
    (path, type) => expect(mimeType(path)).toBe(type),
  );
});

describe("link index", () => {
  it("rebuilds 250 ms after the last change, not per keystroke", async () => {
    const { c, search } = await started({ "a.md": "", "b.md": "" });
    const fedBefore = search.fed.length;
    for (const text of ["[", "[[", "[[b", "[[b]"]) {
      c.session.write("a.md", text);
      await vi.advanceTimersByTimeAsync(100);
    }
    c.session.write("a.md", "[[b]]");
    await vi.advanceTimersByTimeAsync(249);
    expect(c.index.get().graph.backlinks.get("b.md")).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(c.index.get().graph.backlinks.get("b.md")!.map((l) => l.from)).toEqual(["a.md"]);
    expect(search.fed.length).toBe(fedBefore + 1);
  });

  it("stops timers and the search on stop", async () => {
    const { c, search } = await started({ "a.md": "" });
    c.notify("hello");
    c.session.write("a.md", "[[x]]");
    c.stop();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(search.closed).toBe(true);
    expect(c.ui.get().notice).toBe("hello");
    expect(c.index.get().graph.outgoing.get("a.md")).toEqual([]);
  });
});

describe("comments", () => {
  it("starts a draft on a selection in a vault with a server vault only", async () => {
    const local = await started({ "a.md": "hello world" });
    local.c.open("a.md");
    const e1 = fakeEditor("hello world");
    e1.selection = { anchor: 0, head: 5 };
    local.c.registerEditor("p1", "a.md", e1);
    expect(local.c.commentOnSelection()).toBe(false);

    const remote = await started({}, { remote: true });
    const c = remote.c;
    c.session.create("a.md", "hello world");
    c.open("a.md");
    c.layout.update((l) => ({ ...l, rightOpen: false }));
    const editor = fakeEditor("hello world");
    c.registerEditor("p1", "a.md", editor);
    expect(c.commentOnSelection()).toBe(false);
    editor.selection = { anchor: 6, head: 11 };
    expect(c.commentOnSelection()).toBe(true);
    expect(c.ui.get().commentDraft).toEqual({ path: "a.md", anchor: { quote: "world", prefix: "hello ", suffix: "", line: 1 } });
    expect(c.layout.get()).toMatchObject({ rightPanel: "comments", rightOpen: false });
  });

  it("keys editors by pane and path, and takes the note editor's handle as it is", () => {
    expect(editorKey("p2", "Projects/Plan.md")).toBe("p2::Projects/Plan.md");
    expectTypeOf<KorvelEditor>().toExtend<WorkspaceEditor>();
  });
});

describe("text that could not be saved", () => {
  it("asks before its note or the window closes; once saved, both close without asking", async () => {
    const { vault, c } = await started({ "n.md": "start" });
    c.open("n.md");
    const pane = c.layout.get().activePane;
    const write = vault.fs.writeAtomic.bind(vault.fs);
    vault.fs.writeAtomic = async () => {
      throw "Permission denied (os error 13)";
    };
    c.session.write("n.md", "typed");
    await vi.advanceTimersByTimeAsync(400);
    expect(c.unsavedReason("n.md")).toBe("Permission denied (os error 13)");

    c.closeTab(pane, "n.md");
    expect(c.ui.get().dialog).toEqual({ kind: "close-unsaved", paneId: pane, path: "n.md" });
    expect(tabs(c)).toEqual([[pane, ["n.md"], "n.md"]]);
    c.closeDialog();

    const asked = c.mayCloseWindow();
    await vi.advanceTimersByTimeAsync(0);
    expect(c.ui.get().dialog).toEqual({ kind: "close-window" });
    c.answerCloseWindow(false);
    await expect(asked).resolves.toBe(false);
    expect(c.ui.get().dialog).toBeNull();

    // The window's question saves first: a save that goes through lets it close without asking.
    vault.fs.writeAtomic = write;
    await expect(c.mayCloseWindow()).resolves.toBe(true);
    expect(c.ui.get().dialog).toBeNull();
    expect(await read(vault, "n.md")).toBe("typed");
    c.closeTab(pane, "n.md");
    expect(tabs(c)).toEqual([[pane, [], null]]);
  });
});
