// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  MERGE_MAX_EDITS,
  applyTextChange,
  bridgeText,
  conflictCopies,
  conflictOriginal,
  diffStats,
  lineDiff,
  matches,
  merge3,
  mergeLines,
  type EditableText,
} from "./merge";
import { readSharedVectors } from "./test-support/vectors";

// The companion's tests run the same table: every device must merge alike.
interface MergeVectors {
  merge: { name: string; base: string; local: string; remote: string; merged: string | null }[];
  matches: { a: string[]; b: string[]; pairs: number[] }[];
}
const vectors = readSharedVectors<MergeVectors>("internal/merge/testdata/merge_vectors.json");

describe("shared merge vectors", () => {
  it.each(vectors.merge)("$name", (c) => {
    expect(merge3(c.base, c.local, c.remote)).toBe(c.merged);
  });
  it("pairs the same lines", () => {
    for (const c of vectors.matches) expect(matches(c.a, c.b), JSON.stringify(c)).toEqual(c.pairs);
  });
});

const numbered = (from: number, to: number, prefix = "line ") =>
  Array.from({ length: to - from }, (_, i) => `${prefix}${from + i}\n`).join("");

describe("merge3 refusals", () => {
  it("refuses a side that is not well-formed, unless it is taken whole", () => {
    expect(merge3("a\nb\nc\n", "a\nB\nc\n\ud800", "a\nb\nC\n")).toBeNull();
    expect(merge3("a\nb\n\udc00", "A\nb\n\udc00", "a\nB\n\udc00")).toBeNull();
    expect(merge3("x\n", "x\n", "bad \ud800")).toBe("bad \ud800");
    // U+FFFD is an ordinary character.
    expect(merge3("a\n\ufffd\n", "A\n\ufffd\n", "a\n\ufffd\nz\n")).toBe("A\n\ufffd\nz\n");
  });

  it("merges up to the edit cap and refuses past it", () => {
    const n = MERGE_MAX_EDITS / 2 + 1;
    const base = numbered(0, n);
    const theirs = base + "appended\n";
    expect(merge3(base, numbered(0, n, "rewritten "), theirs)).toBeNull();
    const k = MERGE_MAX_EDITS / 2;
    const near = numbered(0, k, "rewritten ") + numbered(k, n);
    expect(merge3(base, near, theirs)).toBe(near + "appended\n");
  });

  it("merges a long text with scattered edits on both sides", () => {
    // 200,000 lines, 500 edits a side: a copy of the diagonals per round would need gigabytes.
    const n = 200_000;
    const base: string[] = [];
    const ours: string[] = [];
    const theirs: string[] = [];
    const want: string[] = [];
    for (let i = 0; i < n; i++) {
      base.push(`line ${i}\n`);
      ours.push(i % 400 === 0 ? `ours ${i}\n` : base[i]!);
      theirs.push(i % 400 === 200 ? `theirs ${i}\n` : base[i]!);
      want.push(i % 400 === 0 ? ours[i]! : theirs[i]!);
    }
    expect(merge3(base.join(""), ours.join(""), theirs.join(""))).toBe(want.join(""));
  });
});

describe("matches", () => {
  it("gives null past the cap and a full pairing within it", () => {
    expect(matches(["a", "b"], ["c", "d"], 3)).toBeNull();
    expect(matches(["a", "b"], ["c", "d"], 4)).toEqual([-1, -1]);
    expect(matches(["a", "b", "c"], ["a", "c"], 1)).toEqual([0, -1, 1]);
  });
});

describe("mergeLines", () => {
  it.each([
    ["", []],
    ["\n", ["\n"]],
    ["a", ["a"]],
    ["a\nb", ["a\n", "b"]],
    ["a\r\n\n\nb", ["a\r\n", "\n", "\n", "b"]],
    ["a\rb", ["a\rb"]],
  ])("%j", (text, want) => expect(mergeLines(text)).toEqual(want));
});

describe("bridgeText", () => {
  it.each([
    ["live unchanged takes theirs", "a\n", "a\n", "b\n", "b\n"],
    ["theirs unchanged keeps live", "a\n", "x\n", "a\n", "x\n"],
    ["equal changes keep live", "a\n", "x\n", "x\n", "x\n"],
    ["both changed merge", "a\nb\nc\n", "A\nb\nc\n", "a\nb\nC\n", "A\nb\nC\n"],
    ["overlap is a conflict", "a\n", "x\n", "y\n", null],
  ])("%s", (_name, base, live, theirs, want) => expect(bridgeText(base, live, theirs)).toBe(want));
});

class RecordingText implements EditableText {
  ops: string[] = [];
  constructor(public text: string) {}
  delete(index: number, length: number) {
    this.ops.push(`del ${index} ${length}`);
    this.text = this.text.slice(0, index) + this.text.slice(index + length);
  }
  insert(index: number, text: string) {
    this.ops.push(`ins ${index} ${JSON.stringify(text)}`);
    this.text = this.text.slice(0, index) + text + this.text.slice(index);
  }
}

