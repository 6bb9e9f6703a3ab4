/*
 * Checks search at two levels: first the pure steps (parsing a query, building the MATCH text and
 * the SQL, choosing and cutting the shown line) on literal input, then whole searches over a
 * temporary vault. In the whole searches a test writes notes, calls sync() to index them, and only
 * then searches. Matching and ranking come from the index, while the shown line is read from the
 * vault file at search time, so a file changed after the sync can be matched by its old content.
 */
#include "desktop/src/noteindex/search.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "desktop/src/noteindex/replies.hpp"
#include "desktop/src/noteindex/sync.hpp"
#include "desktop/testing/noteindex.hpp"

namespace korvel::desktop::noteindex {
namespace {

using testing::TempDir;
using List = std::vector<std::string>;

// Each row gives the query and then the expected lists in the order of the struct's fields. A
// quoted single word becomes a plain term, an excluded phrase falls apart into separate excluded
// words, and "tag:" without a value is just the word "tag". "tag:#" does count as a filter, with
// an empty value.
TEST(ParseQuery, FillsTheSixLists) {
  struct Case {
    std::string text;
    List terms;
    std::vector<List> phrases;
    List excluded, tags, paths, files;
  } cases[] = {
      {"hello wor", {"hello", "wor"}, {}, {}, {}, {}, {}},
      {"\"big world\"", {}, {{"big", "world"}}, {}, {}, {}, {}},
      {"\"big\"", {"big"}, {}, {}, {}, {}, {}},
      {"-archive", {}, {}, {"archive"}, {}, {}, {}},
      {"-\"old archive\"", {}, {}, {"old", "archive"}, {}, {}, {}},
      {"tag:#Work", {}, {}, {}, {"work"}, {}, {}},
      {"TAG:work -tag:x", {}, {}, {}, {"work", "x"}, {}, {}},
      {"tag:#", {}, {}, {}, {""}, {}, {}},
      {"tag:##a", {}, {}, {}, {"a"}, {}, {}},
      {"tag:café", {}, {}, {}, {"cafe"}, {}, {}},
      {"path:a_b% file:READ", {}, {}, {}, {}, {"a_b%"}, {"read"}},
      {"Path:\"My Notes\"", {}, {}, {}, {}, {"my notes"}, {}},
      {"tag:", {"tag"}, {}, {}, {}, {}, {}},
      {"foo-bar", {"foo", "bar"}, {}, {}, {}, {}, {}},
      {"\"unclosed phrase here", {}, {{"unclosed", "phrase", "here"}}, {}, {}, {}, {}},
      {"a\xE3\x80\x80" "b", {"a", "b"}, {}, {}, {}, {}, {}},  // ideographic space separates tokens
      {"\"one-two\"", {}, {{"one", "two"}}, {}, {}, {}, {}},
      {"Ça \"Déjà Vu\"", {"ca"}, {{"deja", "vu"}}, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    const auto q = parse_query(c.text);
    EXPECT_EQ(q.terms, c.terms) << c.text;
    EXPECT_EQ(q.phrases, c.phrases) << c.text;
    EXPECT_EQ(q.excluded, c.excluded) << c.text;
    EXPECT_EQ(q.tags, c.tags) << c.text;
    EXPECT_EQ(q.paths, c.paths) << c.text;
    EXPECT_EQ(q.files, c.files) << c.text;
  }
}

TEST(ParseQuery, TextsWithoutWordsGiveNothing) {
  for (const char* text : {"", "   ", "!!!", "-", "\"", "\"   \"", "- -- ---", "\xE3\x80\x80"})
    EXPECT_TRUE(parse_query(text).empty()) << text;
}

// Operators typed by the user come out as lowercase quoted words, so FTS5 looks for "or" and
// "near" instead of obeying them.
TEST(MatchText, QuotesEveryWordSoNoSyntaxGetsThrough) {
  EXPECT_EQ(match_text(parse_query("hello wor")), "\"hello\"* AND \"wor\"*");
  // Terms go before phrases, whatever order they were typed in.
  EXPECT_EQ(match_text(parse_query("\"big world\" x")), "\"x\"* AND \"big world\"");
  EXPECT_EQ(match_text(parse_query("a OR b NOT c NEAR(d e) title:x ^f g*")),
            "\"a\"* AND \"or\"* AND \"b\"* AND \"not\"* AND \"c\"* AND \"near\"* AND \"d\"* AND \"e\"* AND \"title\"* AND "
            "\"x\"* AND \"f\"* AND \"g\"*");
  EXPECT_EQ(match_text(parse_query("tag:x")), "");
}

TEST(LikePattern, EscapesTheWildcards) {
  EXPECT_EQ(like_pattern("a_b%"), "%a\\_b\\%%");
  // The escape character must itself be doubled, or it would swallow the meaning of the character
  // after it.
  EXPECT_EQ(like_pattern("c:\\x"), "%c:\\\\x%");
  EXPECT_EQ(like_pattern(""), "%%");
}

TEST(MakeSnippet, TrimsAndCutsAt160Characters) {
  EXPECT_EQ(make_snippet("  hi \t"), "hi");
  const std::string exact(160, 'x');
  EXPECT_EQ(make_snippet(exact), exact);
  EXPECT_EQ(make_snippet(std::string(200, 'y')), std::string(160, 'y') + "\xE2\x80\xA6");
  // "é" takes two bytes, so 170 of them are 340 bytes. The cut must fall after 160 characters (320
  // bytes); counting bytes would keep only 80 and could split a character elsewhere.
  std::string wide;
  for (int i = 0; i < 170; ++i) wide += "\xC3\xA9";
  std::string want;
  for (int i = 0; i < 160; ++i) want += "\xC3\xA9";
  EXPECT_EQ(make_snippet(wide), want + "\xE2\x80\xA6");
}

// Parameters are bound by position, so their order must follow the placeholders: match text,
// excluded word, tag, path, file, limit. The tag is wrapped in spaces because the stored tags are
// space-separated, which makes instr() match whole tags only.
TEST(BuildStatement, BindsEveryUserTextAsAParameter) {
  const auto st = build_statement(parse_query("x -y tag:t path:p file:f"), 50);
  EXPECT_EQ(st.sql,
            "SELECT n.path, bm25(notes_fts, 10.0, 1.0) AS score FROM notes_fts JOIN notes n ON n.id = notes_fts.rowid "
            "WHERE notes_fts MATCH ? AND n.id NOT IN (SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?) AND "
            "instr(n.tags, ?) > 0 AND lower(n.path) LIKE ? ESCAPE '\\' AND lower(n.title) LIKE ? ESCAPE '\\' ORDER BY "
            "score, n.path LIMIT ?");
  using P = std::variant<std::string, std::int64_t>;
  EXPECT_EQ(st.params, (std::vector<P>{std::string("\"x\"*"), std::string("\"y\"*"), std::string(" t "),
                                        std::string("%p%"), std::string("%f%"), std::int64_t{50}}));
  // Without terms or phrases the full-text table is not joined and the score is a constant, so
  // path alone decides the order. "1=1" lets each filter be appended with a leading AND.
  EXPECT_EQ(build_statement(parse_query("tag:x"), 3).sql,
            "SELECT n.path, 0.0 AS score FROM notes n WHERE 1=1 AND instr(n.tags, ?) > 0 ORDER BY score, n.path LIMIT ?");
}

TEST(PickLine, ShowsTheFirstLineWithAWordStartingWithATerm) {
  const auto q = parse_query("wor \"big deal\"");
  EXPECT_EQ(pick_line("intro\nhello World\nworld again", q), (std::pair<std::uint64_t, std::string>{2, "hello World"}));
  // One word of a phrase is enough to pick a line: "BIG" matches although "deal" is absent. Blank
  // lines still count towards the line number, and the CR is trimmed off.
  EXPECT_EQ(pick_line("x\r\n\r\n  a BIG one  \r\n", q), (std::pair<std::uint64_t, std::string>{3, "a BIG one"}));
  // With no match the first line with content is shown, and a "---" line does not count as
  // content.
  EXPECT_EQ(pick_line("---\ntitle: x\n---\nHello", parse_query("zzz")), (std::pair<std::uint64_t, std::string>{2, "title: x"}));
  EXPECT_EQ(pick_line("", q), (std::pair<std::uint64_t, std::string>{1, ""}));
  EXPECT_EQ(pick_line("\n  \n---\n", q), (std::pair<std::uint64_t, std::string>{1, ""}));
  // A lone CR does not end a line.
  EXPECT_EQ(pick_line("a\rworld\nb", q), (std::pair<std::uint64_t, std::string>{1, "a\rworld"}));
  // Excluded words and filters take no part.
  EXPECT_EQ(pick_line("one\ntwo", parse_query("-two tag:x")), (std::pair<std::uint64_t, std::string>{1, "one"}));
}

// The index lives in a directory apart from the vault. `db` must stay declared after `data`, whose
// path its initializer uses.
class SearchTest : public ::testing::Test {
 protected:
  TempDir vault;
  TempDir data;
  std::shared_ptr<NoteIndex> db = open_note_index(data.path() / "v.sqlite");

  void sync() { sync_index(*db, vault.path(), testing::plain_vault_files()); }

  std::vector<SearchHit> search(const std::string& text, std::uint64_t limit = 50) {
    auto read = testing::plain_vault_files().read;
    return search_notes(*db, text, limit, [&](const std::string& path) { return read(vault.path(), path); });
  }
  List paths(const std::string& text) {
    List out;
    for (const auto& hit : search(text)) out.push_back(hit.path);
    return out;
  }
};

TEST_F(SearchTest, AnswersTheQueryLanguage) {
  vault.write("hello.md", "Intro line\nHello, world! #work/alpha\n");
  vault.write("big.md", "a big world indeed\n#archive-2020");
  vault.write("split.md", "big things in a small world");
  vault.write("notes/a_b%.md", "path test word");
  vault.write("notes/axb.md", "path test word");
  vault.write("README.md", "readme body #café");
  vault.write("Ärger.md", "umlaut title");
  vault.write("plain.txt", "hello world");
  sync();

  EXPECT_EQ(paths("hello wor"), (List{"hello.md"}));
  EXPECT_EQ(paths("\"big world\""), (List{"big.md"}));
  // Both notes hold both words in their text; big.md also has "big" in its title.
  EXPECT_EQ(paths("big world"), (List{"big.md", "split.md"}));
  EXPECT_EQ(paths("world -archive"), (List{"hello.md", "split.md"}));
  // big.md holds "archive" but not "old", and is still dropped: one excluded word is enough.
  EXPECT_EQ(paths("world -\"old archive\""), (List{"hello.md", "split.md"}));
  EXPECT_EQ(paths("tag:#Work"), (List{"hello.md"}));
  EXPECT_EQ(paths("tag:work/alpha"), (List{"hello.md"}));
  // Tags match whole, unlike terms, which match as prefixes.
  EXPECT_EQ(paths("tag:wor"), List{});
  EXPECT_EQ(paths("tag:café"), List{});  // the filter folds, stored tags keep the accent
  // "_" is taken literally here; as a wildcard it would also let "axb" through.
  EXPECT_EQ(paths("path:a_b%"), (List{"notes/a_b%.md"}));
  EXPECT_EQ(paths("path:NOTES/A"), (List{"notes/a_b%.md", "notes/axb.md"}));
  EXPECT_EQ(paths("file:read"), (List{"README.md"}));
  EXPECT_EQ(paths("file:ärger"), List{});
  EXPECT_EQ(paths("umlaut"), (List{"Ärger.md"}));
  // An empty tag becomes two spaces in a row, which is how a note without tags is stored, so this
  // lists the untagged notes.
  EXPECT_EQ(paths("tag:#"), (List{"notes/a_b%.md", "notes/axb.md", "split.md", "Ärger.md"}));
}

TEST_F(SearchTest, HitsCarryScoreLineAndSnippet) {
  vault.write("hello.md", "Intro line\nHello, world!\n");
  vault.write("crlf.md", "first\r\nsecond world\r\n");
  vault.write("front.md", "---\ntitle: x\n---\nHello");
  vault.write("long.md", "world " + std::string(200, 'z'));
  sync();

  auto hits = search("world");
  ASSERT_EQ(hits.size(), 3u);
  // bm25() gives better matches lower, negative values. Hits carry the negated value, so scores
  // are positive and fall down the list.
  for (const auto& hit : hits) EXPECT_GT(hit.score, 0.0) << hit.path;
  for (size_t i = 1; i < hits.size(); ++i) EXPECT_GE(hits[i - 1].score, hits[i].score);
  for (const auto& hit : hits) {
    if (hit.path == "hello.md") {
      EXPECT_EQ(hit.line, 2u);
      EXPECT_EQ(hit.snippet, "Hello, world!");
    } else if (hit.path == "crlf.md") {
      EXPECT_EQ(hit.line, 2u);
      EXPECT_EQ(hit.snippet, "second world");
    } else {
      // Only long.md gets here: "world " is 6 characters, so 154 of the 200 "z" fit within 160.
      EXPECT_EQ(hit.snippet, "world " + std::string(154, 'z') + "\xE2\x80\xA6");
    }
  }
  // A word that only the title holds: the first content line is shown.
  hits = search("front");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].line, 2u);
  EXPECT_EQ(hits[0].snippet, "title: x");

