/*
 * Answers a search over the note index. parse_query sorts the typed text into terms, phrases,
 * exclusions and filters, build_statement turns them into SQL with bound values, and search_notes
 * runs it. Only after all rows are gathered is each hit's note read, so that pick_line can choose
 * the line to show.
 */
#include "desktop/src/noteindex/search.hpp"

#include <cstdlib>
#include <iostream>

#include "common/utf8.hpp"
#include "desktop/src/noteindex/parse.hpp"
#include "desktop/src/noteindex/text.hpp"

namespace korvel::desktop::noteindex {

namespace {

// The token pattern of the search syntax. "\S" is written out as "not Unicode white space":
// the desktop reads white space the Unicode way.
const RE2& token_pattern() {
  static const RE2& re = [] () -> const RE2& {
    // Groups: 1 the minus, 2 the keyword, 3 quoted text, 4 a bare word. The closing quote is
    // optional, so an unfinished phrase still counts, and "tag:" with nothing after it falls back
    // to a bare word.
    auto* compiled = new RE2(std::string("(?i)(-?)(?:(tag|path|file):)?(?:\"([^\"]*)\"?|([^") + kUnicodeSpaceClass + "]+))",
                             RE2::Quiet);
    if (!compiled->ok()) {
      std::cerr << "valid regex\n";
      std::abort();
    }
    return *compiled;
  }();
  return re;
}

void append_all(std::vector<std::string>& to, std::vector<std::string>&& from) {
  for (auto& w : from) to.push_back(std::move(w));
}

[[noreturn]] void column_type_error(const Statement& st, int index) {
  // Indexed by SQLite's type codes, which run from 1 to 5; slot 0 is only padding.
  static const char* names[] = {"", "Integer", "Real", "Text", "Blob", "Null"};
  const int type = st.column_type(index);
  throw DbError(std::string("Invalid column type ") + (type >= 1 && type <= 5 ? names[type] : "Unknown") +
                " at index: " + std::to_string(index) + ", name: " + st.column_name(index));
}

}  // namespace

SearchQuery parse_query(std::string_view text) {
  SearchQuery query;
  for_each_match(token_pattern(), text, [&](const std::vector<re2::StringPiece>& g) {
    const bool negated = group_text(g[1]) == "-";
    // Tests whether the group took part, not whether it has text, so "" is seen as quoted and then
    // dropped as empty.
    const bool quoted = group_matched(g[3]);
    const std::string_view value = utf8::trim_white_space(group_text(quoted ? g[3] : g[4]));
    if (value.empty()) return;
    if (group_matched(g[2])) {
      const std::string keyword = lower_full(group_text(g[2]));
      if (keyword == "tag") {
        std::string_view tag = value;
        while (!tag.empty() && tag.front() == '#') tag.remove_prefix(1);
        query.tags.push_back(fold_text(tag));
      } else if (keyword == "path") {
        query.paths.push_back(fold_text(value));
      } else {
        query.files.push_back(fold_text(value));
      }
      return;
    }
    auto words = fold_words(value);
    if (negated) {
      append_all(query.excluded, std::move(words));
    } else if (!quoted || words.size() < 2) {
      // A quoted single word is treated like a bare one and so matches as a prefix. Phrases
      // therefore hold at least two words, which pick_line relies on when it calls front().
      append_all(query.terms, std::move(words));
    } else {
      query.phrases.push_back(std::move(words));
    }
  });
  return query;
}

// The term "pla" and the phrase "to do" give "pla"* AND "to do": terms match as prefixes, phrases
// word for word. Exclusions are left out, so the result is empty when the query has only those or
// filters.
std::string match_text(const SearchQuery& query) {
  std::string out;
  auto sep = [&] {
    if (!out.empty()) out += " AND ";
  };
  for (const auto& t : query.terms) {
    sep();
    out += '"' + t + "\"*";
  }
  for (const auto& phrase : query.phrases) {
    sep();
    out += '"';
    for (size_t i = 0; i < phrase.size(); ++i) {
      if (i) out += ' ';
      out += phrase[i];
    }
    out += '"';
  }
  return out;
}

std::string like_pattern(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    // "_" and "%" are wildcards in LIKE; "a_b" becomes "%a\_b%" and matches only a real
    // underscore. The ESCAPE clause in the SQL has to name the same character.
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

std::string make_snippet(std::string_view line) {
  const std::string_view trimmed = utf8::trim_white_space(line);
  const size_t cut = prefix_bytes(trimmed, 160);
  if (cut >= trimmed.size()) return std::string(trimmed);
  // The ellipsis is added only when something was cut off.
  return std::string(trimmed.substr(0, cut)) + "\xE2\x80\xA6";
}

// Each "?" and its value are added together, because search_notes binds by position; a new
// condition must keep the two in step.
SqlStatement build_statement(const SearchQuery& query, std::uint64_t effective_limit) {
  SqlStatement st;
  const std::string match = match_text(query);
  st.sql = "SELECT n.path, ";
  if (!match.empty()) {
    st.sql +=
        "bm25(notes_fts, 10.0, 1.0) AS score FROM notes_fts JOIN notes n ON n.id = notes_fts.rowid "
        "WHERE notes_fts MATCH ?";
    st.params.emplace_back(match);
  } else {
    // "WHERE 1=1" lets every filter below start with " AND ". With one score for all rows, the
    // order falls to the path.
    st.sql += "0.0 AS score FROM notes n WHERE 1=1";
  }
  for (const auto& word : query.excluded) {
    // A subquery, because NOT in FTS5 needs a left side and a query may hold nothing but
    // exclusions.
    st.sql += " AND n.id NOT IN (SELECT rowid FROM notes_fts WHERE notes_fts MATCH ?)";
    st.params.emplace_back('"' + word + "\"*");
  }
  for (const auto& tag : query.tags) {
    st.sql += " AND instr(n.tags, ?) > 0";
    // Matches the stored form, where each tag stands between spaces. Parents are stored as well,
    // so "project" also finds a note tagged "project/alpha".
    st.params.emplace_back(' ' + tag + ' ');
  }
  for (const auto& path : query.paths) {
    st.sql += " AND lower(n.path) LIKE ? ESCAPE '\\'";
    st.params.emplace_back(like_pattern(path));
  }
  for (const auto& file : query.files) {
    st.sql += " AND lower(n.title) LIKE ? ESCAPE '\\'";
    st.params.emplace_back(like_pattern(file));
  }
  // bm25 gives better matches lower numbers, so ascending order puts the best first.
  st.sql += " ORDER BY score, n.path LIMIT ?";
  st.params.emplace_back(static_cast<std::int64_t>(effective_limit));
  return st;
}

std::pair<std::uint64_t, std::string> pick_line(std::string_view text, const SearchQuery& query) {
  std::vector<std::string_view> lines;
  // Splits at line feeds and drops a carriage return before them: "a\r\n\nb" gives "a", "" and
  // "b". Empty lines are kept so that index plus one is the line number.
  for (size_t start = 0; start < text.size();) {
    const size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));  // not empty: start < size
      break;
    }
    size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }

  std::vector<std::string_view> positive(query.terms.begin(), query.terms.end());
  // A phrase is looked for by its first word alone, so the chosen line may not hold all of it.
  for (const auto& phrase : query.phrases) positive.emplace_back(phrase.front());
  if (!positive.empty()) {
    for (size_t i = 0; i < lines.size(); ++i) {
      for (const auto& word : fold_words(lines[i])) {
        for (const auto& term : positive) {
          // A prefix test like the one in the index: the term "plan" accepts "planning". The first
          // line with any one of the terms wins.
          if (word.compare(0, term.size(), term) == 0) return {i + 1, make_snippet(lines[i])};
        }
      }
    }
  }
  // Without a term, or when none is found in the text, the first line that is neither blank nor
  // "---" is shown.
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view trimmed = utf8::trim_white_space(lines[i]);
    if (!trimmed.empty() && trimmed != "---") return {i + 1, make_snippet(trimmed)};
  }
  return {1, ""};
}

