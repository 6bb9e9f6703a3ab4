#pragma once
// Rules for vault-relative paths of the companion: which paths may exist in a vault, their one
// canonical spelling (NFC), the key under which two spellings name the same file, and a file's
// kind by extension. Pure functions; the tables behind them are built once on first use.
#include <optional>
#include <string>
#include <string_view>

#include "internal/errors/errors.hpp"

namespace korvel::vaultpath {

// The one error of a rejected path ("invalid path"); callers recognise it by type.
class InvalidPath : public errors::Error {
 public:
  InvalidPath() : errors::Error("invalid path") {}
};

// The canonical (NFC) form of a valid vault path; throws InvalidPath otherwise.
std::string normalize(std::string_view path);
// The same without the exception: nothing for a rejected path.
std::optional<std::string> try_normalize(std::string_view path);

// The comparison key: every character replaced by the smallest code point of its simple
// case-folding orbit (ASCII letters become upper case). Invalid bytes count as U+FFFD.
std::string key(std::string_view path);

// "markdown", "text" or "binary" by the extension of the last part.
std::string Kind(std::string_view path);

// One part is a reserved device name (con, prn, aux, nul, com1-9, lpt1-9; before the first ".").
bool is_reserved_device(std::string_view part);
// The smallest code point of the simple case-folding orbit of r.
char32_t fold_min(char32_t r);

// Per-character simple lower-casing (Go's strings.ToLower); invalid bytes become U+FFFD.
std::string lower_simple(std::string_view s);

}  // namespace korvel::vaultpath
