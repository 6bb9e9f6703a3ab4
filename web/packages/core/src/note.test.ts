// @vitest-environment node
import { describe, expect, it } from "vitest";
import { parseNote, type NoteLink } from "./note";
import { decodeEscapes } from "./noteReader";

const links = (text: string) => parseNote(text).links;
const tags = (text: string) => parseNote(text).tags.map((t) => t.tag);
/** The link without its position, for compact tables. */
const bare = ({ position: _p, ...rest }: NoteLink) => rest;

describe("wiki links", () => {
  it.each([
    ["[[Note]]", { kind: "wikilink", target: "Note", raw: "[[Note]]" }],
    ["[[Folder/Note.md|Shown]]", { kind: "wikilink", target: "Folder/Note.md", alias: "Shown", raw: "[[Folder/Note.md|Shown]]" }],
    ["![[image.png]]", { kind: "embed", target: "image.png", raw: "![[image.png]]" }],
    ["[[Note#Part 2]]", { kind: "wikilink", target: "Note", heading: "Part 2", raw: "[[Note#Part 2]]" }],
    ["[[Note#^abc]]", { kind: "wikilink", target: "Note", block: "abc", raw: "[[Note#^abc]]" }],
    ["[[#Heading]]", { kind: "wikilink", target: "", heading: "Heading", raw: "[[#Heading]]" }],
    ["[[#^id]]", { kind: "wikilink", target: "", block: "id", raw: "[[#^id]]" }],
    ["[[Note#]]", { kind: "wikilink", target: "Note", raw: "[[Note#]]" }],
    ["[[a#b#c]]", { kind: "wikilink", target: "a", heading: "b#c", raw: "[[a#b#c]]" }],
    ["[[ spaced | alias ]]", { kind: "wikilink", target: "spaced", alias: "alias", raw: "[[ spaced | alias ]]" }],
    ["[[x|]]", { kind: "wikilink", target: "x", alias: "", raw: "[[x|]]" }],
  ])("%s", (text, want) => {
    expect(links(text).map(bare)).toEqual([want]);
  });

  it("is no link when markup splits it or code holds it", () => {
    for (const text of [
      "[[my *note*]]",
      "`[[code]]`",
      "```\n[[fenced]]\n```",
      "    [[indented code]]",
      "<div>\n[[html block]]\n</div>",
      "<span title='[[attr]]'>x</span>",
      "![[[alt]]](pic.png)",
    ]) {
      expect(links(text), text).toEqual([]);
    }
    // Brackets are allowed in a link destination: a Markdown link, no wiki link.
    expect(links("[x]([[dest]])").map((l) => [l.kind, l.target])).toEqual([["markdown", "[[dest]]"]]);
  });

  it("is found in table cells, list items, block quotes, footnotes and headings", () => {
    const text = [
      "# Head [[H]]",
      "",
      "| a | [[Cell]] |",
      "|---|---|",
      "",
      "- item [[Item]]",
      "- [ ] task [[Task]]",
      "",
      "> quoted [[Quote]]",
      "",
      "Text[^1].",
      "",
      "[^1]: foot [[Foot]]",
      "    more [[Foot2]]",
    ].join("\n");
    expect(links(text).map((l) => l.target)).toEqual(["H", "Cell", "Item", "Task", "Quote", "Foot", "Foot2"]);
  });

  it("reports the line and offset where the link stands", () => {
    const text = "intro\n\nfirst line\nsecond line\nthird [[Here]] line";
    const [link] = links(text);
    expect(link!.position).toEqual({ line: 5, offset: text.indexOf("[[Here]]") });
  });
});

describe("positions point into the original text", () => {
  // Each case: text, and the exact text that stands at every reported position.
  it.each([
    ["escapes before", "\\* \\_ \\[ [[A]] #t"],
    ["entities before", "&amp; &copy; &#169; &#x1F600; [[A]] #t"],
    ["an entity that is no entity", "&nosuch; [[A]] #t"],
    ["block quote markers", "> one\n> two [[A]]\n>   three #t"],
    ["nested list indentation", "- a\n  - b\n    c [[A]]\n    #t"],
    ["CR LF line ends", "x\r\n\r\ny [[A]]\r\n#t [[B]]"],
    ["lone CR line ends", "x\r\ry [[A]]\r#t [[B]]"],
    ["astral characters", "😀 𝔄 [[A]] #t 😀"],
    ["continuation indentation", "para\n      [[A]] #t"],
    ["front matter before", "---\ntitle: x\r\n---\r\n[[A]] #t"],
  ])("%s", (_name, text) => {
    const r = parseNote(text);
    expect(r.links.length + r.tags.length).toBeGreaterThan(1);
    for (const l of r.links) expect(text.slice(l.position.offset, l.position.offset + l.raw.length)).toBe(l.raw);
    for (const l of r.links) expect(l.raw).toMatch(/^!?\[\[.*\]\]$/);
    for (const t of r.tags) expect(text.slice(t.position!.offset, t.position!.offset + 1 + t.tag.length)).toBe("#" + t.tag);
  });

  it("counts lines over every kind of line end", () => {
    const r = parseNote("a\r\nb\rc\n[[X]]");
    expect(r.links[0]!.position).toEqual({ line: 4, offset: 7 });
  });

  it("points a decoded character at its escape or entity", () => {
    const text = "x \\#esc &#35;ent";
    const r = parseNote(text);
    expect(r.tags.map((t) => [t.tag, t.position!.offset])).toEqual([
      ["esc", text.indexOf("#esc")],
      ["ent", text.indexOf("&#35;")],
    ]);
  });
});

