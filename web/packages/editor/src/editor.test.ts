import { afterEach, describe, expect, it, vi } from "vitest";
import { undo } from "@codemirror/commands";
import { EditorView, runScopeHandlers } from "@codemirror/view";
import { EditorState, Text } from "@codemirror/state";
import { createCompartments, korvelExtensions } from "./editor";
import { lineSeparatorFor, minimalChange, wholeText } from "./text";
import { editorHost } from "./host";
import { closeEditors, mountEditor, t } from "./test-support/editor";

vi.mock("@replit/codemirror-vim", async () => {
  const { EditorView } = await import("@codemirror/view");
  await new Promise((ok) => setTimeout(ok, 5));
  return { vim: () => EditorView.editorAttributes.of({ "data-vim": "on" }) };
});

afterEach(closeEditors);

describe("lineSeparatorFor", () => {
  it.each([
    ["", "\n"],
    ["one line", "\n"],
    ["a\nb", "\n"],
    ["a\r\nb\r\n", "\r\n"],
    ["a\rb\r", "\r"],
    ["a\r\nb\nc", "\n"],
    ["a\rb\nc", "\n"],
    ["a\r\nb\rc", "\n"],
  ])("%j", (text, separator) => {
    expect(lineSeparatorFor(text)).toBe(separator);
  });
});

describe("minimalChange", () => {
  it.each([
    ["same", "same", null],
    ["abc", "abXc", { from: 2, to: 2, insert: "X" }],
    ["a\nb\nc", "a\nb\nd", { from: 4, to: 5, insert: "d" }],
    ["aaa", "aa", { from: 2, to: 3, insert: "" }],
    // The common prefix ends inside the surrogate pair of an emoji: the change takes the pair whole.
    ["x😀y", "x😃y", { from: 1, to: 3, insert: "😃" }],
    // A change next to "\r\n" never splits it.
    ["a\r\nb", "a\rb", { from: 1, to: 3, insert: "\r" }],
    ["a\r\n", "a\r\r\n", { from: 1, to: 3, insert: "\r\r\n" }],
  ])("%j to %j", (before, after, change) => {
    const result = minimalChange(before, after);
    expect(result).toEqual(change);
    if (result) expect(before.slice(0, result.from) + result.insert + before.slice(result.to)).toBe(after);
  });
});

describe("wholeText", () => {
  /** A seeded stream of numbers below `n`, so a failing sequence of edits can be run again. */
  function numbers(seed: number) {
    let s = seed;
    return (n: number) => {
      s = (Math.imul(s, 1103515245) + 12345) >>> 0;
      return (s >>> 8) % n;
    };
  }
  const lines = (count: number, from = 0) => Array.from({ length: count }, (_, i) => `line ${i + from} ${"x".repeat(i % 50)}`);

  // Each document is edited again and again; after every edit, and for every earlier version kept,
  // the text joined from shared parts must be the text joined line by line.
  it.each([
    ["an empty note", [""], "\n"],
    ["one line", ["just one"], "\n"],
    ["a long note", lines(5000), "\n"],
    ["a long note with \\r\\n endings", lines(3000), "\r\n"],
    ["a long note with \\r endings", lines(3000), "\r"],
  ])("gives the line-by-line text of %s, edit after edit", (_name, start, separator) => {
    const next = numbers(start.length + separator.length);
    const versions: Text[] = [Text.of(start)];
    for (let step = 0; step < 300; step++) {
      const doc = versions[versions.length - 1]!;
      const from = next(doc.length + 1), to = Math.min(doc.length, from + [0, 1, 40, 5000][next(4)]!);
      const insert = [[""], ["a"], ["", ""], lines(1 + next(80), step), ["tail", ""]][next(5)]!;
      // Now and then everything goes, or a whole new text comes in.
      const edited = step % 97 === 96 ? Text.of(lines(next(3000))) : doc.replace(step % 61 === 60 ? 0 : from, step % 61 === 60 ? doc.length : to, Text.of(insert));
      versions.push(edited);
      expect(wholeText(edited, separator), `step ${step}`).toBe(edited.sliceString(0, edited.length, separator));
    }
    for (const [i, doc] of versions.entries()) expect(wholeText(doc, separator), `version ${i}`).toBe(doc.sliceString(0, doc.length, separator));
    // The same document joined with another separator is its own text.
    const last = versions[versions.length - 1]!;
    expect(wholeText(last, "\u2028")).toBe(last.sliceString(0, last.length, "\u2028"));
  });
});

