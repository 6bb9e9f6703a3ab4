/*
 * Changes, compares and unescapes text by byte value, with no shared state. The one-character
 * to_lower sets the rule for case, and the eight-byte loop in append_lower must agree with it for
 * every byte, since the tail of the same text goes through to_lower.
 */
#include "common/ascii.hpp"

#include <cstdint>
#include <cstring>

namespace korvel::ascii {
namespace {

// Call only after is_hex_digit has accepted c. 'F' becomes 'f', and 102 - 97 + 10 = 15.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return to_lower(c) - 'a' + 10;
}

}  // namespace

std::string to_lower(std::string_view text) {
  std::string out;
  append_lower(out, text);
  return out;
}

void append_lower(std::string& out, std::string_view text) {
  const std::size_t at = out.size();
  // Resizing may move the buffer, so the output pointer is taken afterwards and text must not be a
  // view into out.
  out.resize(at + text.size());
  char* o = out.data() + at;
  const char* in = text.data();
  std::size_t i = 0;
  // Eight bytes at a time: the bytes from 'A' to 'Z' (with the top bit clear) get 0x20 added.
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, in + i, 8);
    // Without the top bits no sum carries into the next byte. 'A' gives 0x41 + 0x3F = 0x80 but
    // 0x41 + 0x25 = 0x66, so the top bits differ; for '[' both are set and cancel out. Shifting
    // 0x80 right by two then gives 0x20.
    const std::uint64_t low7 = x & 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t above_z = low7 + 0x2525252525252525ULL;  // top bit set above 'Z'
    const std::uint64_t from_a = low7 + 0x3F3F3F3F3F3F3F3FULL;   // top bit set from 'A'
    const std::uint64_t upper = ~x & (from_a ^ above_z) & 0x8080808080808080ULL;
    x |= upper >> 2;
    std::memcpy(o + i, &x, 8);
  }
  for (; i < text.size(); ++i) o[i] = to_lower(in[i]);
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string> percent_decode(std::string_view text, bool strict) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      if (is_hex_digit(text[i + 1]) && is_hex_digit(text[i + 2])) {
        out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
        // A decoded byte is not scanned again: "%2541" gives "%41", not "A".
        i += 2;
        continue;
      }
      if (strict) return std::nullopt;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace korvel::ascii
