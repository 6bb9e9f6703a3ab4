import { describe, expect, it } from "vitest";
import { LinkResolver } from "@korvel/core";
import { embedBody, linkCandidates } from "./editorHost";

describe("note editor host", () => {
  const paths = ["Projects/Plan.md", "Archive/Plan.md", "Ideas.md", "img/photo.png", "old/photo.png", "Board.canvas"];

  it("offers unique titles by title and shared ones by path, with the folder as detail", () => {
    // By the fuzzy score: the p of "Projects" breaks the run that "Archive/Plan" keeps.
    expect(linkCandidates(paths, "plan")).toEqual([
      { target: "Archive/Plan", detail: "Archive" },
      { target: "Projects/Plan", detail: "Projects" },
    ]);
    expect(linkCandidates(paths, "ideas")).toEqual([{ target: "Ideas", detail: "" }]);
    expect(linkCandidates(paths, "photo").map((c) => c.target)).toEqual(["img/photo.png", "old/photo.png"]);
    expect(linkCandidates(paths, "board")).toEqual([{ target: "Board.canvas", detail: "" }]);
  });

  it("offers only targets that lead back to the file chosen", () => {
    const vault = [...paths, "Notes/Sketch.canvas", "Notes/Board.canvas", "Plan.canvas", "data.json"];
    const resolver = new LinkResolver(vault);
    // An empty query offers the paths in their order, one candidate each.
    const offered = linkCandidates(vault, "").map((c) => c.target);
    expect(offered.map((target) => resolver.resolve(target, "Ideas.md"))).toEqual(vault);
  });

  it("takes the first twenty paths for an empty query", () => {
    const many = Array.from({ length: 30 }, (_, i) => `n${i}.md`);
    expect(linkCandidates(many, "").map((c) => c.target)).toEqual(many.slice(0, 20).map((p) => p.slice(0, -3)));
  });

  it("embeds the first twelve lines", () => {
    const text = Array.from({ length: 15 }, (_, i) => `line ${i + 1}`).join("\r\n");
    expect(embedBody(text).split("\n")).toHaveLength(12);
    expect(embedBody("a\rb\r\nc")).toBe("a\nb\nc");
  });
});
