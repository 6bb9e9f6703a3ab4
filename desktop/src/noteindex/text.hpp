#pragma once
// Unicode text rules of the note index. The desktop reads note text the way its original
// implementation did: Unicode white space and full (not simple) lower-casing; bytes that are not
// UTF-8 are read through utf8::lossy (each maximal invalid sequence becomes one U+FFFD).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::desktop::noteindex {

// Digits 0-9 and the general categories Nd, Nl and No.
bool is_numeric(char32_t c);
// Alphabetic, Nd, Nl, No or "_": the characters that make up a search word.
bool is_word_char(char32_t c);

// The runs of text between Unicode white space (utf8::is_white_space), empty runs left out.
std::vector<std::string_view> split_white_space(std::string_view text);

// Full, language-neutral lower-case mapping (final sigma included).
std::string lower_full(std::string_view text);

// NFKD, marks (Mn, Mc, Me) dropped, then full lower-case mapping.
std::string fold_text(std::string_view text);
// fold_text, cut into maximal runs of word characters.
std::vector<std::string> fold_words(std::string_view text);

// Number of scalar values in valid UTF-8 text.
size_t count_chars(std::string_view text);
// Byte length of the first n scalar values (or the whole text).
size_t prefix_bytes(std::string_view text, size_t n);

}  // namespace korvel::desktop::noteindex