describe("Markdown links", () => {
  it.each([
    ["[x](#Intro)", { target: "", heading: "Intro", alias: "x" }],
    ["[x](My%20Note.md)", { target: "My Note.md", alias: "x" }],
    ["[x](note.md#)", { target: "note.md", heading: "", alias: "x" }],
    ["[x](note.md#^blk)", { target: "note.md", block: "blk", alias: "x" }],
    ["[**bold** `code`](a.md)", { target: "a.md", alias: "bold code" }],
    ["[x](<with space.md>)", { target: "with space.md", alias: "x" }],
    ["[x](a\\_b.md)", { target: "a_b.md", alias: "x" }],
    ["[x](100%.md)", { target: "100%.md", alias: "x" }],
    ["[x](a%2Fb.md)", { target: "a%2Fb.md", alias: "x" }],
    ['[x](a.md "Title")', { target: "a.md", alias: "x" }],
  ])("%s", (text, want) => {
    const [link] = links(text);
    expect(link).toMatchObject({ kind: "markdown", raw: text, ...want });
    expect(link!.position.offset).toBe(0);
  });

  it.each([
    "[x](https://example.com/a.md)",
    "[x](mailto:a)",
    "[x](#)",
    "[x](C:notes.md)",
    "<https://example.com>",
    "<me@example.com>",
    "www.example.com/page",
    "![pic](image.png)",
    "[ref][r]\n\n[r]: note.md",
    "[ref]\n\n[ref]: note.md",
  ])("%s is not a link", (text) => expect(links(text)).toEqual([]));

  it.each([
    // Brackets followed by "(" but no destination and ")" are no inline link: text, or a
    // reference link when the label is defined; either way no Markdown link, and a wiki link in
    // them is kept.
    ["[x](", []],
    ["[x](b c)", []],
    ["[x](<b)", []],
    ["[x](b c)\n\n[x]: note.md", []],
    ["[[a]](x", [["wikilink", "a"]]],
    ["![[a]](x", [["embed", "a"]]],
    ["[x]() [y]( )", [["markdown", ""], ["markdown", ""]]],
    // A web address in the link's text is not its destination.
    ["[see www.example.com](a.md)", [["markdown", "a.md"]]],
    ["[mail a@b.co](b.md)", [["markdown", "b.md"]]],
  ])("%j gives links %j", (text, want) => {
    expect(links(text).map((l) => [l.kind, l.target])).toEqual(want);
  });

  it("decodes a destination's percent escapes as decodeURI does, and keeps it as written where they do not decode", () => {
    const byDecodeUri = (text: string) => {
      try {
        return decodeURI(text);
      } catch {
        return text;
      }
    };
    const destinations = [
      "", "plain.md", "My%20Note.md", "a%2Fb.md", "a%2fb.md", "%23x", "%3B%2F%3F%3A%40%26%3D%2B%24%2C%23", "%25", "%2525",
      "%41%7a%7E%7f%00", "100%.md", "%", "a%2", "%2g", "%g2", "%%20", "x%20%", "caf%C3%A9.md", "%C3", "%C3%28", "%E2%82%AC",
      "%F0%9F%98%80", "%80", "%FF", "%ED%A0%80", "%20%20%20", "%5B%5D%28%29", "ü%20é", "😀%20", "a+b%2B", "%0A%0D%09",
      "folder/My%20Note%20%231.md",
    ];
    for (const dest of destinations) expect(decodeEscapes(dest), JSON.stringify(dest)).toBe(byDecodeUri(dest));
    expect(links("[x](caf%C3%A9%20one.md#Part%202)")[0]).toMatchObject({ target: "café one.md", heading: "Part 2" });
  });

  it("lists a Markdown link before the wiki links in its text", () => {
    const r = links("[see [[In]] here](a.md) [[After]]");
    expect(r.map((l) => [l.kind, l.target])).toEqual([
      ["markdown", "a.md"],
      ["wikilink", "In"],
      ["wikilink", "After"],
    ]);
    expect(r[0]!.alias).toBe("see [[In]] here");
  });
});

