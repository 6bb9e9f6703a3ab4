#pragma once
// Search over a vault's index: the query language (words as prefixes, quoted phrases, "-" to
// exclude, tag:/path:/file: filters), one bm25-ranked statement, and the line shown per hit.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/src/noteindex/database.hpp"

namespace korvel::desktop::noteindex {

struct SearchQuery {
  std::vector<std::string> terms;
  std::vector<std::vector<std::string>> phrases;
  std::vector<std::string> excluded;
  std::vector<std::string> tags;
  std::vector<std::string> paths;
  std::vector<std::string> files;

  bool empty() const {
    return terms.empty() && phrases.empty() && excluded.empty() && tags.empty() && paths.empty() && files.empty();
  }
};

struct SearchHit {
  std::string path;
  double score = 0;
  std::string snippet;
  std::uint64_t line = 1;
};

// The most hits one search gives, whatever the caller asks for.
inline constexpr std::uint64_t kMaxHits = 200;

SearchQuery parse_query(std::string_view text);
// `"w"*` per term, then `"a b"` per phrase, joined by " AND "; empty without terms and phrases.
std::string match_text(const SearchQuery& query);
// The filter text as a plain-substring LIKE pattern with "\" as the escape character.
std::string like_pattern(std::string_view text);
// Trimmed line, cut to 160 characters plus "…".
std::string make_snippet(std::string_view line);

struct SqlStatement {
  std::string sql;
  std::vector<std::variant<std::string, std::int64_t>> params;  // bound by position
};
SqlStatement build_statement(const SearchQuery& query, std::uint64_t effective_limit);

// The line to show for a hit in a note's text: (line number, snippet).
std::pair<std::uint64_t, std::string> pick_line(std::string_view text, const SearchQuery& query);

using ReadNote = std::function<std::optional<std::string>(const std::string& path)>;
std::vector<SearchHit> search_notes(NoteIndex& db, std::string_view text, std::uint64_t limit, const ReadNote& read);

}  // namespace korvel::desktop::noteindex