  // Filters only: path order and negative zero.
  hits = search("path:.md");
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].path, "crlf.md");
  // The constant 0.0 of a filter-only search is negated like other scores, and the JSON keeps the
  // sign.
  EXPECT_TRUE(std::signbit(hits[0].score));
  EXPECT_EQ(to_json(hits)[0].dump(), "{\"path\":\"crlf.md\",\"score\":-0.0,\"snippet\":\"first\",\"line\":1}");

  // A file deleted after indexing is still a hit, with nothing to show.
  vault.remove("hello.md");
  hits = search("hello");
  // The second hit is front.md, whose text is "Hello". No sync ran after the removal, so hello.md
  // is still indexed.
  ASSERT_EQ(hits.size(), 2u);
  for (const auto& hit : hits)
    if (hit.path == "hello.md") {
      EXPECT_EQ(hit.snippet, "");
      EXPECT_EQ(hit.line, 1u);
    }
}

// The notes have equal text and one-letter titles, so their scores tie and the path decides.
TEST_F(SearchTest, EqualScoresFallBackToPathOrder) {
  vault.write("b.md", "same words");
  vault.write("a.md", "same words");
  vault.write("c.md", "same words");
  sync();
  EXPECT_EQ(paths("same"), (List{"a.md", "b.md", "c.md"}));
}

