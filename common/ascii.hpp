#pragma once
// ASCII byte helpers for protocol text (header names, schemes, file extensions, hexadecimal):
// case that ignores every byte outside A-Z, and percent escapes. Locale-free; UTF-8 bytes pass
// through untouched. Unicode case rules live elsewhere (ICU on the desktop, internal/text in the companion).
#include <optional>
#include <string>
#include <string_view>

namespace korvel::ascii {

constexpr char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string to_lower(std::string_view text);
// Appends text with its ASCII letters lower-cased (eight bytes at a time, for whole notes).
void append_lower(std::string& out, std::string_view text);
// Equal when A-Z and a-z are taken as one.
bool iequals(std::string_view a, std::string_view b);
// text without spaces, tabs, carriage returns and line feeds at either end (a view into text).
std::string_view trim(std::string_view text);

constexpr bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "%" and two hexadecimal digits become that byte. A "%" followed by two characters that are not
// both hexadecimal digits stays as it is, or with `strict` makes the whole text invalid (nothing);
// a "%" with fewer than two characters after it always stays.
std::optional<std::string> percent_decode(std::string_view text, bool strict = false);

}  // namespace korvel::ascii
