#pragma once
// Reading notes for search: folding text, cutting it into tokens, a note's tags and its title.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::search {

// Lower-cased text without accents: ASCII is only lower-cased; other text goes through NFKD,
// loses its non-spacing marks, is recomposed (NFC) and lower-cased. Text that is not valid UTF-8
// is only lower-cased.
std::string fold(std::string_view text);
// The same, appended to out (so one buffer can serve many notes); false when the text was not
// valid UTF-8 and so was only lower-cased.
bool fold_into(std::string& out, std::string_view text);

// Calls fn(position) for every place where hay holds needle, overlapping places included, in
// order; fn returns false to stop. With ignore_case, needle is lower-case and ASCII letters of hay
// match in either case. Eight positions are tested at a time by the needle's first and last
// bytes, and only those candidates are compared whole: one pass, however often the needle occurs.
template <class Fn>
void for_each_occurrence(std::string_view hay, std::string_view needle, bool ignore_case, Fn&& fn);

// True for the characters tokens are made of: letters, "_", ASCII digits, and beyond U+00FF
// decimal digits too.
bool is_token_char(char32_t r);
// The character that ends just before byte `end` of valid UTF-8 text (end > 0).
char32_t rune_before(std::string_view text, size_t end);

// Maximal runs of letters, digits and "_" of the folded text, in order.
std::vector<std::string> tokenize(std::string_view text);
// Calls fn for each token of text that is already folded, without copying.
template <class Fn>
void each_token(std::string_view folded, Fn&& fn);
// The tokens of text that is already folded.
std::vector<std::string> tokenize_folded(std::string_view folded);

// The text without its fenced code blocks: from a line beginning with ``` or ~~~ to the end of
// the next line beginning with either (the line feed after it stays); an unclosed fence stays.
// Exactly what removing the matches of (?ms)^(```|~~~)[^\n]*\n.*?^(```|~~~)[^\n]*$ leaves.
std::string strip_fences(std::string_view text);

// The note's tags: inline #tags outside fenced code and the front matter's tags, lower-cased,
// each with its parents (a/b/c gives a, a/b and a/b/c), sorted byte by byte, each once.
std::vector<std::string> tags(std::string_view text);

// The last part of a vault path without a final ".md" (any case).
std::string title(std::string_view path);

// Per-character lower-casing, Go's strings.ToLower (invalid bytes become U+FFFD).
std::string lower(std::string_view s);

namespace detail {
// 0x80 in each byte of x that is zero, exactly (no borrow between bytes).
inline uint64_t zero_bytes(uint64_t x) {
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
  return ~(((x & low7) + low7) | x | low7);
}
inline bool equal_at(std::string_view hay, size_t at, std::string_view needle, bool ignore_case) {
  for (size_t j = 0; j < needle.size(); ++j) {
    char c = hay[at + j];
    if (ignore_case && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != needle[j]) return false;
  }
  return true;
}

// Width of the UTF-8 sequence at s[i] and whether it is a token character; invalid bytes are
// one byte wide and never belong to a token.
struct TokenStep {
  size_t width;
  bool token;
};
TokenStep token_step(std::string_view s, size_t i);
}  // namespace detail

template <class Fn>
void for_each_occurrence(std::string_view hay, std::string_view needle, bool ignore_case, Fn&& fn) {
  const size_t n = needle.size();
  if (n == 0 || n > hay.size()) return;
  // A byte compared without case has 0x20 set on both sides (letters fold; other bytes may match
  // falsely, which the whole comparison then rules out).
  auto fold = [&](unsigned char b) -> uint64_t { return ignore_case && b >= 'a' && b <= 'z' ? 0x2020202020202020ULL : 0; };
  const unsigned char first = static_cast<unsigned char>(needle.front()), last = static_cast<unsigned char>(needle.back());
  const uint64_t first_fold = fold(first), last_fold = fold(last);
  const uint64_t first_all = 0x0101010101010101ULL * first, last_all = 0x0101010101010101ULL * last;
  size_t i = 0;
  for (; i + n - 1 + 8 <= hay.size(); i += 8) {
    uint64_t a, b;
    std::memcpy(&a, hay.data() + i, 8);
    std::memcpy(&b, hay.data() + i + n - 1, 8);
    uint64_t hits = detail::zero_bytes((a | first_fold) ^ first_all) & detail::zero_bytes((b | last_fold) ^ last_all);
    while (hits) {
      const size_t at = i + static_cast<size_t>(__builtin_ctzll(hits)) / 8;
      if (detail::equal_at(hay, at, needle, ignore_case) && !fn(at)) return;
      hits &= hits - 1;
    }
  }
  for (; i + n <= hay.size(); ++i) {
    if (detail::equal_at(hay, i, needle, ignore_case) && !fn(i)) return;
  }
}

template <class Fn>
void each_token(std::string_view s, Fn&& fn) {
  size_t start = std::string_view::npos;
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    bool tok;
    size_t w = 1;
    if (b < 0x80) {
      tok = (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' || (b >= 'A' && b <= 'Z');
    } else {
      const auto step = detail::token_step(s, i);
      w = step.width;
      tok = step.token;
    }
    if (tok && start == std::string_view::npos) start = i;
    if (!tok && start != std::string_view::npos) {
      fn(s.substr(start, i - start));
      start = std::string_view::npos;
    }
    i += w;
  }
  if (start != std::string_view::npos) fn(s.substr(start));
}

}  // namespace korvel::search
