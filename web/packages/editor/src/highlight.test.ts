import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { EditorState, StateEffect } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";
import { ensureSyntaxTree, forceParsing, syntaxTree } from "@codemirror/language";
import { languages } from "@codemirror/language-data";
import type { Tree } from "@lezer/common";
import { highlightTree } from "@lezer/highlight";
import { korvelMarkdownLanguage } from "./dialect";
import { korvelHighlight } from "./theme";
import { narrowTree } from "./highlight";
import { longNote } from "./test-support/longNote";
import { closeEditors, mountEditor } from "./test-support/editor";

const language = korvelMarkdownLanguage();
const fullTree = (state: EditorState) => ensureSyntaxTree(state, state.doc.length, 1e9)!;

/** The classes highlighting puts on `from`..`to`, span by span. */
function spans(tree: Tree, from: number, to: number): string[] {
  const out: string[] = [];
  highlightTree(tree, korvelHighlight, (start, end, classes) => void out.push(`${start}-${end} ${classes}`), from, to);
  return out;
}

describe("colouring a narrowed tree", () => {
  beforeAll(async () => {
    // Fenced code is coloured by its own language's tree, mounted in the note's.
    await languages.find((entry) => entry.name === "JavaScript")!.load();
  });

  /** The ranges to colour: the whole note, its ends, and stretches cut at and around block edges. */
  function ranges(tree: Tree): [string, number, number][] {
    const length = tree.length;
    const edges: number[] = [];
    for (let block = tree.topNode.firstChild; block; block = block.nextSibling) edges.push(block.from, block.to);
    const out: [string, number, number][] = [
      ["the whole note", 0, length],
      ["nothing at the start", 0, 0],
      ["nothing at the end", length, length],
      ["the last character", length - 1, length],
    ];
    for (const share of [0.1, 0.37, 0.5, 0.81, 0.99]) {
      const edge = edges[Math.floor(edges.length * share)]!;
      out.push(
        [`from a block edge at ${share}`, edge, Math.min(length, edge + 3000)],
        [`to a block edge at ${share}`, Math.max(0, edge - 3000), edge],
        [`across a block edge at ${share}`, edge - 1, edge + 1],
        [`inside a block after an edge at ${share}`, edge + 2, edge + 5],
        [`a screenful in the middle of blocks at ${share}`, edge + 7, Math.min(length, edge + 2513)],
      );
    }
    return out;
  }

  function expectSameColours(tree: Tree, when: string) {
    for (const [name, from, to] of ranges(tree)) {
      expect(spans(narrowTree(tree, from, to), from, to), `${when}: ${name}`).toEqual(spans(tree, from, to));
    }
  }

  it("colours each range of a freshly parsed long note as the whole tree does", () => {
    const state = EditorState.create({ doc: longNote(1500), extensions: language });
    const tree = fullTree(state);
    // The note's blocks are grouped in balancing nodes, which is what narrowing opens.
    expect(tree.children.length).toBeLessThan(100);
    expectSameColours(tree, "fresh");
  });

  it("colours alike after edits, when the tree is stitched from pieces of older trees", () => {
    let state = EditorState.create({ doc: longNote(1500), extensions: language });
    fullTree(state);
    const middle = () => state.doc.toString().indexOf("More of it", state.doc.length >> 1);
    const edits = [
      () => ({ from: middle(), insert: "a" }),
      () => ({ from: middle(), insert: "\n\n# New heading\n\n" }),
      () => ({ from: state.doc.toString().indexOf("```js", state.doc.length >> 2), insert: "```\n" }),
      () => ({ from: 0, insert: "Typed at the top\n" }),
      () => ({ from: state.doc.length, insert: "\n\nAt the end with **bold**" }),
    ];
    for (const [i, edit] of edits.entries()) {
      state = state.update({ changes: edit() }).state;
      expectSameColours(fullTree(state), `after edit ${i + 1}`);
    }
  });

  it("keeps a short note whole", () => {
    const tree = fullTree(EditorState.create({ doc: "# Title\n\nSome *text*", extensions: language }));
    expect(spans(narrowTree(tree, 3, 14), 3, 14)).toEqual(spans(tree, 3, 14));
  });
});

