/*
 * Turns UTF-8 note text into the forms the index compares: pieces between white space, lower-cased
 * text, or folded words. A folding request goes from fold_words through fold_text to ICU, while
 * pure ASCII text takes a byte loop that gives the same result without ICU. The scanners step with
 * utf8::next_rune, which moves the byte position forward, so cuts fall between characters. No
 * state is kept between calls.
 */
#include "desktop/src/noteindex/text.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "common/utf8.hpp"

namespace korvel::desktop::noteindex {

namespace {

bool is_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

icu::UnicodeString to_icu(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string from_icu(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) || is_numeric(c);
}

// The returned views point into the caller's text, so that text must outlive them.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> out;
  size_t pos = 0, start = std::string_view::npos;
  while (pos < text.size()) {
    // Taken before next_rune moves pos: a piece ends where the white space begins, not after it.
    const size_t here = pos;
    const char32_t c = utf8::next_rune(text, pos);
    if (utf8::is_white_space(c)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, here - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = here;
    }
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

std::string lower_full(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  icu::UnicodeString s = to_icu(text);
  // The root locale keeps the result independent of the user's language; under Turkish rules "I"
  // would become a dotless i.
  s.toLower(icu::Locale::getRoot());
  return from_icu(s);
}

std::string fold_text(std::string_view text) {
  // ASCII holds no marks and nothing to decompose, so lower-casing is the whole fold.
  if (is_ascii(text)) return lower_full(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error("unicode data unavailable");
  icu::UnicodeString decomposed = nfkd->normalize(to_icu(text), status);
  if (U_FAILURE(status)) throw std::runtime_error("unicode data unavailable");
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    // Steps one UTF-16 unit, or two for a character outside the BMP, so a surrogate pair is not
    // read twice.
    i += U16_LENGTH(c);
    const auto mask = U_GET_GC_MASK(c);
    // Decomposition has split "é" into "e" and U+0301; skipping the mark leaves "e".
    if (mask & (U_GC_MN_MASK | U_GC_MC_MASK | U_GC_ME_MASK)) continue;
    kept.append(c);
  }
  // Comes after decomposition because some characters gain a case only there: U+210C has no
  // lower-case form, but decomposes to "H", which becomes "h".
  kept.toLower(icu::Locale::getRoot());
  return from_icu(kept);
}

std::vector<std::string> fold_words(std::string_view text) {
  const std::string folded = fold_text(text);
  std::vector<std::string> words;
  std::string_view view(folded);
  size_t pos = 0, start = std::string::npos;
  while (pos < view.size()) {
    const size_t here = pos;
    const char32_t c = utf8::next_rune(view, pos);
    if (is_word_char(c)) {
      if (start == std::string::npos) start = here;
    } else if (start != std::string::npos) {
      // Copied into a string, since view points into the local folded text.
      words.emplace_back(view.substr(start, here - start));
      start = std::string::npos;
    }
  }
  if (start != std::string::npos) words.emplace_back(view.substr(start));
  return words;
}

size_t count_chars(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

size_t prefix_bytes(std::string_view text, size_t n) {
  size_t pos = 0;
  // Stops early when the text has fewer than n characters; for "éa" and n = 1 the result is 2.
  for (size_t k = 0; k < n && pos < text.size(); ++k) utf8::next_rune(text, pos);
  return pos;
}

}  // namespace korvel::desktop::noteindex

