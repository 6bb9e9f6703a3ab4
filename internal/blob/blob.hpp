#pragma once
// Shapes of the names that file contents are stored under.
#include <re2/re2.h>

namespace korvel::blob {

// A content hash: the SHA-256 of the bytes as 64 lower-case hexadecimal digits.
const RE2& hash_pattern();
// 32 lower-case hexadecimal digits.
const RE2& hex32_pattern();

// Compiles the patterns; the program calls it once at start (first use compiles them otherwise).
void init();

}  // namespace korvel::blob