std::vector<SearchHit> search_notes(NoteIndex& db, std::string_view text, std::uint64_t limit, const ReadNote& read) {
  const std::uint64_t effective = limit < kMaxHits ? limit : kMaxHits;
  const SearchQuery query = parse_query(text);
  if (query.empty()) return {};
  const SqlStatement built = build_statement(query, effective);

  std::vector<SearchHit> hits;
  {
    // The block ends the statement before any note file is read.
    Statement st(db.handle(), built.sql);
    int index = 1;
    for (const auto& param : built.params) {
      if (const auto* s = std::get_if<std::string>(&param)) {
        st.bind(index++, *s);
      } else {
        st.bind(index++, std::get<std::int64_t>(param));
      }
    }
    while (st.step()) {
      if (st.column_type(0) != SQLITE_TEXT) column_type_error(st, 0);
      const int score_type = st.column_type(1);
      if (score_type != SQLITE_FLOAT && score_type != SQLITE_INTEGER) column_type_error(st, 1);
      SearchHit hit;
      hit.path = std::string(st.column_text(0));
      // Turns the sign round so that a higher score means a better hit.
      hit.score = -st.column_double(1);
      hits.push_back(std::move(hit));
    }
  }
  for (auto& hit : hits) {
    const auto bytes = read(hit.path);
    const std::string note = bytes ? utf8::lossy(*bytes) : std::string();
    auto [line, snippet] = pick_line(note, query);
    hit.line = line;
    hit.snippet = std::move(snippet);
  }
  return hits;
}

}  // namespace korvel::desktop::noteindex
