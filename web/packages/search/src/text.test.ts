import { describe, expect, it } from "vitest";
import { extractTags, fold, isEmptyQuery, isWordCode, parseQuery, tokenize } from "./text";

describe("fold and tokenize", () => {
  it("tells word characters as the Unicode classes do, also where it goes by a range", () => {
    // Accented Latin and General Punctuation, told without the classes, and what lies beside them.
    const word = /^[\p{L}\p{N}_]$/u;
    for (const [from, to] of [[0x80, 0x2ff], [0x1f00, 0x20ff]] as const) {
      for (let cp = from; cp <= to; cp++) expect(isWordCode(cp), cp.toString(16)).toBe(word.test(String.fromCodePoint(cp)));
    }
    for (const cp of [0x5f, 0x2d, 0xe9, 0x300, 0x1d49c, 0x3002]) expect(isWordCode(cp), cp.toString(16)).toBe(word.test(String.fromCodePoint(cp)));
  });

  it.each([
    ["Café", "cafe"],
    ["ÉCOLE", "ecole"],
    ["ﬁne ①", "fine 1"],
    ["Cafe\u0301", "cafe"],
  ])("folds %s to %s", (text, folded) => {
    expect(fold(text)).toBe(folded);
  });

  it("splits at everything but letters, numbers and underscores", () => {
    expect(tokenize("Hello, wörld! snake_case 42x — 日本語")).toEqual(["hello", "world", "snake_case", "42x", "日本語"]);
  });
});

describe("parseQuery", () => {
  it.each([
    ["alpha -beta", { terms: ["alpha"], excluded: ["beta"] }],
    ['"red  Ap" plain', { phrases: ["red ap"], terms: ["plain"] }],
    ['"unclosed phrase', { phrases: ["unclosed phrase"] }],
    ['-"two words"', { excluded: ["two", "words"] }],
    ["tag:#Project -tag:x TAG:y", { tags: ["project", "x", "y"] }],
    ["path:Inbox/ file:Plan", { paths: ["inbox/"], files: ["plan"] }],
    ['path:"My Notes"', { paths: ["my notes"] }],
    ["title:x", { terms: ["title", "x"] }],
    ['tag:"" "" -', {}],
  ])("%s", (text, expected) => {
    expect(parseQuery(text)).toEqual({ terms: [], phrases: [], excluded: [], tags: [], paths: [], files: [], ...expected });
  });

  it("knows an empty query", () => {
    expect(isEmptyQuery(parseQuery("  "))).toBe(true);
    expect(isEmptyQuery(parseQuery("path:x"))).toBe(false);
  });
});

describe("extractTags", () => {
  it("reads inline tags outside fenced code, and the front matter's list", () => {
    const text = [
      "---",
      "title: x",
      "tags: [One, #two, 'three']",
      "---",
      "#Project/Alpha and (#paren) not#inside #123 #/bad #bad/ #1a",
      "```",
      "#incode",
      "```",
      "~~~",
      "#alsocode",
      "~~~",
      "#after",
    ].join("\n");
    expect(extractTags(text).sort()).toEqual(["1a", "after", "one", "paren", "project/alpha", "three", "two"]);
  });

  it("reads a tags line followed by list items", () => {
    expect(extractTags("---\ntags: first\n  - 'Second'\n- third, fourth\nother: 1\n---\nbody")).toEqual([
      "first",
      "second",
      "third",
      "fourth",
    ]);
  });

  it("ignores front matter that does not open the note", () => {
    expect(extractTags("intro\n---\ntags: [x]\n---\n")).toEqual([]);
  });
});
