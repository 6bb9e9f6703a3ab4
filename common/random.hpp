#pragma once
// Random values from the operating system's generator (OpenSSL RAND_bytes).
#include <cstddef>
#include <string>

namespace korvel::rnd {

std::string bytes(size_t n);
// n random bytes as 2n lower-case hexadecimal digits.
std::string hex(size_t n_bytes);
// A random (version 4) UUID, lower case with hyphens: 8-4-4-4-12.
std::string uuid_v4();
// The same UUID form without hyphens: 32 lower-case hexadecimal digits.
std::string uuid_v4_simple();
// Lower-case hexadecimal text of arbitrary bytes.
std::string to_hex(std::string_view bytes);
// True for the 8-4-4-4-12 hexadecimal form (either case).
bool is_uuid(std::string_view text);
// True for an id that may become part of a file name: [A-Za-z0-9_-]{1,64}, which takes in every
// UUID and can never name another folder.
bool is_file_safe_id(std::string_view id);

}  // namespace korvel::rnd
