import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EditorSelection, EditorState, StateEffect } from "@codemirror/state";
import { syntaxTree } from "@codemirror/language";
import { closeEditors, mountEditor, t } from "../test-support/editor";
import { korvelExtensions } from "../editor";
import { EditorView } from "@codemirror/view";
import { blockPreview } from "./block";
import { inlinePreview } from "./inline";
import { focusField, setFocused } from "./focus";
import { parseSize, isImagePath, safeImageSrc } from "./widgets";
import type { KorvelEditor } from "../editor";

afterEach(closeEditors);

/** The text the person sees: what is not hidden, widgets as their text. */
const shown = (editor: KorvelEditor) =>
  Array.from(editor.view.contentDOM.querySelectorAll(".cm-line"), (line) => line.textContent).join("\n");

function focusAt(editor: KorvelEditor, pos: number) {
  editor.view.dispatch({ selection: { anchor: pos }, effects: setFocused.of(true) });
}

describe("inline preview", () => {
  it("renders everything while the editor has no focus, and shows the source where the cursor is", () => {
    const doc = "# Title\n**bold** and *it* ==hl== ~~gone~~ `code`\n[[Plan|the plan]] [site](https://a.b)\n> quote";
    const editor = mountEditor({ doc });
    editor.view.dispatch({ selection: { anchor: 2 } });
    expect(shown(editor)).toBe("Title\nbold and it hl gone code\nthe plan site\nquote");
    focusAt(editor, 2);
    expect(shown(editor)).toBe("# Title\nbold and it hl gone code\nthe plan site\nquote");
    focusAt(editor, doc.indexOf("Plan"));
    expect(shown(editor)).toBe("Title\nbold and it hl gone code\n[[Plan|the plan]] site\nquote");
    editor.view.dispatch({ effects: setFocused.of(false) });
    expect(shown(editor)).toBe("Title\nbold and it hl gone code\nthe plan site\nquote");
  });

  it("marks links rendered or showing their source", () => {
    const editor = mountEditor({ doc: "[[Plan]] #tag" });
    const link = () => editor.view.contentDOM.querySelector<HTMLElement>(".cm-kv-wikilink")!;
    expect(link().dataset).toMatchObject({ target: "Plan", preview: "1" });
    focusAt(editor, 3);
    expect(link().dataset.preview).toBe("");
    expect(editor.view.contentDOM.querySelector<HTMLElement>(".cm-kv-tag")!.dataset).toMatchObject({ tag: "tag", preview: "1" });
  });

  it("draws tasks, bullets, rules and callouts", () => {
    const editor = mountEditor({ doc: "- [x] done\n- [ ] todo\n* item\n1. one\n\n---\n\n> [!warning] Careful\n> body\n\n> [!tip]" });
    const dom = editor.view.contentDOM;
    const boxes = dom.querySelectorAll<HTMLInputElement>("input.cm-kv-task");
    expect(Array.from(boxes, (b) => [b.checked, b.getAttribute("aria-label")])).toEqual([
      [true, "format.preview.taskDone"],
      [false, "format.preview.task"],
    ]);
    expect(dom.querySelector(".cm-kv-task-done")?.textContent).toBe("done");
    expect(dom.querySelectorAll(".cm-kv-bullet")).toHaveLength(1);
    expect(dom.querySelector("[role=separator].cm-kv-hr")).not.toBeNull();
    const labels = Array.from(dom.querySelectorAll(".cm-kv-callout-label"), (l) => l.textContent);
    expect(labels).toEqual(["", "Tip"]);
    expect(dom.querySelector(".cm-kv-callout-warning.cm-kv-callout-title")?.textContent).toBe("Careful");
    expect(shown(editor).split("\n").slice(0, 4)).toEqual([" done", " todo", "• item", "1. one"]);
  });

  it("a check box flips only the character in its box, and nothing in a read-only note", () => {
    const editor = mountEditor({ doc: "- [ ] a\n- [X] b" });
    editor.view.contentDOM.querySelectorAll<HTMLInputElement>("input.cm-kv-task")[0]!.click();
    expect(editor.getDoc()).toBe("- [x] a\n- [X] b");
    editor.view.contentDOM.querySelectorAll<HTMLInputElement>("input.cm-kv-task")[1]!.click();
    expect(editor.getDoc()).toBe("- [x] a\n- [ ] b");
    editor.setReadOnly(true);
    editor.view.contentDOM.querySelectorAll<HTMLInputElement>("input.cm-kv-task")[0]!.click();
    expect(editor.getDoc()).toBe("- [x] a\n- [ ] b");
  });

  it("leaves inline math across a line break as source", () => {
    const editor = mountEditor({ doc: "a $x$ b\nc $y\nz$ d" });
    expect(editor.view.contentDOM.querySelectorAll(".cm-kv-math")).toHaveLength(1);
    expect(shown(editor).split("\n").slice(1)).toEqual(["c $y", "z$ d"]);
  });
});