describe("applyTextChange", () => {
  it.each([
    ["insertion only", "hello world", "hello brave world", ['ins 6 "brave "']],
    ["deletion only", "hello brave world", "hello world", ["del 6 6"]],
    ["replacement", "abcdef", "abXYef", ["del 2 2", 'ins 2 "XY"']],
    ["no change", "same", "same", []],
    ["from empty", "", "new", ['ins 0 "new"']],
    ["to empty", "old", "", ["del 0 3"]],
    // Same high surrogate, different low one: the pair is replaced whole.
    ["emoji for emoji", "a\u{1F600}b", "a\u{1F601}b", ["del 1 2", 'ins 1 "\u{1F601}"']],
    // Different high surrogate, same low one.
    ["emoji across planes", "x\u{1F600}", "x\u{2F800}", ["del 1 2", 'ins 1 "\u{2F800}"']],
    // Every changed stretch is its own edit, from the last back; what lies between stays untouched.
    ["two insertions apart", "one two three four five", "one X two three four Y five", ['ins 18 " Y"', 'ins 4 "X "']],
    ["a deletion and an insertion apart", "keep drop keep keep", "keep keep keep new", ['ins 19 " new"', "del 5 5"]],
    // Words are matched whole: a changed word is replaced, never stitched from letters it shares.
    ["words replaced in two places", "a cat and a hat", "a cot and a hut", ["del 12 2", 'ins 12 "hu"', "del 3 2", 'ins 3 "ot"']],
    ["a word becomes another", "say fork now", "say frog now", ["del 5 3", 'ins 5 "rog"']],
    ["emoji and a word apart", "x\u{1F600} y z", "x\u{1F601} y Z", ["del 6 1", 'ins 6 "Z"', "del 1 2", 'ins 1 "\u{1F601}"']],
    ["lines changed apart", "# T\n\nfirst\nsecond\nthird\n", "# T!\n\nfirst\nsecond line\nthird\n", ['ins 17 " line"', 'ins 3 "!"']],
  ])("%s", (_name, from, to, ops) => {
    const t = new RecordingText(from);
    applyTextChange(t, from, to);
    expect(t.text).toBe(to);
    expect(t.ops).toEqual(ops);
    for (const op of t.ops) expect(op).not.toMatch(/[\ud800-\udfff](?![\udc00-\udfff])/u);
  });

  it("versions too far apart to match are changed as one stretch", () => {
    const words = Array.from({ length: MERGE_MAX_EDITS }, (_, i) => `w${i}`);
    const from = `start ${words.join(" ")} end`;
    const to = `start ${words.map((w) => w.toUpperCase()).join(" ")} end`;
    const t = new RecordingText(from);
    applyTextChange(t, from, to);
    expect(t.text).toBe(to);
    expect(t.ops).toHaveLength(2);
  });
});

describe("lineDiff", () => {
  it.each([
    ["a\nb", "a\nc\n", [["same", "a"], ["del", "b"], ["add", "c"]]],
    ["", "x", [["add", "x"]]],
    ["x\n", "", [["del", "x"]]],
    ["a\r\nb\rc", "a\nb\nc\n", [["same", "a"], ["same", "b"], ["same", "c"]]],
    ["a\nb\nc\nd", "a\nX\nY\nd", [["same", "a"], ["del", "b"], ["del", "c"], ["add", "X"], ["add", "Y"], ["same", "d"]]],
  ])("%j -> %j", (a, b, want) => {
    const got = lineDiff(a, b);
    expect(got.map((l) => [l.kind, l.text])).toEqual(want);
  });

  it("counts added and removed lines", () => {
    expect(diffStats(lineDiff("a\nb\nc\n", "a\nB\nc\nd\n"))).toEqual({ added: 2, removed: 1 });
  });

  it("compares versions past the edit cap by their common edges", () => {
    const a = "head\n" + numbered(0, 3000, "a ") + "tail\n";
    const b = "head\n" + numbered(0, 3000, "b ") + "tail\n";
    const got = lineDiff(a, b);
    expect(got[0]).toEqual({ kind: "same", text: "head" });
    expect(got.at(-1)).toEqual({ kind: "same", text: "tail" });
    expect(diffStats(got)).toEqual({ added: 3000, removed: 3000 });
  });
});

describe("conflict copies", () => {
  const paths = [
    "Plan.md",
    "Plan (conflict Chrome on Windows 2026-03-07 0905).md",
    "Plan (conflict Chrome on Windows 2026-03-07 0905) 2.md",
    "Plan (conflict 2026-03-07 0905).md",
    "Plan (conflict Phone 2026-03-07 905).md",
    "Other/Plan (conflict Phone 2026-03-07 0905).md",
    "Plan (conflict Phone 2026-03-07 0905).txt",
    "Plan.md (conflict Phone 2026-03-07 0905)",
  ];

  it("finds the copies of a note beside it", () => {
    expect(conflictCopies("Plan.md", paths)).toEqual([
      "Plan (conflict Chrome on Windows 2026-03-07 0905).md",
      "Plan (conflict Chrome on Windows 2026-03-07 0905) 2.md",
    ]);
    expect(conflictCopies("Other/Plan.md", paths)).toEqual(["Other/Plan (conflict Phone 2026-03-07 0905).md"]);
    expect(conflictCopies("a.b/.env", [".env", "a.b/.env (conflict Laptop 2026-01-01 1200)"])).toEqual([
      "a.b/.env (conflict Laptop 2026-01-01 1200)",
    ]);
  });

  it.each([
    ["Plan (conflict Chrome on Windows 2026-03-07 0905) 2.md", "Plan.md"],
    ["Other/Plan (conflict Phone 2026-03-07 0905).md", "Other/Plan.md"],
    ["A (conflict x 2026-01-01 0000) (conflict y 2026-01-02 0000).md", "A (conflict x 2026-01-01 0000).md"],
    ["v1.2/Board (conflict Tab 2026-01-01 0101).canvas", "v1.2/Board.canvas"],
    ["Plan (conflict 2026-03-07 0905).md", null],
    ["Plan.md", null],
  ])("conflictOriginal(%j) is %j", (copy, want) => expect(conflictOriginal(copy)).toBe(want));
});
