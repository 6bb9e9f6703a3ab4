import { describe, expect, it } from "vitest";
import { EditorState, type StateCommand } from "@codemirror/state";
import {
  cycleHeading, insertCodeBlock, insertLink, insertRule, setHeading, toggleBold, toggleBulletList, toggleCode,
  toggleHighlight, toggleItalic, toggleOrderedList, toggleQuote, toggleStrikethrough, toggleTask, wrapInWikilink,
} from "./format";
import { korvelMarkdownLanguage } from "./dialect";
import { run, stateOf } from "./test-support/marked";

const cases: [string, StateCommand, string, string][] = [
  ["bold on a word", toggleBold, "a ⟨word⟩ b", "a **⟨word⟩** b"],
  ["bold again", toggleBold, "a **⟨word⟩** b", "a ⟨word⟩ b"],
  ["bold over its marks", toggleBold, "a ⟨**word**⟩ b", "a ⟨word⟩ b"],
  ["bold at a cursor", toggleBold, "a ‸b", "a **‸**b"],
  ["italic, code, strike and highlight marks", toggleItalic, "⟨i⟩", "*⟨i⟩*"],
  ["inline code", toggleCode, "⟨c⟩", "`⟨c⟩`"],
  ["strikethrough", toggleStrikethrough, "⟨s⟩", "~~⟨s⟩~~"],
  ["highlight", toggleHighlight, "⟨h⟩", "==⟨h⟩=="],
  ["every range", toggleBold, "⟨a⟩ ⟨**b**⟩", "**⟨a⟩** ⟨b⟩"],
  ["a marker at the start of the note", toggleBold, "⟨a⟩**", "**⟨a⟩****"],

  ["task on text", toggleTask, "  text‸", "  - [ ] text‸"],
  ["task on a bullet", toggleTask, "* item‸", "* [ ] item‸"],
  ["task on a number", toggleTask, "1. item‸", "1. [ ] item‸"],
  ["task checked", toggleTask, "- [ ] do‸", "- [x] do‸"],
  ["task unchecked", toggleTask, "- [x] done‸", "- [ ] done‸"],
  ["task with an upper-case X", toggleTask, "3) [X] done‸", "3) [ ] done‸"],
  ["an empty task box", toggleTask, "- [ ]‸", "- [x]‸"],
  ["task on every selected line once", toggleTask, "⟨a\nb⟩ ‸", "- [ ] ⟨a\n- [ ] b⟩ ‸"],
  ["task at the line start", toggleTask, "‸a", "- [ ] ‸a"],

  ["heading 2 on text", setHeading(2), "‸t", "## ‸t"],
  ["heading 2 on a heading 4", setHeading(2), "#### t‸", "## t‸"],
  ["heading 2 on heading 2 lines", setHeading(2), "## ⟨a\n## b⟩", "⟨a\nb⟩"],
  ["heading 2 on mixed lines", setHeading(2), "## ⟨a\nb⟩", "## ⟨a\n## b⟩"],
  ["heading 0", setHeading(0), "### a‸", "a‸"],
  ["a tag is no heading", setHeading(1), "#tag‸", "# #tag‸"],
  ["cycle from text", cycleHeading, "t‸", "# t‸"],
  ["cycle from H1", cycleHeading, "# t‸", "## t‸"],
  ["cycle from H2", cycleHeading, "## t‸", "### t‸"],
  ["cycle from H3", cycleHeading, "### t‸", "t‸"],
  ["cycle from H5", cycleHeading, "##### t‸", "t‸"],

  ["bullets on", toggleBulletList, "⟨a\nb⟩", "- ⟨a\n- b⟩"],
  ["bullets off", toggleBulletList, "  - ⟨a\n  * b⟩", "  ⟨a\n  b⟩"],
  ["bullets over a task drop its box", toggleBulletList, "- [ ] ⟨a⟩", "- ⟨a⟩"],
  ["bullets replace numbers", toggleBulletList, "1. ⟨a\n2) b⟩", "- ⟨a\n- b⟩"],
  ["bullets on a blank single line", toggleBulletList, "‸", "- ‸"],
  ["numbers skip blank lines", toggleOrderedList, "⟨a\n\nb⟩", "1. ⟨a\n\n2. b⟩"],
  ["numbers off", toggleOrderedList, "1. ⟨a\n10) b⟩", "⟨a\nb⟩"],
  ["numbers replace bullets and boxes", toggleOrderedList, "- [x] ⟨a\n* b⟩", "1. ⟨a\n2. b⟩"],

  ["quote on", toggleQuote, "⟨a\n\nb⟩", "> ⟨a\n> \n> b⟩"],
  ["quote off", toggleQuote, ">⟨a\n> b⟩", "⟨a\nb⟩"],
  ["quote on mixed lines adds to all", toggleQuote, "> ⟨a\nb⟩", "> > ⟨a\n> b⟩"],

  ["code block on a blank line", insertCodeBlock, "a\n‸\nb", "a\n```\n‸\n```\nb"],
  ["code block around lines", insertCodeBlock, "x⟨a\nb⟩y", "```‸\nxa\nby\n```"],
  ["rule on a blank line", insertRule, "a\n‸", "a\n---\n‸"],
  ["rule after text", insertRule, "te‸xt\nnext", "text\n\n---\n‸\nnext"],
  ["link on a web address", insertLink, "⟨https://a.b/c⟩", "[‸](https://a.b/c)"],
  ["link on text", insertLink, "⟨text⟩", "[text](⟨https://⟩)"],
  ["link at a cursor", insertLink, "‸", "[](⟨https://⟩)"],
  ["link on an address with a space", insertLink, "⟨http://a b⟩", "[http://a b](⟨https://⟩)"],
  ["wiki link at a cursor", wrapInWikilink, "‸", "[[‸]]"],
  ["wiki link around text", wrapInWikilink, "⟨Plan⟩", "[[⟨Plan⟩]]"],
];