describe("images and embeds", () => {
  it("sizes images and refuses unsafe addresses", () => {
    const editor = mountEditor({
      doc: "![alt|300x200](https://x.example/a.png) ![big|huge](https://x.example/b.png) ![x](file:///x.png) ![](javascript:x)",
    });
    const images = editor.view.contentDOM.querySelectorAll<HTMLImageElement>("img.cm-kv-image");
    expect(Array.from(images, (i) => [i.getAttribute("src"), i.alt, i.width, i.height])).toEqual([
      ["https://x.example/a.png", "alt", 300, 200],
      ["https://x.example/b.png", "big", 0, 0],
    ]);
    expect(images[0]!.referrerPolicy).toBe("no-referrer");
    expect(Array.from(editor.view.contentDOM.querySelectorAll(".cm-kv-embed-missing"), (m) => m.textContent)).toEqual(["x", "javascript:x"]);
  });

  it("asks the host for vault images and embeds, and cleans what the host puts in", async () => {
    const cleanUp = vi.fn();
    const editor = mountEditor({
      doc: "![[photo.png|200]] ![[Note]] ![[gone.png]]",
      resolveImage: (src) => (src === "photo.png" ? Promise.resolve("blob:photo") : undefined),
      renderEmbed: (target, box) => {
        box.innerHTML = `<b>${target}</b><img src="x" onerror="alert(1)"><script>alert(2)</script>`;
        return cleanUp;
      },
    });
    await vi.waitFor(() => expect(editor.view.contentDOM.querySelector("img.cm-kv-image")).not.toBeNull());
    const image = editor.view.contentDOM.querySelector<HTMLImageElement>("img.cm-kv-image")!;
    expect([image.getAttribute("src"), image.alt, image.width]).toEqual(["blob:photo", "photo.png", 200]);
    const embed = editor.view.contentDOM.querySelector(".cm-kv-embed:not(.cm-kv-embed-missing)")!;
    expect(embed.innerHTML).toBe('<b>Note</b><img src="x">');
    expect(editor.view.contentDOM.querySelector(".cm-kv-embed-missing")?.textContent).toBe("gone.png");
    editor.view.dispatch({ changes: { from: 0, to: editor.view.state.doc.length, insert: "" } });
    expect(cleanUp).toHaveBeenCalled();
  });

  it.each([
    ["300", { width: 300 }],
    [" 300 x 200 ", { width: 300, height: 200 }],
    ["123456", undefined],
    ["big", undefined],
    ["300x", undefined],
  ])("size %j", (text, size) => {
    expect(parseSize(text)).toEqual(size);
  });

  it.each([
    ["a.PNG", true],
    ["dir/a.jpeg#x", true],
    ["a.svg?raw", true],
    ["a.pdf", false],
    ["Note", false],
  ])("image path %j", (path, image) => {
    expect(isImagePath(path)).toBe(image);
  });

  it.each([
    ["https://a/b.png", true],
    [" BLOB:x ", true],
    ["data:image/png;base64,AA", true],
    ["data:image/svg+xml;base64,AA", false],
    ["data:text/html,x", false],
    ["file:///x.png", false],
    ["x.png", false],
  ])("safe address %j", (src, safe) => {
    expect(safeImageSrc(src) !== undefined).toBe(safe);
  });
});

