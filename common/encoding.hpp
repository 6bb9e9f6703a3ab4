#pragma once
// Base64 and base32 codecs in the forms the server writes tokens, secrets and signatures in. Decoding takes
// what Go's decoders take: line breaks are skipped, padding must be exact where the form has it,
// and any other character outside the alphabet fails.
#include <optional>
#include <string>
#include <string_view>

namespace korvel::encoding {

class Encoding {
 public:
  // alphabet has 64 characters (base64) or 32 (base32); padded writes and demands "=".
  constexpr Encoding(std::string_view alphabet, bool padded) : alphabet_(alphabet), padded_(padded) {}

  std::string encode(std::string_view bytes) const;
  // The bytes, or nothing when the text is not in this form.
  std::optional<std::string> decode(std::string_view text) const;

 private:
  int bits() const { return alphabet_.size() == 64 ? 6 : 5; }
  std::string_view alphabet_;
  bool padded_;
};

// Standard base64 with padding (RFC 4648 section 4).
const Encoding& std_encoding();
// base64url without padding: the text form of the server's random tokens.
const Encoding& raw_url_encoding();
// base32 with the standard alphabet and no padding: the form of one-time-password secrets.
const Encoding& base32_no_padding();

}  // namespace korvel::encoding
