import { describe, expect, it } from "vitest";
import { markSnippet, markedWords, noteCount } from "./searchText";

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
});
