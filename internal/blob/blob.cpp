/*
 * Compiles two lower-case hexadecimal patterns once each and hands out references to the shared
 * objects.
 */
#include "internal/blob/blob.hpp"

namespace korvel::blob {

const RE2& hash_pattern() {
  static const RE2 re("^[0-9a-f]{64}$");
  return re;
}

const RE2& hex32_pattern() {
  static const RE2 re("^[0-9a-f]{32}$");
  return re;
}

void init() {
  hash_pattern();
  hex32_pattern();
}

}  // namespace korvel::blob
