#pragma once
// The search query language of the companion's note search: words (prefix matches), "phrases",
// -exclusions and tag:, path:, file: filters; matching and scoring of one note; snippets.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::search {

struct Query {
  std::vector<std::string> words;
  std::vector<std::vector<std::string>> phrases;
  std::vector<std::string> exclude;
  std::vector<std::string> tags;
  std::vector<std::string> paths;
  std::vector<std::string> files;

  bool empty() const {
    return words.empty() && phrases.empty() && exclude.empty() && tags.empty() && paths.empty() && files.empty();
  }
};

Query parse(std::string_view text);

// The score of the note at path with the given text, or nothing when it does not match.
std::optional<int> score(const Query& q, std::string_view path, std::string_view text);

struct SnippetResult {
  std::string snippet;
  int line = 1;
};
SnippetResult snippet(std::string_view text, const Query& q);

// A note's text as folded for a query by score_note, kept for its snippet so the note is folded
// once: `folded` is empty when scoring did not need it; `lines_alike` says whether its lines are
// the folds of the text's lines (valid UTF-8), so the snippet may read them.
struct FoldedText {
  std::string folded;
  bool lines_alike = false;
};
// Score, leaving the folded text in `folded`.
std::optional<int> score_note(const Query& q, std::string_view path, std::string_view text, FoldedText& folded);
// Snippet, reading the folded lines of `folded` where they can serve.
SnippetResult snippet_of(std::string_view text, const Query& q, const FoldedText& folded);

}  // namespace korvel::search
