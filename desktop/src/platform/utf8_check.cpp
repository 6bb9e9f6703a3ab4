/*
 * Forwards to the shared UTF-8 check and adds no rules.
 */
#include "desktop/src/platform/utf8_check.hpp"
#include "common/utf8.hpp"

namespace korvel::desktop {

bool is_valid_utf8(std::string_view bytes) { return utf8::is_valid(bytes); }

}  // namespace korvel::desktop
