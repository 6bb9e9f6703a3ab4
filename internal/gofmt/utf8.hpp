#pragma once
// UTF-8 decoding with Go's rules: an invalid, overlong or surrogate sequence decodes as U+FFFD
// of width 1, so each bad byte is seen on its own.
#include <cstddef>
#include <string>
#include <string_view>

namespace korvel::gofmt {

constexpr char32_t kRuneError = 0xFFFD;

struct Rune {
  char32_t r;
  size_t width;  // 0 only for empty input
};

Rune decode_rune(std::string_view s);
void append_rune(std::string& out, char32_t r);

}  // namespace korvel::gofmt