describe("formatting commands", () => {
  it.each(cases)("%s", (_name, command, before, after) => {
    expect(run(command, before)).toBe(after);
  });

  it.each(cases.map(([name, command, before]) => [name, command, before] as const))(
    "do nothing in a read-only note: %s",
    (_name, command, before) => {
      expect(run(command, before, EditorState.readOnly.of(true))).toBe(false);
    },
  );

  // Typing "two" between a pair just inserted and toggling again ends the span: the cursor steps
  // over its closing mark instead of opening a new pair there.
  it.each([
    ["bold", toggleBold, "one **two‸** x", "one **two**‸ x"],
    ["italic", toggleItalic, "one *two‸* x", "one *two*‸ x"],
    ["italic with underscores is another mark", toggleItalic, "one _two‸_ x", "one _two*‸*_ x"],
    ["inline code", toggleCode, "one `two‸` x", "one `two`‸ x"],
    ["strikethrough", toggleStrikethrough, "one ~~two‸~~ x", "one ~~two~~‸ x"],
    ["highlight", toggleHighlight, "one ==two‸== x", "one ==two==‸ x"],
    ["at the end of the note", toggleBold, "**two‸**", "**two**‸"],
    ["only the cursor that sits before a closing mark", toggleBold, "**a‸** b‸", "**a**‸ b**‸**"],
    ["italic before the close of bold opens a pair", toggleItalic, "**two‸**", "**two*‸***"],
    ["bold before the close of italic opens a pair", toggleBold, "*two‸*", "*two**‸***"],
    ["inside a span, away from its close", toggleBold, "**tw‸o**", "**tw**‸**o**"],
    ["before an opening mark", toggleBold, "‸**two**", "**‸****two**"],
    ["an empty pair is still taken off", toggleBold, "one **‸**", "one ‸"],
    ["a selection before the close is still wrapped", toggleBold, "**t⟨wo⟩**", "**t**⟨wo⟩****"],
  ])("end a span when the cursor sits before its closing mark: %s", (_name, command, before, after) => {
    expect(run(command, before, korvelMarkdownLanguage())).toBe(after);
  });

  it("insert the note's own line breaks", () => {
    let state = stateOf("a\n‸", [], "\r\n");
    insertRule({ state, dispatch: (tr) => (state = tr.state) });
    expect(state.sliceDoc()).toBe("a\r\n---\r\n");
    expect(state.selection.main.head).toBe(state.doc.length);
  });

  it("keep a backward selection backward", () => {
    let state = EditorState.create({ doc: "word", selection: { anchor: 4, head: 0 } });
    toggleBold({ state, dispatch: (tr) => (state = tr.state) });
    expect(state.selection.main).toMatchObject({ anchor: 6, head: 2 });
  });

  it("count a \\r\\n line break as one position", () => {
    let state = stateOf("⟨a\nb⟩", [], "\r\n");
    insertLink({ state, dispatch: (tr) => (state = tr.state) });
    expect(state.sliceDoc()).toBe("[a\r\nb](https://)");
    expect(state.sliceDoc(state.selection.main.from, state.selection.main.to)).toBe("https://");
  });

  it("label every edit as formatting", () => {
    const state = stateOf("⟨a⟩");
    toggleBold({ state, dispatch: (tr) => expect(tr.isUserEvent("input.format")).toBe(true) });
  });
});
