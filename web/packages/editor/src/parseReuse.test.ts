import { beforeAll, describe, expect, it } from "vitest";
import { EditorState, type ChangeSpec } from "@codemirror/state";
import { languages } from "@codemirror/language-data";
import { TreeFragment } from "@lezer/common";
import { korvelMarkdownLanguage } from "./dialect";
import { doublingPieces } from "./parseReuse";
import { longNote } from "./test-support/longNote";
import { fullTree, nodesOf } from "./test-support/trees";

const language = korvelMarkdownLanguage();

/** Where a text first occurs at or after a share of the note. */
const near = (doc: string, share: number, text: string) => doc.indexOf(text, Math.floor(doc.length * share));

describe("reparsing a long note", () => {
  beforeAll(async () => {
    // Loaded before, so fenced code is parsed at once, as in a note that has been open a while.
    await languages.find((entry) => entry.name === "JavaScript")!.load();
  });

  // Each edit applies to the note as the edits before it left it. After every one, the tree built
  // from the old tree's pieces must be the very tree a fresh parse of the text gives.
  const edits: [string, (doc: string) => ChangeSpec][] = [
    ["a letter typed in a paragraph in the middle", (doc) => ({ from: near(doc, 0.5, "More of it"), insert: "a" })],
    ["a paragraph split in two", (doc) => ({ from: near(doc, 0.5, "More of it"), insert: "\n\n" })],
    ["a letter typed at each cut", (doc) => [4096, 8192, 16384, 32768].map((at) => ({ from: doc.indexOf("\n", at), insert: "b" }))],
    ["a fence opened that runs to the next one", (doc) => ({ from: near(doc, 0.3, "## Part"), insert: "```\n" })],
    ["a fence line removed", (doc) => ({ from: near(doc, 0.6, "```js"), to: near(doc, 0.6, "```js") + 6 })],
    ["a paragraph line that continues a table", (doc) => ({ from: near(doc, 0.4, "| --- |") + 24, insert: "| c | d |\n" })],
    ["a list item turned into a paragraph", (doc) => ({ from: near(doc, 0.7, "- item one"), to: near(doc, 0.7, "- item one") + 2 })],
    ["front matter closed no more", () => ({ from: 20, to: 24 })],
    ["front matter back", () => ({ from: 20, insert: "---\n" })],
    ["many blocks deleted", (doc) => ({ from: near(doc, 0.2, "## Part"), to: near(doc, 0.6, "## Part") })],
    ["text added at the end", (doc) => ({ from: doc.length, insert: "\n\nThe end." })],
    ["a heading typed at the start", () => ({ from: 0, insert: "# Top\n\n" })],
  ];

  it("cuts a long stretch of old tree just before block starts, each piece's block starting twice as far in", () => {
    const state = EditorState.create({ doc: longNote(1200), extensions: language });
    const tree = fullTree(state);
    const blockStarts = new Set<number>();
    for (let block = tree.topNode.firstChild; block; block = block.nextSibling) blockStarts.add(block.from);
    const pieces = doublingPieces([new TreeFragment(0, 40000, tree, 0, false, false), new TreeFragment(40010, tree.length, tree, 0)]);
    const cuts = pieces.slice(1, -1).map((piece) => piece.from);
    expect(cuts.length).toBeGreaterThan(3);
    for (const [i, cut] of cuts.entries()) {
      expect(blockStarts.has(cut + 1)).toBe(true);
      if (i > 0) expect(cut + 1).toBeGreaterThanOrEqual(2 * (cuts[i - 1]! + 1));
    }
    // Together the pieces cover what the fragments covered, and only that.
    expect(pieces.map((piece) => [piece.from, piece.to])).toEqual([
      [0, cuts[0]], ...cuts.slice(1).map((cut, i) => [cuts[i], cut]), [cuts[cuts.length - 1], 40000], [40010, tree.length],
    ]);
  });

  it("takes every block before the edited one from the old tree, none parsed again", () => {
    const state = EditorState.create({ doc: longNote(1200), extensions: language });
    const old = fullTree(state);
    const at = near(state.doc.toString(), 0.5, "More of it");
    const tree = fullTree(state.update({ changes: { from: at, insert: "a" } }).state);
    // The parser looks again at the block just before the edited one, which the edit may join.
    const looked = tree.topNode.childBefore(at)!.prevSibling!.from;
    const parsedAgain: string[] = [];
    for (let block = old.topNode.firstChild; block && block.to < looked; block = block.nextSibling) {
      if (tree.topNode.childAfter(block.from)?.tree !== block.tree) parsedAgain.push(`${block.name} ${block.from}`);
    }
    expect(parsedAgain).toEqual([]);
  });

  it("gives the tree a fresh parse gives, edit after edit", () => {
    let state = EditorState.create({ doc: longNote(1200), extensions: language });
    fullTree(state);
    for (const [name, edit] of edits) {
      state = state.update({ changes: edit(state.doc.toString()) }).state;
      const fresh = EditorState.create({ doc: state.doc, extensions: language });
      expect(nodesOf(fullTree(state)), name).toEqual(nodesOf(fullTree(fresh)));
    }
  });
});