describe("createEditor", () => {
  it("writes a \\r\\n note back with \\r\\n endings", () => {
    const changes: string[] = [];
    const editor = mountEditor({ doc: "one\r\ntwo", onChange: (text) => changes.push(text) });
    expect(editor.view.state.doc.lines).toBe(2);
    editor.view.dispatch({ changes: { from: 3, insert: "\r\nnew" } });
    expect(editor.getDoc()).toBe("one\r\nnew\r\ntwo");
    expect(changes).toEqual(["one\r\nnew\r\ntwo"]);
  });

  it("keeps every \\r of a note with mixed endings", () => {
    const editor = mountEditor({ doc: "a\r\nb\nc\rd" });
    expect(editor.view.state.doc.line(1).text).toBe("a\r");
    editor.view.dispatch({ changes: { from: editor.view.state.doc.length, insert: "!" } });
    expect(editor.getDoc()).toBe("a\r\nb\nc\rd!");
  });

  it("setDoc changes only the changed span, outside this person's history", () => {
    const changes: string[] = [];
    const editor = mountEditor({ doc: "first\nsecond\nlast", onChange: (text) => changes.push(text) });
    const { view } = editor;
    view.dispatch({ changes: { from: 0, insert: "my " }, selection: { anchor: 3 }, userEvent: "input.type" });
    editor.setDoc("my first\nsecond\nLAST line");
    expect(view.state.selection.main.head).toBe(3);
    expect(changes.at(-1)).toBe("my first\nsecond\nLAST line");
    expect(undo(view)).toBe(true);
    expect(editor.getDoc()).toBe("first\nsecond\nLAST line");
    editor.setDoc("first\nsecond\nLAST line");
    expect(changes).toHaveLength(3);
  });

  it("setDoc in a \\r\\n note compares by lines", () => {
    const editor = mountEditor({ doc: "a\r\nb" });
    const before = editor.view.state;
    editor.setDoc("a\r\nbc");
    expect(editor.getDoc()).toBe("a\r\nbc");
    expect(editor.view.state.field).toBe(before.field);
    expect(editor.view.state.facet(EditorState.lineSeparator)).toBe("\r\n");
  });

  it("setDoc with another kind of line ending builds a new state and keeps the modes", () => {
    const editor = mountEditor({ doc: "a\r\nb", readOnly: false });
    editor.setReadOnly(true);
    editor.view.dispatch({ changes: { from: 0, insert: "x" } });
    editor.setDoc("a\nb");
    expect(editor.getDoc()).toBe("a\nb");
    expect(editor.view.state.facet(EditorState.lineSeparator)).toBe("\n");
    expect(editor.view.state.readOnly).toBe(true);
    expect(undo(editor.view)).toBe(false);
  });

  it("copies only the host callbacks that were given; later providers win", () => {
    const openLink = vi.fn();
    const state = EditorState.create({
      extensions: [
        korvelExtensions({ t, openLink, onChange: () => undefined }, createCompartments()),
        editorHost.of({ openTag: () => undefined }),
      ],
    });
    expect(Object.keys(state.facet(editorHost)).sort()).toEqual(["openLink", "openTag"]);
    const replaced = EditorState.create({
      extensions: [editorHost.of({ openLink }), editorHost.of({ openLink: () => "later" as never })],
    });
    expect(replaced.facet(editorHost).openLink).not.toBe(openLink);
  });

  it("read-only turns off editing and the content's editability together", () => {
    const editor = mountEditor({ doc: "text", readOnly: true });
    expect(editor.view.state.readOnly).toBe(true);
    expect(editor.view.contentDOM.getAttribute("contenteditable")).toBe("false");
    editor.setReadOnly(false);
    expect(editor.view.state.readOnly).toBe(false);
    expect(editor.view.contentDOM.getAttribute("contenteditable")).toBe("true");
  });

  it("a shared text takes the place of the undo history until it is unbound", () => {
    const editor = mountEditor({ doc: "text" });
    const { view } = editor;
    view.dispatch({ changes: { from: 0, insert: "a" }, userEvent: "input.type" });
    editor.setCollab(EditorView.editorAttributes.of({ "data-collab": "on" }));
    expect(view.dom.dataset.collab).toBe("on");
    expect(undo(view)).toBe(false);
    editor.setCollab(null);
    expect(view.dom.dataset.collab).toBeUndefined();
    view.dispatch({ changes: { from: 0, insert: "b" }, userEvent: "input.type" });
    expect(undo(view)).toBe(true);
    expect(editor.getDoc()).toBe("atext");
  });

  it("vim mode loads on demand and the last call wins", async () => {
    const editor = mountEditor({ doc: "" });
    const on = editor.setVim(true);
    const off = editor.setVim(false);
    await Promise.all([on, off]);
    expect(editor.view.dom.dataset.vim).toBeUndefined();
    await editor.setVim(true);
    expect(editor.view.dom.dataset.vim).toBe("on");
  });

  it("shows a placeholder and labels the content for spelling", () => {
    const editor = mountEditor({ doc: "", placeholder: "Start writing…" });
    expect(editor.view.dom.querySelector(".cm-placeholder")?.textContent).toBe("Start writing…");
    expect(editor.view.contentDOM.getAttribute("spellcheck")).toBe("true");
    expect(editor.view.contentDOM.getAttribute("autocapitalize")).toBe("sentences");
  });
});

describe("key map", () => {
  const press = (editor: ReturnType<typeof mountEditor>, key: string, init: KeyboardEventInit = {}) =>
    runScopeHandlers(editor.view, new KeyboardEvent("keydown", { key, ...init }), "editor");

  it("Tab moves between table cells and indents elsewhere", () => {
    const table = mountEditor({ doc: "| a | b |\n|---|---|", livePreview: false });
    table.view.dispatch({ selection: { anchor: 3 } });
    expect(press(table, "Tab")).toBe(true);
    expect(table.getDoc()).toBe("| a   | b   |\n| --- | --- |");
    const text = mountEditor({ doc: "text" });
    expect(press(text, "Tab")).toBe(true);
    expect(text.getDoc()).toMatch(/^\s+text$/);
  });

  it("Mod-i is italic and Mod-Enter toggles a task", () => {
    const editor = mountEditor({ doc: "word" });
    editor.view.dispatch({ selection: { anchor: 0, head: 4 } });
    press(editor, "i", { ctrlKey: true });
    expect(editor.getDoc()).toBe("*word*");
    press(editor, "Enter", { ctrlKey: true });
    expect(editor.getDoc()).toBe("- [ ] *word*");
  });

  it("Enter continues a list", () => {
    const editor = mountEditor({ doc: "- item" });
    editor.view.dispatch({ selection: { anchor: 6 } });
    press(editor, "Enter");
    expect(editor.getDoc()).toBe("- item\n- ");
  });
});
