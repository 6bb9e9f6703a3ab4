/*
 * Escaping works byte by byte, which leaves multi-byte UTF-8 intact because every special
 * character is ASCII; the mention pattern is compiled once, on first use.
 */
#include "internal/opsnotify/opsnotify.hpp"

namespace korvel::opsnotify {

std::string escape_markdown(std::string_view text) {
  static constexpr std::string_view kSpecial = "\\`*_[]()<>#|~!";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

const RE2& mention_pattern() {
  static const RE2 re(R"((^|[^\p{L}\p{N}._%+-])@)");
  return re;
}

void init() { mention_pattern(); }

}  // namespace korvel::opsnotify
