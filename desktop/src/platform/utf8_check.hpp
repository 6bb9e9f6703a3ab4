#pragma once
#include <string_view>

namespace korvel::desktop {

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF). NUL bytes are valid
// text here, unlike g_utf8_validate.
bool is_valid_utf8(std::string_view bytes);

}  // namespace korvel::desktop
