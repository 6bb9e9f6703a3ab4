import { describe, expect, it } from "vitest";
import { aboutText, filterTags, lineOf, relatedNotes, type KBPassage } from "./sidePanelModel";

describe("side panel data", () => {
  it("filters tags by a filter without its #, in name order", () => {
    const tags = ["work", "projects/alpha", "project", "home"];
    expect(filterTags(tags, " #Pro ")).toEqual(["project", "projects/alpha"]);
    expect(filterTags(tags, "")).toEqual(["home", "project", "projects/alpha", "work"]);
    expect(filterTags(tags, "zzz")).toEqual([]);
  });

  it.each([
    ["Plan.md", "---\ntitle: x\n---\n", "Plan\n"],
    ["Plan.md", "---\ntitle: x\n...\nBody", "Plan\nBody"],
    ["Plan.md", "---\r\na: 1\r\n---\r\nBody", "Plan\nBody"],
    ["Plan.md", "Body\n---\nnot front matter\n---\n", "Plan\nBody\n---\nnot front matter\n---\n"],
    ["A/Long.md", "x".repeat(1500), "Long\n" + "x".repeat(1000)],
  ])("about %s", (path, text, about) => {
    expect(aboutText(path, text)).toBe(about);
  });

  it("keeps the first passage per other note, eight at most", () => {
    const p = (path: string, chunk: string): KBPassage => ({ chunk_id: chunk, path, text: chunk });
    const passages = [p("Open.md", "o"), p("A.md", "a1"), p("A.md", "a2"), p("B.md", "b1"), ...Array.from({ length: 10 }, (_, i) => p(`N${i}.md`, `n${i}`))];
    const kept = relatedNotes(passages, "Open.md");
    expect(kept.map((x) => x.chunk_id)).toEqual(["a1", "b1", "n0", "n1", "n2", "n3", "n4", "n5"]);
  });

  it("reads a line whatever the line endings", () => {
    expect(lineOf("a\r\n  b [[x]]  \rc\nd", 2)).toBe("b [[x]]");
    expect(lineOf("a\r\nb\rc\nd", 4)).toBe("d");
    expect(lineOf("a", 9)).toBe("");
    expect(lineOf(undefined, 1)).toBe("");
  });
});
