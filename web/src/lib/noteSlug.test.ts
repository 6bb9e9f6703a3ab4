import { describe, expect, it } from "vitest";
import { noteFromSlug, noteSlug } from "./noteSlug";

describe("noteSlug", () => {
  it.each([
    ["Notes/My  Note.md", "Notes/My-Note"],
    ["A/ spaced name .MD", "A/spaced-name"],
    ["plain", "plain"],
    ["Folder.md/note.md", "Folder.md/note"],
    ["a\tb\u00a0c.md", "a-b-c"],
  ])("%j → %j", (path, slug) => {
    expect(noteSlug(path)).toBe(slug);
  });
});

describe("noteFromSlug", () => {
  it.each([
    ["A/My-Note", ["A/My Note.md", "A/My-Note.md"], "A/My-Note.md"],
    ["a/my-note", ["A/My Note.md"], "A/My Note.md"],
    ["A/My-Note", ["A/My Note.md", "A/My  Note.md"], "A/My Note.md"],
    ["readme.txt", ["readme.txt"], "readme.txt"],
    ["", ["a.md"], undefined],
    ["nothing", ["a.md"], undefined],
  ])("%j in %j → %j", (slug, paths, expected) => {
    expect(noteFromSlug(slug, paths)).toBe(expected);
  });
});
