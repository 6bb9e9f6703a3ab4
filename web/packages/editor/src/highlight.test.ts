import { beforeAll, describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { ensureSyntaxTree } from "@codemirror/language";
import { languages } from "@codemirror/language-data";
import type { Tree } from "@lezer/common";
import { highlightTree } from "@lezer/highlight";
import { korvelMarkdownLanguage } from "./dialect";
import { korvelHighlight } from "./theme";
import { narrowTree } from "./highlight";
import { longNote } from "./test-support/longNote";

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
