#pragma once
// Go's strings.EqualFold: equal under Unicode simple case folding.
#include <string_view>

namespace korvel::text {

bool equal_fold(std::string_view a, std::string_view b);

}  // namespace korvel::text
