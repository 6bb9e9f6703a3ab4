// @vitest-environment node
import { describe, expect, it } from "vitest";
import { createAnchor, resolveAnchor, type TextAnchor } from "./anchors";

describe("createAnchor", () => {
  it("keeps the quote, its context and its line", () => {
    const text = "first line\nsecond line with the word here\nthird";
    const from = text.indexOf("word");
    expect(createAnchor(text, from, from + 4, 5)).toEqual({ quote: "word", prefix: " the ", suffix: " here", line: 2 });
    expect(createAnchor(text, 0, 5)).toEqual({ quote: "first", prefix: "", suffix: text.slice(5, 37), line: 1 });
  });

  it("travels as JSON with exactly its four keys", () => {
    expect(Object.keys(JSON.parse(JSON.stringify(createAnchor("abc", 1, 2))))).toEqual(["quote", "prefix", "suffix", "line"]);
  });
});

describe("resolveAnchor", () => {
  const find = (text: string, anchor: TextAnchor) => {
    const r = resolveAnchor(text, anchor);
    return r && { ...r, text: text.slice(r.from, r.to) };
  };

  it("finds the occurrence whose neighbourhood matches, after text was inserted above", () => {
    const original = "apple pie\nred apple tree\ngreen apple juice\n";
    const at = original.indexOf("apple tree");
    const anchor = createAnchor(original, at, at + 5);
    const edited = "A new first line.\napple\n" + original;
    const got = find(edited, anchor)!;
    expect(got.from).toBe(edited.indexOf("apple tree"));
    expect(got.text).toBe("apple");
  });

  it("finds a quote whose line breaks were re-wrapped", () => {
    const original = "intro\nthe quick brown fox jumps\nend";
    const from = original.indexOf("quick");
    const anchor = createAnchor(original, from, from + "quick brown fox".length);
    const edited = "intro\nthe quick\nbrown   fox jumps\nend";
    expect(find(edited, anchor)!.text).toBe("quick\nbrown   fox");
  });

  it("breaks a tie by the distance to the stored line, then by the first found", () => {
    const text = "x\nsame\nx\nsame\nx\nsame\n";
    const anchor: TextAnchor = { quote: "same", prefix: "", suffix: "", line: 4 };
    expect(resolveAnchor(text, anchor)!.from).toBe(text.indexOf("same", 7));
    expect(resolveAnchor(text, { ...anchor, line: 3 })!.from).toBe(text.indexOf("same"));
    expect(resolveAnchor(text, { ...anchor, line: 0 })!.from).toBe(text.indexOf("same"));
  });

  it("counts overlapping occurrences", () => {
    const anchor: TextAnchor = { quote: "aa", prefix: "a", suffix: "b", line: 1 };
    expect(resolveAnchor("aaab", anchor)).toEqual({ from: 1, to: 3 });
  });

  it.each([
    ["the quote deleted", "nothing left here", { quote: "gone", prefix: "", suffix: "", line: 1 }],
    ["an empty quote", "text", { quote: "", prefix: "", suffix: "", line: 1 }],
    ["a quote of white space only, not found", "text", { quote: " \n ", prefix: "", suffix: "", line: 1 }],
    ["a malformed anchor", "text", { quote: 5, prefix: null, suffix: null, line: "x" } as unknown as TextAnchor],
  ])("gives null for %s", (_name, text, anchor) => expect(resolveAnchor(text, anchor)).toBeNull());

  it("matches words with regular-expression characters literally", () => {
    expect(resolveAnchor("see (a+b)*\nc", { quote: "(a+b)* c", prefix: "", suffix: "", line: 1 })).toEqual({ from: 4, to: 12 });
  });
});
