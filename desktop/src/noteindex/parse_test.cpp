/*
 * Pins down, through tables of input and expected result, which paths count as notes, how titles
 * are made, what is read as a tag or link, and how both are stored. tags_of and links_of run the
 * whole of parse_note, so fence removal takes part in the tag and link cases too. Several inputs
 * spell out UTF-8 bytes to reach the rules for non-ASCII letters, numbers and white space.
 */
#include "desktop/src/noteindex/parse.hpp"

#include <gtest/gtest.h>

namespace korvel::desktop::noteindex {
namespace {

using List = std::vector<std::string>;

List tags_of(const std::string& text) { return parse_note("n.md", text).tags; }
List links_of(const std::string& text) { return parse_note("n.md", text).links; }

TEST(IsNotePath, MatchesTheTwoEndingsInAnyCase) {
  // "md" fails for want of the dot. The last case ends in a letter whose lower case is still not a
  // plain "d", so it is no note even after full folding.
  struct Case {
    const char* path;
    bool note;
  } cases[] = {
      {"a.md", true},       {"dir/A.MD", true},  {"x.Markdown", true}, {".md", true},
      {"a.txt", false},     {"a.mdx", false},    {"md", false},        {"a.md.bak", false},
      {"\xC3\x9C.MD", true},
      // Endings that only full lower-casing of non-ASCII characters makes: the Kelvin sign is "k".
      {"x.mar\xE2\x84\xAA" "down", true}, {"\xC3\x9C\xC3\x9C\xC3\x9C\xC3\x9C\xC3\x9C.MARKDOWN", true},
      {"n.m\xE1\xB8\x8E", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_note_path(c.path), c.note) << c.path;
}

TEST(NoteTitle, IsTheFileNameWithoutTheNoteExtension) {
  EXPECT_EQ(note_title("Folder/Plan.md"), "Plan");
  EXPECT_EQ(note_title("a/b.c.MD"), "b.c");
  // The name is nothing but extension, so an empty title is a valid result.
  EXPECT_EQ(note_title(".md"), "");
  EXPECT_EQ(note_title("x.markdown"), "x");
  EXPECT_EQ(note_title("dir/readme"), "readme");
  // An extension that does not mark a note stays in the title.
  EXPECT_EQ(note_title("dir/a.txt"), "a.txt");
}

TEST(Tags, FollowTheTagRules) {
  // In "#a#b #c" the second "#" follows a letter, so "b" is no tag, while "#c" after the space is.
  // "#a//b" shows that an empty middle part still gives the parent "a/".
  struct Case {
    std::string text;
    List tags;
  } cases[] = {
      {"#first word", {"first"}},
      {"word#not a tag", {}},
      {"1#no", {}},
      {"(#paren) and (#x)", {"paren", "x"}},
      {"# Heading\n## Sub", {}},
      {"##double", {}},
      {"\xEF\xBB\xBF#bom", {}},                 // the byte-order mark is neither space nor "("
      {"#123 #\xD9\xA3\xD9\xA4 #\xE2\x85\xA8", {}},  // numbers only (Nd, Nl)
      {"#1a #- #_", {"1a", "-", "_"}},
      {"#/a #a/ #/", {}},
      {"#a//b", {"a", "a/", "a//b"}},
      {"#Project/Alpha #project", {"project", "project/alpha"}},
      {"#Tag #TAG #tag", {"tag"}},
      {"#a/b then #a", {"a", "a/b"}},
      {"#2024/05", {"2024", "2024/05"}},
      {"#cafe\xCC\x81", {"cafe"}},  // a combining mark ends the tag
      {"#Caf\xC3\xA9", {"caf\xC3\xA9"}},
      {"a\xE3\x80\x80#ideo b\xC2\xA0#nbsp", {"ideo", "nbsp"}},  // Unicode white space before "#"
      {"line\n#next\r\n#crlf", {"next", "crlf"}},
      {"#a#b #c", {"a", "c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(tags_of(c.text), c.tags) << c.text;
}

TEST(Tags, AreNotReadInsideClosedFences) {
  EXPECT_EQ(tags_of("```\n#hidden\n```\n#shown"), (List{"shown"}));
  // With no closing line nothing is removed, and the text after the opening line is read as usual.
  EXPECT_EQ(tags_of("```js\n#open\nno close"), (List{"open"}));
  // The "~~~~" line closes the block opened with backticks, leaving only "#b" to be found.
  EXPECT_EQ(tags_of("```python\n#a\n~~~~\n#b"), (List{"b"}));
  // The carriage return belongs to the rest of each fence line, so CRLF text closes its fences as
  // well.
  EXPECT_EQ(tags_of("```\r\n#a\r\n```\r\n#b\r\n"), (List{"b"}));
  EXPECT_EQ(tags_of("x ```\n#a\n```"), (List{"a"}));  // a fence opens only at a line start
  // Fences in the middle of the text: "^" must still mean a line start there.
  EXPECT_EQ(tags_of("#one\n~~~\n#two\n~~~\n#three\n```\n#four\n```\n"), (List{"one", "three"}));
}

TEST(StripFences, RemovesFromOpeningToClosingLineKeepingTheLineFeedAfter) {
  // The match ends before the line feed of the closing line: "a\n" and "\nb" remain and join with
  // an empty line between them.
  EXPECT_EQ(strip_fences("a\n```\ncode\n```\nb"), "a\n\nb");
  EXPECT_EQ(strip_fences("no fences"), "no fences");
  EXPECT_EQ(strip_fences("```\nunclosed"), "```\nunclosed");
}

TEST(WikiLinks, TakeTheTargetBeforeAliasOrHeading) {
  // White space alone counts as a target and trims to an empty string, whereas "[[#heading]]" has
  // no character before the "#" and gives no link at all.
  struct Case {
    std::string text;
    List links;
  } cases[] = {
      {"[[Target]]", {"Target"}},
      {"[[Target|Alias]] [[Other#Heading]]", {"Target", "Other"}},
      {"![[image.png]]", {"image.png"}},
      {"[[  spaced  ]]", {"spaced"}},
      {"[[   ]]", {""}},
      {"[[unclosed", {"unclosed"}},
      {"[[line\nbreak]]", {"line"}},
      {"[[#heading]]", {}},
      {"[[a]] [[a]]", {"a", "a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(links_of(c.text), c.links) << c.text;
}

TEST(MarkdownLinks, KeepRelativeTargetsOnly) {
  // A space directly after the parenthesis prevents a match; a space later on ends the target,
  // which is how a quoted title is left out.
  struct Case {
    std::string text;
    List links;
  } cases[] = {
      {"[x](notes/b.md)", {"notes/b.md"}},
      {"[x](My%20Note.md#part)", {"My Note.md"}},
      {"[x](https://example.com) [m](mailto:a@b.c) [c](c:x.md)", {}},
      {"[x](#anchor)", {}},
      {"[x](a.md \"title\")", {"a.md"}},
      {"[x]( a.md)", {}},
      {"![img](pics/p.png)", {"pics/p.png"}},
      {"[x](a.md\xE3\x80\x80rest)", {"a.md"}},  // Unicode white space ends the target
  };
  for (const auto& c : cases) EXPECT_EQ(links_of(c.text), c.links) << c.text;
}

TEST(Links, WikiLinksComeBeforeMarkdownLinks) {
  // The order is by kind and not by position: the second [[A]] stands after the Markdown link in
  // the text but before it in the list.
  EXPECT_EQ(links_of("[[A]] then [b](B.md) then [[A]]"), (List{"A", "A", "B.md"}));
  EXPECT_EQ(links_of("```\n[[hidden]]\n```\n[[shown]]"), (List{"shown"}));
}

TEST(Encodings, AreTheStoredForms) {
  // One space opens the text and one more is added for an empty list.
  EXPECT_EQ(encode_tags({}), "  ");
  EXPECT_EQ(encode_tags({"a", "b/c"}), " a b/c ");
  EXPECT_EQ(encode_links({}), "[]");
  // Quotes, backslashes and control characters are escaped, but UTF-8 letters are stored as they
  // are.
  EXPECT_EQ(encode_links({"a \"q\"", "caf\xC3\xA9", "back\\slash", "\x01"}),
            "[\"a \\\"q\\\"\",\"caf\xC3\xA9\",\"back\\\\slash\",\"\\u0001\"]");
}

}  // namespace
}  // namespace korvel::desktop::noteindex
