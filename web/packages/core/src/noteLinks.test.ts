// @vitest-environment node
// The link graph's quick reading of a note against the full one: links, tags, aliases and front
// matter must come out the same, field for field, whether the quick reading read the note itself
// or handed it to the full reading.
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { rng, vault } from "../../../../bench/web-core/fixtures.mjs";
import { DIALECT_DIFFERENCES, DIALECT_TEXTS } from "../../editor/src/test-support/dialectCases";
import { parseNote } from "./note";
import { parseNoteLinks } from "./noteLinks";
import { randomNote } from "./test-support/markdownCorpus";
import { stringsOf } from "./test-support/testStrings";

/** Whether the quick reading read the note itself (the rest is then read on first use). */
function readQuickly(text: string): boolean {
  return Object.getOwnPropertyDescriptor(parseNoteLinks(text), "headings")?.get !== undefined;
}

function expectSameReading(text: string) {
  const quick = parseNoteLinks(text);
  const full = parseNote(text);
  const name = JSON.stringify(text.length > 2000 ? text.slice(0, 2000) : text);
  // Links and tags first: they are what the quick reading reads itself.
  expect(quick.links, name).toStrictEqual(full.links);
  expect(quick.tags, name).toStrictEqual(full.tags);
  expect(quick, name).toStrictEqual(full);
  // Field for field in the same order, so that a note written out reads alike either way.
  expect(Object.keys(quick), name).toEqual(Object.keys(full));
}


const SLOW = { timeout: 60_000 };

// Pieces of the syntax the quick reading reads itself, and a few of what it leaves to the full
// reading, joined at random: notes whose links and tags stand next to every kind of edge.
const PIECES = [
  "[[", "]]", "[", "]", "(", ")", "](", "|", "#", "#", "^", "!", "![[", "\n", "\n", "\n\n", " ", " ", "\t", "  \n",
  "word", "Plan", "café", "日本", "😀", "a_b", "x.md", "%20", "/", "-", ":", "10:30", "@", "mail@x.io", "https://x.io/p",
  "www.x.io", "mailto:a@b.c", "\n- ", "\n1. ", "\n* ", "\n- [ ] ", "\n# ", "\n## ", "\n  ", "\n    ", "\n```\n",
  "\n~~~\n", "\n---\n", "\n===\n", "\r\n", "\r", "\u00a0", "_", "*", "`", "\\", "&amp;", "<b>", "> ",
];

function piecesNote(seed: number): string {
  const r = rng(seed);
  let text = r.chance(0.2) ? "---\ntags: [a, b]\n---\n" : "";
  for (let n = 5 + r.below(40); n > 0; n--) {
    // Mostly the first pieces, so that most notes stay plain.
    text += PIECES[r.chance(0.85) ? r.below(PIECES.length - 8) : r.below(PIECES.length)];
  }
  return text;
}

// Notes where a link or tag stands next to something that changes what a reader sees: each is
// read alike by both, and the plain ones by the quick reading itself.
const TRICKY: [string, boolean][] = [
  // [text, read quickly]
  ["# Title\n\nSee [[Plan]] and [[Plan#Goals|the goals]] and ![[image.png]] #idea #project/alpha", true],
  ["[[A]][[B]]![[C]] [[D#^block]] [[#Local]] [[E|]] [[F#]]", true],
  ["[[unclosed and [[closed]] [[a|b|c]] [[x#y#z]] [[ spaced ]]", true],
  ["[the note](projects/Plan%20one.md) [web](https://example.com/x#y) [here](#) [top](Plan.md#Goals) [b](Plan.md#^id)", true],
  ["[#inside](x.md)#after [a](b.md)[[c]] [](empty.md) [x]()", true],
  ["#tag at start (#paren) a#not #123 #a/b/ #/a #ok-1_2 #café #日本語 [[L]]#glued", true],
  ["- [ ] task [[T1]] #t\n- [x] done [[T2]]\n1. one [[O]]\n2) two #two\n* star [[S]]\n+ plus", true],
  ["para [[a\nb]] over a line end", false],
  ["para\n    continued [[C]] #c\n\n    code [[NotLink]] #no", false],
  ["```js\n// #not-a-tag [[not-a-link]]\n```\n[[after]] #after", true],
  ["~~~~\n```\n[[in code]]\n~~~~\n[[out]]", true],
  ["```\nunterminated [[no]] #no", true],
  ["````\n```\n[[still code]]\n````\n[[out]]", true],
  ["  ```\nindented fence [[x]]\n  ```", false],
  ["`[[code]]` ``[[x]] ` `` [[real]]", false],
  ["\\[[escaped]] \\#escaped [[ok]]", false],
  ["&#91;&#91;entity]] &amp; [[ok]] Q&A #q", false],
  ["<!-- [[hidden]] #hidden -->\n[[shown]]", false],
  ["*[[a]]* **#b** _[[c]]_ ~~[[d]]~~ snake_case #snake_tag", false],
  ["snake_case #snake_tag_x a__b", true],
  ["> [[quoted]] #q\n> [!note] Title", false],
  ["| a | [[b\\|c]] |\n|---|---|\n| [[d]] | #e |", false],
  ["a | b\nno table [[x|y]] #t", true],
  ["[ref]: https://example.com\n[[ref]] [ref] #r", false],
  ["text[^1] [[x]]\n\n[^1]: note [[y]]", false],
  ["[^1] [a][b] [c][] [d] [#e] [[f]]", true],
  ["![alt](image.png) ![[embed.png]] !not [[x]]", false],
  ["See https://example.com/page. [[x]] www.example.com #t mail@example.com", true],
  ["[[https://example.com]] [[a www.b.com c]] [[mail@example.com]]", false],
  ["https://example.com/#frag #tag http://x.y/[[z]]", false],
  ["Note: time 10:30 [[Meeting: notes]] mailto:a@b.c", true],
  ["[[a]]\r\n#b [[c]]\r\n\r\n[d](e.md)", true],
  ["[[a]]\r#b [[c]]\r\r[d](e.md)", true],
  ["---\ntitle: x\ntags: [one, two]\naliases:\n  - Other\n---\n# H\n[[x]] #three", true],
  ["---\ntags: one two\naliases: a, b\n---\n", true],
  ["---\nbad: [\n---\n[[x]] #y", true],
  ["Setext [[a]]\n===\n\nTwo #b\n---\n- - -\n    code [[no]]", false],
  ["# H\n    code [[no]]", false],
  ["- a\n  b [[c]] #d\n- e", true],
  ["- a\n\n  b [[c]]", true],
  ["-     code in item [[x]]", false],
  ["<div>\n[[x]]\n</div>", false],
  ["line  \n#hard [[break]]", true],
  ["[a](b c) [[x]]", false],
  ["[a](b(c)) [[x]]", false],
  ["[[a]](b) [[x]]", false],
  ["[ a](b) [[x]]", false],
  ["[a]\n(b) [[x]]", true],
  ["a\u00a0#nbsp [[x]] #\u00e9t\u00e9 #😀 #a😀b", true],
  ["\0 [[x]]", false],
  ["\ufeff#bom [[x]]\n\ufeff# Not a heading #t\n\u00a0   #nbsp-indented [[y]]", true],
  ["a\u2028#ls [[x]]\u3000#ideographic", true],
  ["^[inline [[x]] #t] $[[m]]$ ==[[h]]== %%[[c]]%% {{[[t]]}}", true],
  ["Term\n: [[definition]] #d\n\nA[[b]]c#d e#f [[g]]!#h", true],
  ["1. [[a]]\n   continued #c\n10) #ten [[b]]\n- \n  [[empty item]]", true],
];

