#pragma once
// Strict UTF-8: well-formed sequences only (no overlong forms, surrogates or code points past
// U+10FFFF; NUL is allowed). One check for every place that must refuse or repair bad bytes.
#include <string>
#include <string_view>

namespace korvel::utf8 {

bool is_valid(std::string_view bytes);
// The text with every maximal ill-formed subpart replaced by U+FFFD (the usual "lossy" decoding).
std::string lossy(std::string_view bytes);

}  // namespace korvel::utf8
