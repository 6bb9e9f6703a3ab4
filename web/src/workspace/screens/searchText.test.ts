import { describe, expect, it } from "vitest";
import { fold } from "@korvel/search";
import { markSnippet, markedWords, noteCount, type SnippetPart } from "./searchText";

const marked = (snippet: string, query: string) =>
  markSnippet(snippet, markedWords(query)).map((p) => (p.marked ? `[${p.text}]` : p.text)).join("");

describe("search panel texts", () => {
  it.each([
    [0, "No notes match."],
    [1, "1 note"],
    [49, "49 notes"],
    [50, "50+ notes"],
  ])("%i hits read %s", (count, text) => {
    expect(noteCount(count)).toBe(text);
  });

  it.each([
    ["The Planning meeting", "plan", "The [Planning] meeting"],
    ["An explanation of the plan.", "plan", "An explanation of the [plan]."],
    ["Café and CAFE", "cafe", "[Café] and [CAFE]"],
    ["Ship the budget today", '"ship the" -budget tag:work', "[Ship] [the] budget today"],
    ["snake_case words", "snake", "[snake_case] words"],
    ["nothing here", "path:notes", "nothing here"],
    ["", "plan", ""],
  ])("marks %j for %j", (snippet, query, out) => {
    expect(marked(snippet, query)).toBe(out);
  });

  // The words as a regular expression of Unicode classes finds them: the walk by code point must
  // cut every snippet the same way.
  function byExpression(snippet: string, words: readonly string[]): SnippetPart[] {
    if (words.length === 0 || snippet === "") return snippet === "" ? [] : [{ text: snippet, marked: false }];
    const parts: SnippetPart[] = [];
    let plainFrom = 0;
    for (const match of snippet.matchAll(/[\p{L}\p{N}\p{M}_]+/gu)) {
      if (!words.some((w) => fold(match[0]).startsWith(w))) continue;
      if (match.index > plainFrom) parts.push({ text: snippet.slice(plainFrom, match.index), marked: false });
      parts.push({ text: match[0], marked: true });
      plainFrom = match.index + match[0].length;
    }
    if (plainFrom < snippet.length) parts.push({ text: snippet.slice(plainFrom), marked: false });
    return parts;
  }

  it.each([
    "…the plan for Planning, explanation; plan_b and plan9 — plan.",
    "Cafe\u0301 au lait, CAFÉ, cafe\u0301s",
    "𝒜𝒷𝒸 plan 𝒜plan plan𝒜 \ud800 lone plan \udc00plan",
    "日本語のplan計画 plan ＰＬＡＮ ﬁle ﬁles",
    "ΣΑΣ σας plan-b  tabs\tplan\nplan",
    "   ",
    "plan",
    "PLAN Plan9 _plan 9lives Tabs tabs",
    // ASCII words between ASCII or General Punctuation, the most snippets: a word at the start and
    // at the end, inside another word, twice in a word, after digits and "_", two marked words
    // beginning the same word, next to dashes, quotes and the ellipsis.
    "plan explanation planplan 9plan _plan plan_9 x-plan plan-b (plan) ...plan",
    "…tabs TABS9 tab-tabs, pl plan. Planet PLANS plan",
    "…plan—plan “Plan” ‘x’ plan‰ plan…",
  ])("cuts %j as the regular expression does", (snippet) => {
    for (const words of [["plan"], ["pl", "cafe"], ["file", "σας"], ["𝒶"], ["x"], ["plan", "日本語のplan計画"], [""], ["Plan", "_b"], ["9", "tabs"], ["pl", "plan", "planet"], ["plan-b", "x"]]) {
      expect(markSnippet(snippet, words), words.join(" ")).toEqual(byExpression(snippet, words));
    }
  });
});