describe("colouring after a key", () => {
  // The parser works to a time budget; a clock that stands still lets it finish every parse.
  beforeEach(() => {
    vi.spyOn(Date, "now").mockImplementation(() => 0);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    closeEditors();
  });

  // The blocks in view first (the test document lays out only the first dozen lines), the rest of a
  // long note after them.
  const note = [
    "# Title *one*",
    "Some *text* and **bold**",
    "",
    "```js",
    "const x = 'a';",
    "```",
    "| a | b |",
    "| - | - |",
    "| 1 | *2* |",
    "",
    "> quote ==mark==",
    "- item `code`",
    "",
    longNote(40),
  ].join("\n");
  const at = (text: string, nth = 0) => {
    let pos = -1;
    for (let i = 0; i <= nth; i++) pos = note.indexOf(text, pos + 1);
    return pos;
  };
  /** What shows: the lines in view with the marks they are drawn with. */
  const shown = (view: EditorView) => view.contentDOM.innerHTML;

  // Each edit is made as typing makes it, then the view is reconfigured, which colours everything
  // again: what shows must not change.
  it.each<[string, { from: number; to?: number; insert?: string }[]]>([
    ["a letter typed in a paragraph", [{ from: at("Some") + 2, insert: "a" }]],
    ["a letter typed inside emphasis", [{ from: at("*text*") + 2, insert: "b" }]],
    ["an emphasis mark removed", [{ from: at("*text*"), to: at("*text*") + 1 }]],
    ["a paragraph split in two", [{ from: at(" and **bold"), insert: "\n\n" }]],
    ["a heading mark typed before a paragraph", [{ from: at("Some"), insert: "## " }]],
    ["a setext underline typed under a paragraph", [{ from: at("**bold**") + 8, insert: "\n---" }]],
    ["a fence opened that swallows the blocks after it", [{ from: at("Some"), insert: "```\n" }]],
    ["a fence's closing line removed", [{ from: at("```\n|"), to: at("```\n|") + 4 }]],
    ["code typed in a fenced block", [{ from: at("const x") + 6, insert: "let y = 'q'; " }]],
    ["a table row typed", [{ from: at("| 1 |"), insert: "| c | *d* |\n" }]],
    ["a blank line typed in a table", [{ from: at("| 1 |"), insert: "\n" }]],
    ["a quote joined to the list", [{ from: at("- item"), insert: "> " }]],
    ["a heading's line joined to the next", [{ from: at("Some") - 1, to: at("Some") }]],
    ["two edits far apart", [{ from: at("*text*"), to: at("*text*") + 1 }, { from: at("## Part", 4), insert: "x" }]],
    ["two edits in view", [{ from: at("*one*"), insert: "`" }, { from: at("- item"), to: at("- item") + 2 }]],
    ["an edit below the lines in view", [{ from: at("## Part", 3), insert: "**" }]],
    ["everything deleted", [{ from: 0, to: note.length }]],
  ])("%s shows as a fresh colouring would", (_name, edit) => {
    for (const livePreview of [false, true]) {
      const editor = mountEditor({ doc: note, livePreview });
      const { view } = editor;
      const changes = view.state.changes(edit);
      view.dispatch({ changes, selection: { anchor: changes.mapPos(edit[0]!.from, 1) }, userEvent: "input.type" });
      const typed = shown(view);
      view.dispatch({ effects: StateEffect.appendConfig.of([]) });
      expect(typed, `live preview ${livePreview ? "on" : "off"}`).toBe(shown(view));
      closeEditors();
    }
  });

  it("colours as afresh while the parser has not reached the end of a long note", () => {
    // The clock runs fast while the note opens, so the parser stops at once; then it stands still
    // while the parser goes a little past the lines in view, as it does when typing starts early.
    let clock = 0, step = 1000;
    vi.spyOn(Date, "now").mockImplementation(() => (clock += step));
    const editor = mountEditor({ doc: note + "\n\n" + longNote(4000) });
    const { view } = editor;
    step = 0;
    forceParsing(view, view.viewport.to + 2000, 1e9);
    expect(syntaxTree(view.state).length).toBeGreaterThan(view.viewport.to);
    expect(syntaxTree(view.state).length).toBeLessThan(view.state.doc.length);
    for (const insert of ["a", "*", "b", "*", "\n\n# c"]) {
      view.dispatch({ changes: { from: at("Some") + 2, insert }, userEvent: "input.type" });
      const typed = shown(view);
      view.dispatch({ effects: StateEffect.appendConfig.of([]) });
      expect(typed, JSON.stringify(insert)).toBe(shown(view));
    }
  });
});
