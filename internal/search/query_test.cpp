/*
 * Pins down how a search text becomes a Query, how that Query scores a note, and which line is
 * shown for it. The scoring and snippet tests feed literal query text through parse, so a change
 * in parsing can fail them as well. Notes are plain strings and no state is shared between tests.
 * The last test compares the two term patterns directly, then returns to parse for the combined
 * effect.
 */
#include "internal/search/query.hpp"

#include <gtest/gtest.h>

namespace korvel::search {
namespace {

using V = std::vector<std::string>;

TEST(Parse, Terms) {
  // The one-token quote "single" joins the words, since a phrase needs at least two tokens. A
  // minus is read only for terms without a prefix, so -tag:x lands in tags like the others.
  Query q = parse("meet \"Project Plan\" \"single\" -Draft TAG:Work tag:#home path:Projects/ FILE:Idea -tag:x");
  EXPECT_EQ(q.words, (V{"meet", "single"}));
  // ASSERT rather than EXPECT, because phrases[0] below would be out of range on an empty vector.
  ASSERT_EQ(q.phrases.size(), 1u);
  EXPECT_EQ(q.phrases[0], (V{"project", "plan"}));
  EXPECT_EQ(q.exclude, (V{"draft"}));
  EXPECT_EQ(q.tags, (V{"work", "home", "x"}));
  EXPECT_EQ(q.paths, (V{"projects/"}));
  EXPECT_EQ(q.files, (V{"idea"}));
}

TEST(Parse, EdgeForms) {
  // The last term matches as a minus plus the run "--", which holds no token, so exclude stays
  // empty too.
  EXPECT_TRUE(parse("?! ... ---").empty());
  EXPECT_TRUE(parse("").empty());
  EXPECT_TRUE(parse("\"\"").empty());
  Query open = parse("\"half open phrase");
  ASSERT_EQ(open.phrases.size(), 1u);
  EXPECT_EQ(open.phrases[0], (V{"half", "open", "phrase"}));
  // A quote inside a bare run still makes the term count as quoted.
  Query mixed = parse("ab\"cd");
  EXPECT_TRUE(mixed.words.empty());
  ASSERT_EQ(mixed.phrases.size(), 1u);
  EXPECT_EQ(mixed.phrases[0], (V{"ab", "cd"}));
  EXPECT_EQ(parse("tag:Caf\xc3\xa9").tags, (V{"cafe"}));
  // An excluded phrase is split, so either token alone rules a note out.
  EXPECT_EQ(parse("-\"two words\"").exclude, (V{"two", "words"}));
}

// A nullopt means no match, while 0 is a match by filters or exclusions alone. Each body token
// that begins with a word adds 1, each such title token 5, and a phrase 3: "meet" against
// Meeting.md with "we meet" gives 1 + 5 = 6. Exclusions look at the text only, so Draft.md still
// passes -draft.
TEST(Score, WordsPhrasesAndFilters) {
  struct Case {
    const char* query;
    const char* path;
    const char* text;
    std::optional<int> want;
  } cases[] = {
      {"meet", "a.md", "Meetings today", 1},
      {"meet", "Meeting.md", "we meet", 6},
      {"meet", "a.md", "nothing here", std::nullopt},
      {"\"project plan\"", "a.md", "the project planning", 3},
      {"\"project plan\"", "a.md", "plan project", std::nullopt},
      {"\"plan\"", "a.md", "planning", 1},
      {"-draft", "a.md", "drafts here", std::nullopt},
      {"-draft", "a.md", "final", 0},
      {"-draft", "Draft.md", "final", 0},
      {"-tag:draft", "a.md", "#draft", 0},
      {"-tag:draft", "a.md", "no tag", std::nullopt},
      {"TAG:Work", "a.md", "#work/x", 0},
      {"tag:#work", "a.md", "#Work", 0},
      {"tag:cafe", "a.md", "#Caf\xc3\xa9", 0},
      {"tag:caf\xc3\xa9", "a.md", "#Caf\xc3\xa9", 0},
      {"path:projects/", "Projects/a.md", "", 0},
      {"path:projects/", "Other/a.md", "", std::nullopt},
      {"file:idea", "x/Ideas.md", "", 0},
      {"file:idea", "Ideas/x.md", "", std::nullopt},
      {"a b", "n.md", "a b a", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(score(parse(c.query), c.path, c.text), c.want) << c.query << " / " << c.text;
}

TEST(Snippet, Lines) {
  Query q = parse("plan");
  EXPECT_EQ(snippet("---\ntitle: x\n---\nfirst\r\nthe Plan here\rlast", q).snippet, "the Plan here");
  EXPECT_EQ(snippet("---\ntitle: x\n---\nfirst\r\nthe Plan here\rlast", q).line, 5);
  // No line with a term: the first line that is not empty or "---".
  SnippetResult none = snippet("\n---\n  intro  \nmore", parse("zzz"));
  EXPECT_EQ(none.snippet, "intro");
  EXPECT_EQ(none.line, 3);
  SnippetResult empty = snippet("\n---\n", parse("zzz"));
  EXPECT_EQ(empty.snippet, "");
  EXPECT_EQ(empty.line, 1);
  // Phrases contribute their first token.
  EXPECT_EQ(snippet("a\nproject planning", parse("\"project plan\"")).line, 2);
}

TEST(Snippet, LongLineWindow) {
  // 300 characters, the match is the 200th character.
  std::string line = std::string(198, 'x') + " target" + std::string(300 - 198 - 7, 'y');
  ASSERT_EQ(line.size(), 300u);
  SnippetResult r = snippet(line, parse("target"));
  const std::string ell = "\xE2\x80\xA6";
  ASSERT_EQ(r.snippet.substr(0, 3), ell);
  ASSERT_EQ(r.snippet.substr(r.snippet.size() - 3), ell);
  std::string inner = r.snippet.substr(3, r.snippet.size() - 6);
  EXPECT_EQ(inner.size(), 160u);
  // The match has 199 characters before it, so the window starts at 199 - 60 = 139 and ends at
  // 299, one short of the line's end; hence an ellipsis on both sides.
  EXPECT_EQ(inner, line.substr(139, 160));
  // The window counts characters, not bytes.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xc3\xa9";
  SnippetResult w = snippet(wide, parse("zzz"));
  // With no term found the window starts at 0: 160 characters of two bytes each make 320 bytes,
  // with an ellipsis only at the end.
  EXPECT_EQ(w.snippet, wide.substr(0, 320) + ell);
}

}  // namespace
}  // namespace korvel::search

#include <re2/re2.h>

#include "internal/search/query_pattern.hpp"

namespace korvel::search {
namespace {

TEST(QueryPattern, BothSpellingsCompileAndDifferOnlyInSpace) {
  RE2 ascii(kQueryTermPattern);
  RE2 unicode(kQueryTermPatternUnicodeSpace);
  ASSERT_TRUE(ascii.ok()) << ascii.error();
  ASSERT_TRUE(unicode.ok()) << unicode.error();
  std::string a, b;
  // A no-break space splits terms only under the Unicode reading.
  ASSERT_TRUE(RE2::PartialMatch("x\xc2\xa0y", unicode, nullptr, nullptr, nullptr, &a));
  // The null arguments skip groups 1 to 3, so the string receives group 4, the bare run.
  ASSERT_TRUE(RE2::PartialMatch("x\xc2\xa0y", ascii, nullptr, nullptr, nullptr, &b));
  EXPECT_EQ(a, "x");
  EXPECT_EQ(b, "x\xc2\xa0y");
  // Through the companion's parser the no-break space then only separates tokens.
  EXPECT_EQ(parse("x\xc2\xa0y").words, (std::vector<std::string>{"x", "y"}));
}

}  // namespace
}  // namespace korvel::search
