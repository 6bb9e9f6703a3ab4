#pragma once
// Text clean-up that the companion's inputs depend on.
#include <string>
#include <string_view>

namespace korvel::text {

// Cuts leading and trailing Unicode white space (an invalid byte is not space); the result is a
// view into s.
std::string_view trim_space(std::string_view s);

}  // namespace korvel::text