describe("tags", () => {
  it.each([
    ["#tag", ["tag"]],
    ["(#tag)", ["tag"]],
    ["text #a/b-c_d", ["a/b-c_d"]],
    ["C# x#tag #123 #/a #a/", []],
    ["#1a #_", ["1a", "_"]],
    ["[[Note]]#tag", ["tag"]],
    ["#Idea and #Idea", ["Idea", "Idea"]],
    ["#日本語 #café", ["日本語", "café"]],
    ["**bold**#after", ["after"]],
    ["`#code` <b>#html</b>", ["html"]],
    ["https://example.com/#anchor", []],
    ["a\u00a0#nbsp", ["nbsp"]],
  ])("%j", (text, want) => expect(tags(text)).toEqual(want));

  it("keeps inline tags before front-matter tags", () => {
    const r = parseNote("---\ntags: fm\n---\n#inline");
    expect(r.tags).toEqual([
      { tag: "inline", source: "inline", position: { line: 4, offset: 17 } },
      { tag: "fm", source: "frontmatter" },
    ]);
  });
});

describe("front matter", () => {
  it.each([
    ["tags: a, b c", ["a", "b", "c"]],
    ["tags: [x, '#y', 3]", ["x", "y"]],
    ["tags: [a+b]", ["a+b"]],
    ["tags: '#one'\ntag: two", ["one", "two"]],
    ["tags: {a: 1}", []],
    ["tags: [a/, /b, '', {x: 1}, 2024-05]", ["2024-05"]],
  ])("%s gives tags %j", (yaml, want) => {
    expect(tags(`---\n${yaml}\n---\n`)).toEqual(want);
  });

  it.each([
    // A text value is split like a tag list; a list element keeps its spaces.
    ["aliases: My Note", ["My", "Note"]],
    ["aliases: [My Note, Other]", ["My Note", "Other"]],
    ["aliases: [a, 3, null, [x]]\nalias: b", ["a", "3", "b"]],
    ["alias: '  padded  '", ["padded"]],
  ])("%s gives aliases %j", (yaml, want) => {
    expect(parseNote(`---\n${yaml}\n---\n`).aliases).toEqual(want);
  });

  it.each([
    ["- a", null],
    ["hello", null],
    ["", null],
    ["title: x", { title: "x" }],
  ])("%j reads as %j without error", (yaml, want) => {
    const r = parseNote(`---\n${yaml}\n---\nbody`);
    expect(r.frontmatter).toEqual(want);
    expect(r.frontmatterError).toBeUndefined();
  });

  it("is only front matter at the very start and when closed", () => {
    expect(parseNote("\n---\na: 1\n---\n").frontmatter).toBeNull();
    expect(parseNote("---\na: 1\n").frontmatter).toBeNull();
    expect(parseNote("---\r\na: 1\r\n---\r\n# T").frontmatter).toEqual({ a: 1 });
  });

  it("never finds links or tags inside front matter", () => {
    const r = parseNote("---\nnote: '[[Inside]] #inside'\n---\n");
    expect(r.links).toEqual([]);
    expect(r.tags).toEqual([]);
  });

  it.each([
    ["not YAML", "a: [", /./],
    ["duplicate keys", "a: 1\na: 2", /unique/i],
    ["a tab-indented mess", "a:\n\t- b\n  c: : :", /./],
    [
      "an alias bomb",
      "a: &a [x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a]\nc: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c]\ne: [*d, *d, *d, *d, *d, *d, *d, *d, *d]",
      /alias/i,
    ],
    ["deep flow nesting", "a: " + "[".repeat(5000) + "]".repeat(5000), /nest|deep/i],
    ["deep block nesting", "a:\n" + Array.from({ length: 100 }, (_, i) => " ".repeat(i + 1) + "b:").join("\n") + " x", /nest|deep/i],
    ["deep compact sequences", "a:\n  " + "- ".repeat(5000) + "x", /nest|deep/i],
    ["huge", "a: " + "x".repeat(300 * 1024), /256 KiB/],
  ])("%s is reported, not thrown, and the body still parses", (_name, yaml, message) => {
    const r = parseNote(`---\n${yaml}\n---\n[[Body]]`);
    expect(r.frontmatter).toBeNull();
    expect(r.frontmatterError).toMatch(message);
    expect(r.links.map((l) => l.target)).toEqual(["Body"]);
  });
});

