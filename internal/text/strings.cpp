#include "internal/text/strings.hpp"

#include <unicode/uchar.h>

#include "common/utf8.hpp"

namespace korvel::text {
namespace {

bool is_space(char32_t r) {
  if (r < 0x80) return r == ' ' || (r >= '\t' && r <= '\r');
  return u_isUWhiteSpace(static_cast<UChar32>(r));
}

}  // namespace

std::string trim_space(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    utf8::Rune r = utf8::decode_rune(s.substr(start));
    if ((r.r == utf8::kRuneError && r.width == 1) || !is_space(r.r)) break;
    start += r.width;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last rune.
    size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80 && end - b < 4) --b;
    utf8::Rune r = utf8::decode_rune(s.substr(b, end - b));
    if (r.width != end - b || (r.r == utf8::kRuneError && r.width == 1) || !is_space(r.r)) break;
    end = b;
  }
  return std::string(s.substr(start, end - start));
}

}  // namespace korvel::text
