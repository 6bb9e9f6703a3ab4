#pragma once
// A strict JSON check for texts the program stores without reading them: one value, nothing but
// white space after it, nesting below 128 levels, strings free of raw control characters and lone
// surrogates. Failures name the problem and its place, "... at line L column C".
#include <optional>
#include <string>
#include <string_view>

namespace korvel::desktop {

// Nesting of arrays and objects at this depth or deeper is refused.
inline constexpr int kJsonDepthLimit = 128;

// Nothing when `text` is one valid JSON value; otherwise the reader's message.
std::optional<std::string> json_check(std::string_view text);

}  // namespace korvel::desktop
