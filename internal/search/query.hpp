#pragma once
// The search query language of the companion's note search: words (prefix matches), "phrases",
// -exclusions and tag:, path:, file: filters; matching and scoring of one note; snippets.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::search {

struct Query {
  std::vector<std::string> Words;
  std::vector<std::vector<std::string>> Phrases;
  std::vector<std::string> Exclude;
  std::vector<std::string> Tags;
  std::vector<std::string> Paths;
  std::vector<std::string> Files;

  bool empty() const {
    return Words.empty() && Phrases.empty() && Exclude.empty() && Tags.empty() && Paths.empty() && Files.empty();
  }
};

Query Parse(std::string_view text);

// The score of the note at path with the given text, or nothing when it does not match.
std::optional<int> Score(const Query& q, std::string_view path, std::string_view text);

struct SnippetResult {
  std::string snippet;
  int line = 1;
};
SnippetResult Snippet(std::string_view text, const Query& q);

// Score and Snippet of one note together: the text is folded once and the snippet reads the
// folded lines. Nothing when the note does not match.
struct Match {
  int score = 0;
  SnippetResult snippet;
};
std::optional<Match> MatchNote(const Query& q, std::string_view path, std::string_view text);

}  // namespace korvel::search
