/*
 * Compares two UTF-8 strings rune by rune, so equal texts may differ in byte length: the
 * three-byte Kelvin sign equals k.
 */
#include "internal/text/fold.hpp"

#include <unicode/uchar.h>

#include "common/utf8.hpp"

namespace korvel::text {

bool equal_fold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    utf8::Rune ra = utf8::decode_rune(a);
    utf8::Rune rb = utf8::decode_rune(b);
    a.remove_prefix(ra.width);
    b.remove_prefix(rb.width);
    if (ra.r == rb.r) continue;
    if (u_foldCase(static_cast<UChar32>(ra.r), U_FOLD_CASE_DEFAULT) !=
        u_foldCase(static_cast<UChar32>(rb.r), U_FOLD_CASE_DEFAULT)) {
      return false;
    }
  }
  // Bytes left on one side mean a mere prefix, as with note and notes.
  return a.empty() && b.empty();
}

}  // namespace korvel::text
