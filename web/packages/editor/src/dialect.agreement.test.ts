import { describe, expect, it } from "vitest";
import { parseNote } from "@korvel/core";
import { DIALECT_DIFFERENCES, DIALECT_TEXTS } from "./test-support/dialectCases";
import { parseMarkdown } from "./test-support/tree";

/** What the editor labels: each wiki link or embed as written, each tag without "#", in order. */
function editorLabels(text: string) {
  const links: string[] = [];
  const tags: string[] = [];
  parseMarkdown(text).iterate({
    enter: (node) => {
      if (node.name === "WikiLink" || node.name === "Embed") links.push(text.slice(node.from, node.to));
      if (node.name === "Tag") tags.push(text.slice(node.from + 1, node.to));
    },
  });
  return { links, tags };
}

function parserLabels(text: string) {
  const result = parseNote(text);
  return {
    links: result.links.filter((link) => link.kind !== "markdown").map((link) => link.raw),
    tags: result.tags.filter((tag) => tag.source === "inline").map((tag) => tag.tag),
  };
}

describe("the editor's dialect and the note parser", () => {
  it.each(DIALECT_TEXTS)("agree on %j", (text) => {
    expect(editorLabels(text)).toEqual(parserLabels(text));
  });

  it.each(DIALECT_DIFFERENCES)("differ as intended on $text", ({ text, editor, parser }) => {
    expect(editorLabels(text).links).toEqual(editor);
    expect(parserLabels(text).links).toEqual(parser);
  });
});
