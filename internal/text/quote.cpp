/*
 * Writes UTF-8 text as a double-quoted, escaped string in one pass. quote() tests each rune in a
 * fixed order: invalid byte, quote or backslash, printable, short escape, then a hex form by size.
 * is_print() decides the printable case from ICU's general category.
 */
#include "internal/text/quote.hpp"

#include <unicode/uchar.h>

#include "common/utf8.hpp"

namespace korvel::text {

bool is_print(char32_t r) {
  // The ASCII space passes here, while other spaces such as U+00A0 reach the default below and get
  // escaped.
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  switch (u_charType(static_cast<UChar32>(r))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
      return true;
    default:
      return false;
  }
}

std::string quote(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  while (!s.empty()) {
    utf8::Rune rn = utf8::decode_rune(s);
    std::string_view raw = s.substr(0, rn.width);
    s.remove_prefix(rn.width);
    char32_t r = rn.r;
    // The width tells an invalid byte from a real U+FFFD, which takes three bytes and is kept as a
    // symbol.
    if (rn.width == 1 && r == utf8::kRuneError) {
      out += "\\x";
      out += hex[static_cast<unsigned char>(raw[0]) >> 4];
      out += hex[static_cast<unsigned char>(raw[0]) & 0xF];
      continue;
    }
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
      continue;
    }
    if (is_print(r)) {
      out.append(raw);
      continue;
    }
    // continue moves the outer loop on; an unlisted rune breaks out to the hex forms.
    switch (r) {
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (r < ' ' || r == 0x7F) {
      out += "\\x";
      out += hex[(r >> 4) & 0xF];
      out += hex[r & 0xF];
    } else if (r < 0x10000) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(r >> shift) & 0xF];
    } else {
      out += "\\U";
      // Eight digits, highest first: U+E0001 becomes \U000e0001.
      for (int shift = 28; shift >= 0; shift -= 4) out += hex[(r >> shift) & 0xF];
    }
  }
  out += '"';
  return out;
}

}  // namespace korvel::text
