import { describe, expect, it } from "vitest";
import { nodesOf } from "./test-support/tree";

const INLINE = ["WikiLink", "Embed", "WikiLinkTarget", "WikiLinkAlias", "Tag", "Highlight", "Comment", "InlineMath"];

describe("inline dialect", () => {
  it.each([
    ["#tag and #2024-plan", ["Tag:#tag", "Tag:#2024-plan"]],
    ["#123 a#b #a/ #/a", []],
    ["(#tag) #a/b-c_d #1a #_", ["Tag:#tag", "Tag:#a/b-c_d", "Tag:#1a", "Tag:#_"]],
    ["#Ünïcode_ß", ["Tag:#Ünïcode_ß"]],
    ["[[Note]]#tag", ["WikiLink:[[Note]]", "WikiLinkTarget:Note", "Tag:#tag"]],
    ["[[]] [[a] [[a[b]]", []],
    ["[[a\nb]]", []],
    ["[[a|b]]", ["WikiLink:[[a|b]]", "WikiLinkTarget:a", "WikiLinkAlias:b"]],
    ["[[|alias]]", ["WikiLink:[[|alias]]", "WikiLinkAlias:alias"]],
    ["[[Note#Part 2|x|y]]", ["WikiLink:[[Note#Part 2|x|y]]", "WikiLinkTarget:Note#Part 2", "WikiLinkAlias:x|y"]],
    ["![[photo.png|200]]", ["Embed:![[photo.png|200]]", "WikiLinkTarget:photo.png", "WikiLinkAlias:200"]],
    ["[[#tag]]", ["WikiLink:[[#tag]]", "WikiLinkTarget:#tag"]],
    ["==a== ===b===", ["Highlight:==a=="]],
    ["== a ==", []],
    ["a %%hidden\nstill%% b %%open", ["Comment:%%hidden\nstill%%"]],
    ["$5 and $6", []],
    ["$ x $ and \\$x$", []],
    ["see $$x$$ here", ["InlineMath:$$x$$"]],
    ["a $$x$ end", ["InlineMath:$x$"]],
    ["$a\\$b$ $x$.", ["InlineMath:$a\\$b$", "InlineMath:$x$"]],
    ["`#code [[x]]` #after", ["Tag:#after"]],
  ])("%j", (text, expected) => {
    expect(nodesOf(text, INLINE)).toEqual(expected);
  });

  it("marks wiki link, highlight and math delimiters", () => {
    expect(nodesOf("[[a|b]] ==c== $d$", ["WikiLinkMark", "WikiLinkPipe", "HighlightMark", "InlineMathMark"])).toEqual([
      "WikiLinkMark:[[", "WikiLinkPipe:|", "WikiLinkMark:]]", "HighlightMark:==", "HighlightMark:==",
      "InlineMathMark:$", "InlineMathMark:$",
    ]);
  });
});

describe("block dialect", () => {
  const BLOCKS = ["Frontmatter", "FrontmatterMark", "BlockMath", "BlockMathMark", "HorizontalRule", "Paragraph", "Table", "TableRow"];

  it.each([
    ["---\ntitle: x\n---\ntext", ["Frontmatter:---\ntitle: x\n---", "FrontmatterMark:---", "FrontmatterMark:---", "Paragraph:text"]],
    ["---\na: 1\n...\n", ["Frontmatter:---\na: 1\n...", "FrontmatterMark:---", "FrontmatterMark:..."]],
    ["---\nnever closed\n# h", ["Frontmatter:---\nnever closed\n# h", "FrontmatterMark:---"]],
    ["text\n\n---\n", ["Paragraph:text", "HorizontalRule:---"]],
    ["$$x^2$$\nafter", ["BlockMath:$$x^2$$", "BlockMathMark:$$", "BlockMathMark:$$", "Paragraph:after"]],
    ["$$\na\nb $$\nafter", ["BlockMath:$$\na\nb $$", "BlockMathMark:$$", "BlockMathMark:$$", "Paragraph:after"]],
    ["$$\nopen\n\nstill", ["BlockMath:$$\nopen\n\nstill", "BlockMathMark:$$"]],
    ["para\n$$\nx\n$$", ["Paragraph:para", "BlockMath:$$\nx\n$$", "BlockMathMark:$$", "BlockMathMark:$$"]],
    [
      "| a | b |\n| --- | --- |\n| 1 | 2 |\nplain",
      ["Table:| a | b |\n| --- | --- |\n| 1 | 2 |", "TableRow:| 1 | 2 |", "Paragraph:plain"],
    ],
    ["| a |\n| --- |\nx \\| y", ["Table:| a |\n| --- |", "Paragraph:x \\| y"]],
  ])("%j", (text, expected) => {
    expect(nodesOf(text, BLOCKS)).toEqual(expected);
  });
});
