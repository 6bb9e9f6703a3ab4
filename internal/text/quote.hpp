#pragma once
// Go's double-quoted string form (strconv.Quote, the %q verb of fmt): printable characters stay,
// quotes and backslashes are escaped, control characters use \a \b \f \n \r \t \v or \xNN, other
// non-printable characters \uNNNN or \UNNNNNNNN, and each invalid UTF-8 byte \xNN.
#include <string>
#include <string_view>

namespace korvel::text {

std::string quote(std::string_view s);
// Go's unicode.IsPrint: letters, marks, numbers, punctuation, symbols and the ASCII space.
bool is_print(char32_t r);

}  // namespace korvel::text