describe("the graph's quick reading of a note reads like the full one", () => {
  it.each(TRICKY)("on %j", (text, quick) => {
    expectSameReading(text);
    expect(readQuickly(text)).toBe(quick);
  });

  const written = [
    ...stringsOf(join(__dirname, "note.test.ts")),
    ...stringsOf(join(__dirname, "links.test.ts")),
    ...stringsOf(join(__dirname, "noteLinks.test.ts")),
    ...DIALECT_TEXTS,
    ...DIALECT_DIFFERENCES.map((d) => d.text),
  ];

  it("on every text of the tests, as it is and inside front matter, lists and CR LF notes", SLOW, () => {
    for (const text of written) {
      for (const variant of [
        text,
        `---\n${text}\n---\n[[Body]] #body`,
        `- ${text.replace(/\n/g, "\n  ")}`,
        `${text}\n\n[[After]] #after`,
        text.replace(/\n/g, "\r\n"),
      ]) {
        expectSameReading(variant);
      }
    }
    expectSameReading(written.join("\n"));
  });

  const SLICE = 500;
  it.each(Array.from({ length: 8 }, (_, i) => i * SLICE + 1))("on random notes from seed %i", SLOW, (first) => {
    for (let seed = first; seed < first + SLICE; seed++) expectSameReading(randomNote(seed));
  });

  it("on notes of pieces of links, tags and their edges, most of which it reads itself", SLOW, () => {
    let quick = 0;
    const notes = 20_000;
    for (let seed = 1; seed <= notes; seed++) {
      const text = piecesNote(seed);
      expectSameReading(text);
      if (readQuickly(text)) quick++;
    }
    expect(quick).toBeGreaterThan(notes / 4);
  });

  it("reads each note's own rest in full once, on first use, whichever note was read last", () => {
    const texts = ["# One\n\n[[a]] #x\n\nText ^one", "---\ntags: [t]\n---\n## Two\n\n[[b]]", "Three [[c]] #y ^three\n\nTwo\n==="];
    const quick = texts.map((text) => parseNoteLinks(text));
    expect(texts.every(readQuickly)).toBe(true);
    // Read backwards, each after all three were read quickly.
    for (let i = texts.length - 1; i >= 0; i--) {
      const full = parseNote(texts[i]!);
      expect(quick[i]!.headings).toStrictEqual(full.headings);
      expect(quick[i]!.blockIds).toStrictEqual(full.blockIds);
      expect(quick[i]!.callouts).toStrictEqual(full.callouts);
      expect(quick[i]!.headings).toBe(quick[i]!.headings);
    }
    expect(quick.map((q) => q.headings.map((h) => h.text))).toEqual([["One"], ["Two"], ["Two"]]);
    expect(quick.map((q) => q.blockIds)).toEqual([["one"], [], ["three"]]);
  });

  it("on the benchmark's vault, most of which it reads itself", SLOW, () => {
    let quick = 0;
    const files = vault({ notes: 1000, bigNotes: 1, attachments: 0 });
    for (const file of files) {
      expectSameReading(file.content!);
      if (readQuickly(file.content!)) quick++;
    }
    expect(quick).toBe(files.length);
  });
});
