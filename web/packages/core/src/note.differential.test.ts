// @vitest-environment node
// The fast note reader against the first one, which builds a full syntax tree with the editor's
// Markdown parser: both must give the same result, field for field, on every text the tests use,
// on thousands of seeded random notes and on the benchmark's vault.
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { bigNote, vault } from "../../../../bench/web-core/fixtures.mjs";
import { DIALECT_DIFFERENCES, DIALECT_TEXTS } from "../../editor/src/test-support/dialectCases";
import { readFrontmatter, readYaml } from "./frontmatter";
import { parseNote } from "./note";
import { randomNote } from "./test-support/markdownCorpus";
import { stringsOf } from "./test-support/testStrings";
import { parseNoteByTree } from "./test-support/referenceNote";

function expectSameReading(text: string) {
  const fast = parseNote(text);
  expect(fast, JSON.stringify(text.length > 2000 ? text.slice(0, 2000) : text)).toStrictEqual(parseNoteByTree(text));
  expect(Object.keys(fast.frontmatter ?? {})).toEqual(Object.keys(parseNoteByTree(text).frontmatter ?? {}));
}


// Both readers on megabytes of text: generous time for a busy machine.
const SLOW = { timeout: 60_000 };

describe("the fast reader reads like the tree reader", () => {
  const written = [
    ...stringsOf(join(__dirname, "note.test.ts")),
    ...stringsOf(join(__dirname, "links.test.ts")),
    ...DIALECT_TEXTS,
    ...DIALECT_DIFFERENCES.map((d) => d.text),
  ];

  it("on every text of the tests, as it is and inside front matter, quotes, lists and CR LF notes", SLOW, () => {
    expect(written.length).toBeGreaterThan(300);
    for (const text of written) {
      for (const variant of [
        text,
        `---\n${text}\n---\n[[Body]] #body`,
        text.replace(/^/gm, "> "),
        `- ${text.replace(/\n/g, "\n  ")}`,
        text.replace(/\n/g, "\r\n"),
      ]) {
        expectSameReading(variant);
      }
    }
    expectSameReading(written.join("\n"));
    expectSameReading(written.join("\n\n"));
  });

  // Seeds in slices, so a failure names a narrow range; the corpus is about 2.3 MB of notes.
  const SLICE = 250;
  it.each(Array.from({ length: 16 }, (_, i) => i * SLICE + 1))("on random notes from seed %i", SLOW, (first) => {
    for (let seed = first; seed < first + SLICE; seed++) expectSameReading(randomNote(seed));
  });

  it("on notes of the benchmark's vault, and a 1 MB one", SLOW, () => {
    for (const file of vault({ notes: 300, bigNotes: 0, attachments: 0 })) expectSameReading(file.content!);
    expectSameReading(bigNote());
  });

  // The whole 44 MB vault takes the tree reader about ten seconds; run it with KORVEL_FULL_VAULT=1.
  it.runIf(process.env.KORVEL_FULL_VAULT === "1")("on the whole benchmark vault", { timeout: 600_000 }, () => {
    for (const file of vault()) if (file.content !== undefined) expectSameReading(file.content);
  });
});

/** The same values, and keys in the same order ("constructor" is a key here, so no strict
 *  comparison of types). */
function expectSameFrontmatter(yaml: string) {
  const fast = readFrontmatter(yaml);
  const slow = readYaml(yaml);
  expect(fast, JSON.stringify(yaml)).toEqual(slow);
  expect(JSON.stringify(fast)).toBe(JSON.stringify(slow));
}

describe("plain front matter read directly", () => {
  const VALUES = [
    "x", "Plan one", "2024-05-03", "12:30", "a # b", "a#b", "1", "-1", "+1", "1.5", "1e3", "0x1F", "0o17", ".inf", "-.Inf", ".nan",
    "true", "False", "TRUE", "yes", "null", "Null", "~", "", "  ", "'q'", "\"q\"", "[a, b]", "[a,b]", "[ a , b ]", "[]", "[a, , b]",
    "[a, b,]", "[a, [b]]", "[a, 'b']", "[1, a]", "[null]", "{a: 1}", "&anchor x", "*alias", "!tag x", "| x", "> x", "@x", "`x`", "%x",
    "café", "日本語", "naïve résumé", "—dash", "a\u00a0b", "a\tb", "x  ", "a  b", "a: b", "a:b", "http://x.y", "(paren)", "a, b c",
    "-", "- x", "?x", ":x", "a'b", "\u2028", "😀", "1_000", "0b1", "12e", "__proto__",
  ];
  const KEYS = ["title", "tags", "aliases", "a-b", "a_b", "A", "true", "null", "1", "key with space", "__proto__", "constructor", "tag"];

  it("gives what the YAML library gives, on every value and key", SLOW, () => {
    for (const value of VALUES) {
      for (const key of KEYS) {
        for (const yaml of [`${key}: ${value}`, `${key}:${value}`, `${key}:\n  - ${value}\n  - other`, `${key}:\n- ${value}`, `a: 1\n${key}: ${value}\na: 2`]) {
          expectSameFrontmatter(yaml);
        }
      }
    }
  });

  it.each([
    "tags:\n  - a\n  - b\nnext: x",
    "tags:\n  - a\n    - b",
    "tags:\n  - a\n - b",
    "tags:\n\n  - a\n\n  - b\n",
    "tags:\nnext: x",
    "tags:\n  -\n  - b",
    "title: x\n  more",
    "title: x\n# comment",
    "title: x\n---\nb: y",
    "title: x\n...",
    "Title: a\ntitle: b",
    "a: 1\n\n\nb: 2",
    " a: 1",
  ])("gives what the YAML library gives on %j", (yaml) => expectSameFrontmatter(yaml));
});