describe("headings, block ids and callouts", () => {
  it("reads ATX and setext headings with their literal text", () => {
    const text = "# One *two* `three` [four](x.md) ![img](p.png) #\n\nSetext\n===\n\nSub **line**\nnext\n---\n###### Six";
    const r = parseNote(text);
    expect(r.headings.map((h) => [h.depth, h.text, h.position.line])).toEqual([
      [1, "One two three four", 1],
      [1, "Setext", 3],
      [2, "Sub line\nnext", 6],
      [6, "Six", 9],
    ]);
  });

  it.each([
    ["Text ^block-1", ["block-1"]],
    ["^solo", ["solo"]],
    ["Text ^id   ", ["id"]],
    ["two\nlines ^last", ["last"]],
    ["^id in the middle", []],
    ["Text^glued", []],
    ["Text `code` ^id", ["id"]],
    ["Text ^id `code`", []],
    ["- item ^li", ["li"]],
    ["# Heading ^no", []],
    ["Text ^bad_id", []],
  ])("%j gives block ids %j", (text, want) => expect(parseNote(text).blockIds).toEqual(want));

  it.each([
    ["> [!Warning]- Careful now", { type: "warning", fold: "-", title: "Careful now" }],
    ["> [!note]", { type: "note", title: "" }],
    ["> [!TIP]+\n> body", { type: "tip", fold: "+", title: "" }],
    ["> [!info]\ttabbed title  \n> body", { type: "info", title: "tabbed title" }],
  ])("%j", (text, want) => {
    const [callout, ...rest] = parseNote(text).callouts;
    expect(rest).toEqual([]);
    expect(callout).toEqual({ ...want, position: { line: 1, offset: 0 } });
  });

  it.each(["> text [!note]", "> **[!note]**", "> - [!note]", "[!note]", "> [! note]"])("%j is no callout", (text) => {
    expect(parseNote(text).callouts).toEqual([]);
  });

  it("finds callouts in nested quotes at their own start", () => {
    const text = "> [!outer]\n>\n> > [!inner] Title";
    expect(parseNote(text).callouts.map((c) => [c.type, c.position.offset])).toEqual([
      ["outer", 0],
      ["inner", text.indexOf("> [!inner]")],
    ]);
  });
});

describe("bad input never throws", () => {
  it.each([
    ["lone surrogates", "\ud800 [[A\udc00]] #t\ud83d"],
    ["replacement characters", "\ufffd[[\ufffd]] #\ufffd"],
    ["NUL", "a\u0000[[b]]\u0000#c"],
    ["unclosed everything", "[[a [b *c _d `e <f &g \\"],
    ["brackets", "[".repeat(20000) + "]".repeat(20000)],
    ["emphasis", "*a ".repeat(20000)],
    ["quotes", "> ".repeat(5000) + "[[deep]]"],
    ["deeper quotes", "> ".repeat(50000) + "[[deep]]"],
    ["nested emphasis", "*".repeat(60000) + "[[a]]" + "*".repeat(60000)],
    ["nested emphasis in a link", "[" + "_".repeat(30000) + "x" + "_".repeat(30000) + "](a.md)"],
    ["lists", Array.from({ length: 300 }, (_, i) => " ".repeat(i * 2) + "- x").join("\n")],
  ])("%s", (_name, text) => {
    expect(() => parseNote(text)).not.toThrow();
  });

  it("reads a 1 MB single line and a 5 MB note", () => {
    const line = "word [[Link]] #tag ".repeat(Math.ceil((1 << 20) / 19));
    const one = parseNote(line);
    expect(one.links.length).toBe(Math.ceil((1 << 20) / 19));
    const big = ("## Part\n\n" + "Some text with [[Link]] and #tag.\n\n".repeat(40)).repeat(3600);
    expect(big.length).toBeGreaterThan(5_000_000);
    const r = parseNote(big);
    expect(r.headings.length).toBe(3600);
    expect(r.tags.length).toBe(3600 * 40);
    expect(r.links.at(-1)!.position.offset).toBe(big.lastIndexOf("[[Link]]"));
  });

  it("still finds links under nesting no recursion could follow", () => {
    expect(links("> ".repeat(50000) + "[[deep]]").map((l) => l.target)).toEqual(["deep"]);
    expect(links("*".repeat(60000) + "[[a]]" + "*".repeat(60000)).map((l) => l.target)).toEqual(["a"]);
    const link = links("[" + "_".repeat(30000) + "x" + "_".repeat(30000) + "](a.md)")[0]!;
    expect([link.target, link.alias]).toEqual(["a.md", "x"]);
  });

  it("treats a value that is not text as an empty note", () => {
    expect(parseNote(undefined as unknown as string).links).toEqual([]);
  });
});
