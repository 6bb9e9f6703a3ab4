import { describe, expect, it } from "vitest";
import { EditorState } from "@codemirror/state";
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import { korvelMarkdownLanguage } from "./dialect";
import { holdParseAtTree, parseContextOf } from "./parseAhead";
import { longNote } from "./test-support/longNote";
import { fullTree, nodesOf } from "./test-support/trees";

const language = korvelMarkdownLanguage();

/**
 * What the editor does after a jump into the middle of a long note: each key a transaction while
 * the parse's viewport is held at the tree's end, and between keys a short slice of parsing.
 */
function typeWhileCatchingUp(state: EditorState, keys: number, slice: (state: EditorState) => void) {
  const middle = state.doc.lineAt(state.doc.length >> 1).to;
  const lengths: number[] = [];
  for (let i = 0; i < keys; i++) {
    // As the component's parse worker does after each update, then the hold.
    parseContextOf(state)!.viewport = { from: middle, to: middle + 3000 };
    holdParseAtTree(state, middle);
    state = state.update({ changes: { from: middle + i, insert: i % 7 === 3 ? "\n```\n" : "a" } }).state;
    lengths.push(syntaxTree(state).length);
    slice(state);
  }
  return { state, lengths, middle };
}

describe("parsing a long note ahead of keys", () => {
  const note = longNote(6000);

  it("lets a key far past the tree take only the old tree, however far the parse got between keys", () => {
    const start = EditorState.create({ doc: note, extensions: language });
    const { lengths, middle } = typeWhileCatchingUp(start, 5, () => undefined);
    // Without slices between them, keys add next to nothing to the tree: none parsed toward the view.
    expect(Math.max(...lengths)).toBeLessThan(syntaxTree(start).length + 1000);
    expect(middle).toBeGreaterThan(100_000);
  });

  // Slices of every size, from a few nodes to all the rest, and keys that open and close fences in
  // the middle: when the parse is done, the tree is the one a fresh parse of the text gives.
  it.each([
    ["no slices", () => undefined],
    ["short slices", (state: EditorState) => void ensureSyntaxTree(state, state.doc.length, 0)],
    ["slices to the middle", (state: EditorState) => void ensureSyntaxTree(state, state.doc.length >> 1, 1e9)],
    ["the whole note at once", (state: EditorState) => void ensureSyntaxTree(state, state.doc.length, 1e9)],
  ])("gives the tree of a fresh parse after keys typed while catching up: %s", (_name, slice) => {
    const { state } = typeWhileCatchingUp(EditorState.create({ doc: note, extensions: language }), 12, slice);
    const fresh = EditorState.create({ doc: state.doc, extensions: language });
    expect(nodesOf(fullTree(state))).toEqual(nodesOf(fullTree(fresh)));
  });
});
