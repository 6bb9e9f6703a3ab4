#pragma once
// Writers for byte-exact JSON files: strings escaped the way the desktop's files have always been
// written (quote and backslash escaped, \b \t \n \f \r, other control characters as \u00xx in lower
// case, everything else - non-ASCII included - as UTF-8 bytes).
#include <string>
#include <string_view>

namespace korvel::json_text {

void append_quoted(std::string& out, std::string_view text);
std::string quoted(std::string_view text);

}  // namespace korvel::json_text
