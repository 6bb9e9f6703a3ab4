#pragma once
// The value types of the server's API records: UUIDs, RFC 3339 times and e-mail addresses.
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::apiclient {

// A UUID kept as its 36-character lower-case text with hyphens (the zero UUID when unset).
class Uuid {
 public:
  Uuid() = default;
  // Accepts the hyphenated form in either case, 32 hexadecimal digits, "urn:uuid:" and braces;
  // throws errors::Error ("invalid UUID length: N" / "invalid UUID format").
  static Uuid parse(std::string_view text);
  const std::string& str() const { return text_; }
  bool is_zero() const { return text_ == kZero; }
  bool operator==(const Uuid& o) const { return text_ == o.text_; }

 private:
  static constexpr const char* kZero = "00000000-0000-0000-0000-000000000000";
  std::string text_ = kZero;
};

// A point in time with the zone offset it was written with.
struct Time {
  int64_t unix_seconds = -62135596800;  // 0001-01-01T00:00:00Z, the zero time
  int32_t nanos = 0;
  int32_t offset_seconds = 0;

  // RFC 3339 with optional fractional seconds; throws errors::Error on any other text.
  static Time parse(std::string_view text);
  static Time from_unix_nanos(int64_t ns);  // in UTC
  int64_t unix_nanos() const;
  // RFC 3339 with fractional seconds only when not zero (trailing zeros cut), "Z" or the offset.
  std::string format() const;
  bool operator==(const Time& o) const {
    return unix_seconds == o.unix_seconds && nanos == o.nanos && offset_seconds == o.offset_seconds;
  }
};

// One e-mail address. parse() takes the RFC 5322 forms "addr@host" and "Name <addr@host>" and
// keeps the address part; anything else throws errors::Error("email: failed to pass regex
// validation").
struct Email {
  std::string address;
  static Email parse(std::string_view text);
};

}  // namespace korvel::apiclient
