/*
 * Runs the three shared codecs over known text pairs and over malformed text. Vectors go through
 * encode and decode both ways, so an error in either direction shows. Separate cases pin down the
 * URL alphabet, its unpadded lengths and the texts that decode must turn away.
 */
#include "common/encoding.hpp"

#include <gtest/gtest.h>

namespace korvel::encoding {
namespace {

// RFC 4648 section 10.
TEST(Encoding, RFC4648Vectors) {
  struct Case {
    std::string plain, b64, b32;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "MY"},
      {"fo", "Zm8=", "MZXQ"},
      {"foo", "Zm9v", "MZXW6"},
      {"foob", "Zm9vYg==", "MZXW6YQ"},
      {"fooba", "Zm9vYmE=", "MZXW6YTB"},
      {"foobar", "Zm9vYmFy", "MZXW6YTBOI"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std_encoding().encode(c.plain), c.b64);
    EXPECT_EQ(std_encoding().decode(c.b64), c.plain);
    EXPECT_EQ(base32_no_padding().encode(c.plain), c.b32);
    EXPECT_EQ(base32_no_padding().decode(c.b32), c.plain);
  }
}

TEST(Encoding, URLFormUsesItsOwnAlphabetWithoutPadding) {
  // In groups of six these 24 bits read 62, 63, 62, 63: exactly the two places where the alphabets
  // differ.
  const std::string bytes("\xfb\xff\xbf", 3);
  EXPECT_EQ(std_encoding().encode(bytes), "+/+/");
  EXPECT_EQ(raw_url_encoding().encode(bytes), "-_-_");
  EXPECT_EQ(raw_url_encoding().decode("-_-_"), bytes);
  EXPECT_EQ(raw_url_encoding().encode("f"), "Zg");
  // 32 bytes are 256 bits: 42 characters carry 252, and the last 4 bits need a 43rd.
  EXPECT_EQ(raw_url_encoding().encode(std::string(32, 'x')).size(), 43u);
}

TEST(Encoding, RefusesWhatIsNotInTheForm) {
  struct Case {
    const Encoding& enc;
    std::string text;
  };
  const Case cases[] = {
      {std_encoding(), "Zg"},        // padding missing
      {std_encoding(), "Zg="},       // padding short
      {std_encoding(), "Zg==="},     // padding long
      {std_encoding(), "===="},      // padding only
      {std_encoding(), "Zg==Zg=="},  // padding inside
      {std_encoding(), "Z==="},      // a lone character holds no byte
      {std_encoding(), "Zm9v YmFy"},
      {std_encoding(), "-_-_"},
      {raw_url_encoding(), "Zg=="},
      {raw_url_encoding(), "+/+/"},
      {raw_url_encoding(), "Z"},
      {base32_no_padding(), "M"},
      {base32_no_padding(), "MZX"},
      {base32_no_padding(), "mzxw6"},
      {base32_no_padding(), "MZ======"},
  };
  // An unpadded codec has no special case for "=", so "MZ======" passes the length test and fails
  // the alphabet lookup.
  for (const auto& c : cases) EXPECT_FALSE(c.enc.decode(c.text).has_value()) << c.text;
  // Line breaks go before the length is checked, leaving 8 characters, two full quanta.
  EXPECT_EQ(std_encoding().decode("Zm9v\r\nYmFy"), "foobar");
}

}  // namespace
}  // namespace korvel::encoding
