#pragma once
// Strict UTF-8: well-formed sequences only (no overlong forms, surrogates or code points past
// U+10FFFF; NUL is allowed). One check for every place that must refuse or repair bad bytes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::utf8 {

bool is_valid(std::string_view bytes);

// Where the text stops being well-formed: the index of the bad sequence and the length of its
// maximal ill-formed subpart, or length 0 when the text ends inside a sequence. Nothing when the
// whole text is well-formed.
struct Fault {
  size_t at;
  size_t len;
  bool operator==(const Fault&) const = default;
};
std::optional<Fault> first_fault(std::string_view bytes);
// The text with every maximal ill-formed subpart replaced by U+FFFD (the usual "lossy" decoding).
std::string lossy(std::string_view bytes);

// The longest start of s of at most max_bytes bytes that does not end inside a UTF-8 sequence
// (for cutting a name to a byte limit without leaving half a character).
std::string_view prefix_within(std::string_view s, size_t max_bytes);

// One code point at a time, for scanners that must see each bad byte on its own: an ill-formed
// sequence decodes as U+FFFD of width 1.
constexpr char32_t kRuneError = 0xFFFD;
struct Rune {
  char32_t r;
  size_t width;  // 0 only for empty input
};
Rune decode_rune(std::string_view s);
// The code point at pos (as decode_rune), moving pos past it; pos must be inside s.
inline char32_t next_rune(std::string_view s, size_t& pos) {
  const Rune r = decode_rune(s.substr(pos));
  pos += r.width;
  return r.r;
}
// Appends r as UTF-8; a surrogate or a value past U+10FFFF appends U+FFFD.
void append_rune(std::string& out, char32_t r);

// The Unicode White_Space property: the same 25 code points for both programs (the desktop's
// Unicode "\s" and the companion's unicode.IsSpace agree on them).
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}
// text without White_Space at either end; a byte that is not UTF-8 is not white space. A view into
// text.
std::string_view trim_white_space(std::string_view text);

}  // namespace korvel::utf8