describe("block preview", () => {
  it("replaces top-level tables, display math and diagrams, never one inside a list or quote", () => {
    const doc = "| a |\n| - |\n| 1 |\n\n- | b |\n  | - |\n\n> | c |\n> | - |\n\n$$\nx^2\n$$\n\n```mermaid\ngraph TD\n```";
    const editor = mountEditor({ doc });
    const dom = editor.view.contentDOM;
    expect(dom.querySelectorAll(".cm-kv-table-wrap")).toHaveLength(1);
    expect(dom.querySelector(".cm-kv-table td")?.textContent).toBe("1");
    expect(dom.querySelectorAll(".cm-kv-math-block")).toHaveLength(1);
    expect(dom.querySelectorAll(".cm-kv-diagram")).toHaveLength(1);
  });

  it("shows a block's source while the cursor is in it, but keeps a table as a table", () => {
    const editor = mountEditor({ doc: "| a |\n| - |\n\n$$\nx\n$$" });
    focusAt(editor, editor.view.state.doc.length - 1);
    expect(editor.view.contentDOM.querySelectorAll(".cm-kv-math-block")).toHaveLength(0);
    focusAt(editor, 2);
    expect(editor.view.contentDOM.querySelectorAll(".cm-kv-table-wrap")).toHaveLength(1);
  });

  it("keeps a table the cursor typed into as source until the cursor leaves it", () => {
    const editor = mountEditor({ doc: "| a |\n\nend" });
    const { view } = editor;
    const drawn = () => view.contentDOM.querySelectorAll(".cm-kv-table-wrap").length === 1;
    const steps: [string, () => void, boolean][] = [
      ["the delimiter typed makes it a table", () => view.dispatch({ changes: { from: 5, insert: "\n| - |" }, selection: { anchor: 11 }, effects: setFocused.of(true), userEvent: "input.type" }), false],
      ["moving inside it", () => view.dispatch({ selection: { anchor: 2 } }), false],
      ["leaving it", () => view.dispatch({ selection: { anchor: view.state.doc.length } }), true],
      ["moving back into the drawn table", () => view.dispatch({ selection: { anchor: 2 } }), true],
      ["typing in its source", () => view.dispatch({ changes: { from: 3, insert: "b" }, selection: { anchor: 4 }, userEvent: "input.type" }), false],
      ["a table command's rewrite", () => view.dispatch({ changes: { from: 0, to: 12, insert: "| ab  |\n| --- |" }, selection: { anchor: 2 }, userEvent: "input.table" }), true],
      ["the editor losing the focus", () => view.dispatch({ effects: setFocused.of(false) }), true],
    ];
    const seen = steps.map(([name, step]) => (step(), [name, drawn()]));
    expect(seen).toEqual(steps.map(([name, , want]) => [name, want]));
    expect(view.state.doc.toString()).toBe("| ab  |\n| --- |\n\nend");
  });

  it("makes a drawn table's cells editable only while the note is", () => {
    const editor = mountEditor({ doc: "| a |\n| - |\n| 1 |" });
    const editable = () => Array.from(editor.view.contentDOM.querySelectorAll("th, td"), (c) => c.hasAttribute("contenteditable"));
    expect(editable()).toEqual([true, true]);
    editor.setReadOnly(true);
    expect(editable()).toEqual([false, false]);
    editor.setReadOnly(false);
    expect(editable()).toEqual([true, true]);
  });

  it("draws the cells of a table as text, never as markup", () => {
    const editor = mountEditor({ doc: "| <img src=x onerror=alert(1)> |\n| - |" });
    const cell = editor.view.contentDOM.querySelector("th")!;
    expect(cell.textContent).toBe("<img src=x onerror=alert(1)>");
    expect(cell.querySelector("img")).toBeNull();
  });
});

