#pragma once
// Operations notices: the Markdown escaper for text put into a notice, and the pattern of an
// @-mention (an "@" at the start or after a character that cannot be part of an e-mail address).
#include <re2/re2.h>

#include <string>
#include <string_view>

namespace korvel::opsnotify {

// A backslash before each of \ ` * _ [ ] ( ) < > # | ~ !
std::string escape_markdown(std::string_view text);
const RE2& mention_pattern();

// Builds the package's values; the program calls it once at start (first use builds them otherwise).
void init();

}  // namespace korvel::opsnotify
