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

std::string_view trim_space(std::string_view s) {
  while (!s.empty()) {
    auto [r, w] = utf8::decode_rune(s);
    if (!is_space(r)) break;
    s.remove_prefix(w);
  }
  while (!s.empty()) {
    // Step back over one UTF-8 sequence.
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && s.size() - i < 4) --i;
    auto [r, w] = utf8::decode_rune(s.substr(i));
    if (w != s.size() - i) {
      // Not one whole sequence: the last byte stands alone and is no space.
      break;
    }
    if (!is_space(r)) break;
    s.remove_suffix(w);
  }
  return s;
}

}  // namespace korvel::text
