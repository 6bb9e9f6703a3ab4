/*
 * Draws random bytes and shapes them into hex text and UUIDs. The generators all go through bytes,
 * so a failed draw reaches their callers as an exception, not as weak output. The two checks look
 * only at a text's form.
 */
#include "common/random.hpp"

#include <openssl/rand.h>

#include <stdexcept>

namespace korvel::rnd {

std::string bytes(size_t n) {
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    throw std::runtime_error("the system's random generator failed");
  }
  return out;
}

std::string to_hex(std::string_view data) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  // Unsigned, so c >> 4 stays within 0 to 15 as an index.
  for (unsigned char c : data) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string hex(size_t n_bytes) { return to_hex(bytes(n_bytes)); }

std::string uuid_v4_simple() {
  std::string b = bytes(16);
  // Sets the version digit, the 13th: 0xab becomes 0x0b | 0x40 = 0x4b.
  b[6] = static_cast<char>((static_cast<unsigned char>(b[6]) & 0x0f) | 0x40);
  // Forces the top two bits to 10, so the 17th digit is 8, 9, a or b: 0xff becomes 0xbf.
  b[8] = static_cast<char>((static_cast<unsigned char>(b[8]) & 0x3f) | 0x80);
  return to_hex(b);
}

std::string uuid_v4() {
  std::string s = uuid_v4_simple();
  return s.substr(0, 8) + "-" + s.substr(8, 4) + "-" + s.substr(12, 4) + "-" + s.substr(16, 4) + "-" + s.substr(20);
}

// Version and variant digits are not examined, so other UUID versions pass too.
bool is_uuid(std::string_view t) {
  if (t.size() != 36) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

bool is_file_safe_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace korvel::rnd