describe("block preview after edits", () => {
  // The parser works to a time budget; a clock that stands still lets it finish every parse, so
  // that the note and a freshly opened one hold the same tree.
  let clock = 0;
  let tick = 0;
  beforeEach(() => {
    clock = 0;
    tick = 0;
    vi.spyOn(Date, "now").mockImplementation(() => (clock += tick));
  });
  afterEach(() => vi.restoreAllMocks());

  const blocks = (state: EditorState) => {
    const out: string[] = [];
    state.field(blockPreview).between(0, state.doc.length, (from, to, deco) => void out.push(`${from}-${to} ${JSON.stringify(deco.spec.widget)}`));
    return out;
  };
  const inline = (view: EditorView) => {
    const out: string[] = [];
    view.plugin(inlinePreview)!.decorations.between(0, view.state.doc.length, (from, to, deco) => {
      const { widget, ...spec } = deco.spec as { widget?: object };
      out.push(`${from}-${to} ${widget?.constructor.name ?? ""}${JSON.stringify(widget ?? spec)}`);
    });
    return out;
  };
  /** What the note draws: its blocks, and the inline preview of what shows. */
  const drawn = (editor: KorvelEditor) => [...blocks(editor.view.state), ...inline(editor.view)];
  /**
   * What the note would draw with everything decided afresh: the blocks of a note opened in the
   * same state, and the inline preview made again whole for the same visible part.
   */
  const afresh = (editor: KorvelEditor) => {
    const { view } = editor;
    const focused = view.state.field(focusField);
    const extensions = [focusField.init(() => focused), korvelExtensions({ t })];
    const opened = EditorState.create({ doc: view.state.doc, selection: view.state.selection, extensions });
    const visible = view.visibleRanges;
    // A new configuration leaves nothing to keep.
    view.dispatch({ selection: view.state.selection, effects: StateEffect.appendConfig.of([]) });
    expect(view.visibleRanges).toEqual(visible);
    return [...blocks(opened), ...inline(view)];
  };
  const filler = Array.from({ length: 40 }, (_, i) => `Paragraph ${i} with [[a link]].\n\n- item ${i}\n\n`).join("");
  const note = [
    "Intro line",
    "",
    "  # Indented heading",
    "  > [!tip] indented callout",
    "",
    "| a | b |",
    "| - | - |",
    "| 1 | 2 |",
    "| 3 | 4 |",
    "",
    filler + "$$",
    "x^2",
    "$$",
    "",
    "```mermaid",
    "graph TD",
    "```",
    "",
    "- | c |",
    "  | - |",
    "",
    "> quoted",
    "",
    "| x |",
    "- tail",
    "",
    "last",
  ].join("\n");
  const at = (text: string, nth = 0) => {
    let pos = -1;
    for (let i = 0; i <= nth; i++) pos = note.indexOf(text, pos + 1);
    return pos;
  };
  type Edit = { from: number; to?: number; insert?: string }[];
  it.each<[string, Edit]>([
    ["a blank line removed joins a paragraph and a table", [{ from: at("Intro line") + 10, to: at("| a |") }]],
    ["a blank line typed splits a table", [{ from: at("| 1 |"), insert: "\n" }]],
    ["the first row of a table edited", [{ from: at("| a |") + 2, insert: "zz" }]],
    ["the last row of a table edited", [{ from: at("| 3 |") + 2, insert: "zz" }]],
    ["the last row of a table removed", [{ from: at("| 1 | 2 |") + 9, to: at("| 3 | 4 |") + 9 }]],
    ["a delimiter line typed under a paragraph makes a table", [{ from: at("last") + 4, insert: "\n| - |" }]],
    ["an opened fence swallows the blocks after it", [{ from: at("Paragraph 39"), insert: "```\n" }]],
    ["a diagram's code edited", [{ from: at("graph TD") + 8, insert: "; A-->B" }]],
    ["a diagram's closing fence removed", [{ from: at("```", 1), to: at("```", 1) + 3 }]],
    ["display math's closing mark removed", [{ from: at("$$", 1), to: at("$$", 1) + 2 }]],
    ["a list under a piped line rewritten as its delimiter line", [{ from: at("- tail"), to: at("- tail") + 6, insert: "| - |" }]],
    ["an indented heading's text edited", [{ from: at("Indented heading") + 3, insert: "**b**" }]],
    ["an indented callout's marker edited", [{ from: at("[!tip]") + 2, insert: "x" }]],
    ["a quote mark typed before a paragraph", [{ from: at("Paragraph 1 "), insert: "> " }]],
    ["the line between a heading and a callout removed", [{ from: at("  > [!tip]") - 1, to: at("  > [!tip]") }]],
    ["a blank line typed between a heading and a callout", [{ from: at("  > [!tip]"), insert: "\n" }]],
    ["a setext underline typed under the intro", [{ from: at("Intro line") + 10, insert: "\n---" }]],
    ["a list item's blank line removed before the list's table", [{ from: at("- item 39") + 9, to: at("$$") }]],
    ["two edits far apart at once", [{ from: at("| a |") + 2, insert: "q" }, { from: at("graph TD"), insert: "%% c\n" }]],
    ["everything deleted", [{ from: 0, to: note.length }]],
    ["a table appended at the end", [{ from: note.length, insert: "\n\n| e |\n| - |\n| 5 |" }]],
    ["a table's start moved into a quote", [{ from: at("| a |"), insert: "> " }]],
  ])("%s draws what a fresh note would", (_name, edit) => {
    for (const focused of [false, true]) {
      const editor = mountEditor({ doc: note });
      const changes = editor.view.state.changes(edit);
      editor.view.dispatch({ effects: setFocused.of(focused) });
      editor.view.dispatch({ changes, selection: { anchor: changes.mapPos(edit[0]!.from, 1) }, userEvent: "input.type" });
      expect(drawn(editor)).toEqual(afresh(editor));
      // And back: the parser reuses the blocks around the edit.
      editor.view.dispatch({ changes: changes.invert(EditorState.create({ doc: note }).doc), userEvent: "input.type" });
      expect(editor.getDoc()).toBe(note);
      expect(drawn(editor)).toEqual(afresh(editor));
      closeEditors();
    }
  });

  it("draws the blocks the parser reaches as it works through a long note in slices", async () => {
    const long = Array.from({ length: 30 }, () => note).join("\n\n");
    // Every look at the clock finds the budget spent: the parser stops after each step.
    tick = 1000;
    const editor = mountEditor({ doc: "" });
    editor.view.dispatch({ changes: { from: 0, insert: long } });
    const partial = syntaxTree(editor.view.state).length;
    editor.view.dispatch({ changes: { from: 3, insert: "typed" }, userEvent: "input.type" });
    editor.view.dispatch({ changes: { from: long.length - 2, insert: "typed" }, userEvent: "input.type" });
    tick = 0;
    await vi.waitFor(() => expect(syntaxTree(editor.view.state).length).toBe(editor.view.state.doc.length), { timeout: 20_000 });
    expect(partial).toBeLessThan(long.length);
    // Each copy of the note: its table, its display math and its diagram; the list's table stays text.
    const drawn = blocks(editor.view.state).map((block) => block.slice(block.indexOf(" ") + 1));
    const copy = blocks(EditorState.create({ doc: note, extensions: korvelExtensions({ t }) })).map((block) => block.slice(block.indexOf(" ") + 1));
    expect(copy).toHaveLength(3);
    expect(drawn).toEqual(Array.from({ length: 30 }, () => copy).flat());
  });

  it("shows and hides blocks as the cursor moves in and out of them", () => {
    const editor = mountEditor({ doc: note });
    editor.view.dispatch({ effects: setFocused.of(true) });
    const stops = [at("x^2"), at("Paragraph 3"), at("graph TD") + 3, at("```mermaid"), note.length, at("$$"), 0];
    const seen = stops.map((pos) => (editor.view.dispatch({ selection: { anchor: pos } }), drawn(editor)));
    expect(seen).toEqual(stops.map((pos) => (editor.view.dispatch({ selection: { anchor: pos } }), afresh(editor))));
    // Two cursors, one in the math and one in the diagram.
    editor.view.dispatch({ selection: EditorSelection.create([EditorSelection.cursor(at("x^2")), EditorSelection.cursor(at("graph"))]) });
    expect(drawn(editor)).toEqual(afresh(editor));
  });
});
