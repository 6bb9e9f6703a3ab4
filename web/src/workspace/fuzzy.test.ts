import { describe, expect, it } from "vitest";
import { fuzzyFilter, fuzzyScore } from "./fuzzy";

describe("fuzzyScore", () => {
  it.each<[string, string, number | null]>([
    // a word start (+4), then the l of the file name (+2), and the name begins with the query (+10)
    ["pl", "Projects/Plan.md", 17.84],
    ["pl", "Plan/Notes about things.md", 8.74],
    ["plan", "Plan.md", 34.93],
    ["PLAN", "plan.md", 34.93],
    ["  plan ", "Plan.md", 34.93],
    // blanks inside the query are skipped while walking, kept for the name-prefix bonus
    ["pl an", "Plan.md", 34.93 - 10],
    ["pl an", "pl an.md", 1 + 4 + 2 + (1 + 3 + 2) + (1 + 4 + 2) + (1 + 3 + 2) + 10 - 0.08],
    // a word start after "-" and "_"
    ["b", "a-b", 1 + 4 + 2 - 0.03],
    ["b", "a_b", 1 + 4 + 2 - 0.03],
    ["b", "ab", 1 + 2 - 0.02],
    ["", "anything", 0],
    ["   ", "anything", 0],
    ["zz", "Plan.md", null],
    ["nalp", "Plan.md", null],
    // characters outside the basic plane are matched whole
    ["😀x", "a😀x", 1 + 2 + (1 + 3 + 2) - 0.04],
  ])("%j on %j", (query, text, expected) => {
    const score = fuzzyScore(query, text);
    if (expected === null) expect(score).toBeNull();
    else expect(score).toBeCloseTo(expected, 6);
  });
});

describe("fuzzyFilter", () => {
  const paths = Array.from({ length: 60 }, (_, i) => `n${i}.md`);
  const id = (s: string) => s;

  it("a blank query gives the first items in input order", () => {
    expect(fuzzyFilter(paths, " ", id)).toEqual(paths.slice(0, 50));
    expect(fuzzyFilter(paths, "", id, 3)).toEqual(["n0.md", "n1.md", "n2.md"]);
  });

  it("drops items that do not match and sorts best first, ties in input order", () => {
    const items = ["Archive/plan old.md", "Plan.md", "zzz.md", "Projects/Plan.md", "b/Plan.md", "a/Plan.md"];
    // Projects/Plan.md takes the p of "Projects", which breaks the run in the file name.
    expect(fuzzyFilter(items, "plan", id)).toEqual(["Plan.md", "b/Plan.md", "a/Plan.md", "Archive/plan old.md", "Projects/Plan.md"]);
  });

  it("keeps the best within the limit, whatever their place in the input", () => {
    const many = [...paths, "best.md", ...paths.map((p) => "x/" + p)];
    const out = fuzzyFilter(many, "n1", id, 5);
    expect(out).toEqual(["n1.md", "n10.md", "n11.md", "n12.md", "n13.md"]);
    expect(fuzzyFilter(many, "best", id, 5)).toEqual(["best.md"]);
  });

  it("scores the text each item gives", () => {
    const items = [{ title: "Split right" }, { title: "Sync now" }];
    expect(fuzzyFilter(items, "sn", (c) => c.title)).toEqual([{ title: "Sync now" }]);
  });
});