TEST_F(SearchTest, LimitIsCappedAt200) {
  for (int i = 0; i < 205; ++i) vault.write("n" + std::to_string(i) + ".md", "common");
  sync();
  EXPECT_EQ(search("common", 0).size(), 0u);
  EXPECT_EQ(search("common", 7).size(), 7u);
  EXPECT_EQ(search("common", 500).size(), 200u);
  // Cast straight to a signed 64-bit integer this would be -1, which SQLite takes as no limit, so
  // the cap has to apply to the unsigned value.
  EXPECT_EQ(search("common", UINT64_MAX).size(), 200u);
}

// The inputs mix SQL fragments, FTS5 syntax, unbalanced quotes and texts without words; none may
// raise an error.
TEST_F(SearchTest, HostileQueriesAreJustWords) {
  vault.write("a.md", "robert tables or near anything");
  sync();
  for (const char* text : {"'; DROP TABLE notes; --", "\" OR 1=1 --", "a OR b", "NEAR(robert tables)", "title:robert",
                           "^robert", "rob*", "*", "\"", "\"\"\"", "{title body}:x", "path:%", "path:'", "file:\\",
                           "tag:' OR ''='", "_", "___", "-_", "\"_ _\"", "\xF0\x9F\x98\x80", "(", ")", ":"}) {
    EXPECT_NO_THROW(search(text)) << text;
  }
  // This becomes the words "drop", "table" and "notes", which must all occur. a.md has "tables"
  // for the second but lacks the others.
  EXPECT_EQ(paths("'; DROP TABLE notes; --"), List{});
  EXPECT_EQ(paths("rob*"), (List{"a.md"}));
  EXPECT_EQ(paths("NEAR(robert tables)"), (List{"a.md"}));
  // An unescaped "%" would match every path; as a literal it matches none here.
  EXPECT_EQ(paths("path:%"), List{});
  EXPECT_EQ(paths("robert"), (List{"a.md"}));  // the table is still there
}

}  // namespace
}  // namespace korvel::desktop::noteindex
