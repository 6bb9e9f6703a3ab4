#pragma once
// Reading notes for search: folding text, cutting it into tokens, a note's tags and its title.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::search {

// Lower-cased text without accents: ASCII is only lower-cased; other text goes through NFKD,
// loses its non-spacing marks, is recomposed (NFC) and lower-cased.
std::string Fold(std::string_view text);

// Maximal runs of letters, digits and "_" of the folded text, in order.
std::vector<std::string> Tokenize(std::string_view text);
// Calls fn for each token of text that is already folded, without copying.
void EachToken(std::string_view folded, const std::function<void(std::string_view)>& fn);
// The tokens of text that is already folded.
std::vector<std::string> TokenizeFolded(std::string_view folded);

// The note's tags: inline #tags outside fenced code and the front matter's tags, lower-cased,
// each with its parents (a/b/c gives a, a/b and a/b/c), sorted byte by byte, each once.
std::vector<std::string> Tags(std::string_view text);

// The last part of a vault path without a final ".md" (any case).
std::string Title(std::string_view path);

// Per-character lower-casing, Go's strings.ToLower (invalid bytes become U+FFFD).
std::string Lower(std::string_view s);
// Go's strings.TrimSpace (Unicode white space).
std::string_view TrimSpace(std::string_view s);

}  // namespace korvel::search
