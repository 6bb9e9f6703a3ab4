#pragma once
// Which vault files are notes, and what the index keeps of one note: its title, its tags (with
// their parent tags) and its link targets, read outside fenced code.
#include <re2/re2.h>

#include <string>
#include <string_view>
#include <vector>

namespace korvel::desktop::noteindex {

struct ParsedNote {
  std::string title;
  std::vector<std::string> tags;   // distinct, lower case, parents after their first child
  std::vector<std::string> links;  // wiki-link targets, then Markdown-link targets; repeats kept
};

// True when the path, fully lower-cased, ends with ".md" or ".markdown".
bool is_note_path(std::string_view path);

// The file name without its note extension.
std::string note_title(std::string_view path);

// The text with every closed fenced code block removed.
std::string strip_fences(std::string_view text);

ParsedNote parse_note(std::string_view path, std::string_view text);

// Stored forms: " a b/c " (two spaces for none) and a compact JSON array of strings.
std::string encode_tags(const std::vector<std::string>& tags);
std::string encode_links(const std::vector<std::string>& links);

// Calls fn(groups) for each successive, non-overlapping match of re in text. Searches run over
// the whole text from the previous match's end, so anchors keep their meaning mid-text.
// groups[0] is the whole match; a group that took no part has a null data().
template <class Fn>
void for_each_match(const RE2& re, std::string_view text, Fn&& fn) {
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> groups(static_cast<size_t>(n));
  const re2::StringPiece whole(text.data(), text.size());
  size_t pos = 0;
  while (pos <= text.size() && re.Match(whole, pos, text.size(), RE2::UNANCHORED, groups.data(), n)) {
    fn(groups);
    const size_t end = static_cast<size_t>(groups[0].data() - text.data()) + groups[0].size();
    if (end > pos || groups[0].size() > 0) {
      pos = end;
    } else {
      // An empty match: step over one character so the search moves on.
      if (pos >= text.size()) break;
      ++pos;
      while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    }
  }
}

// A group's text, or an empty view when it took no part.
inline std::string_view group_text(const re2::StringPiece& g) { return {g.data() ? g.data() : "", g.size()}; }
inline bool group_matched(const re2::StringPiece& g) { return g.data() != nullptr; }

// The class of Unicode White_Space characters, for writing patterns whose "\s" must be Unicode.
inline constexpr const char* kUnicodeSpaceClass =
    "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";

}  // namespace korvel::desktop::noteindex
