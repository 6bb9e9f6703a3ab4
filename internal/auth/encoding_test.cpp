/*
 * Checks the three text encodings in both directions: known vectors, the URL alphabet, and inputs
 * that decode() must refuse by returning an empty optional. Refusals cover wrong padding,
 * characters of the other alphabet and lengths that cannot come from whole bytes.
 */
#include "internal/auth/encoding.hpp"

#include <gtest/gtest.h>

namespace korvel::auth {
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
    EXPECT_EQ(StdEncoding().encode(c.plain), c.b64);
    EXPECT_EQ(StdEncoding().decode(c.b64), c.plain);
    EXPECT_EQ(Base32NoPadding().encode(c.plain), c.b32);
    EXPECT_EQ(Base32NoPadding().decode(c.b32), c.plain);
  }
}

TEST(Encoding, URLFormUsesItsOwnAlphabetWithoutPadding) {
  // These 24 bits split into the 6-bit values 62, 63, 62, 63, the two places where the standard
  // and URL alphabets differ.
  const std::string bytes("\xfb\xff\xbf", 3);
  EXPECT_EQ(StdEncoding().encode(bytes), "+/+/");
  EXPECT_EQ(RawURLEncoding().encode(bytes), "-_-_");
  EXPECT_EQ(RawURLEncoding().decode("-_-_"), bytes);
  EXPECT_EQ(RawURLEncoding().encode("f"), "Zg");
  EXPECT_EQ(RawURLEncoding().encode(std::string(32, 'x')).size(), 43u);
}

TEST(Encoding, RefusesWhatIsNotInTheForm) {
  struct Case {
    const Encoding& enc;
    std::string text;
  };
  // A lone base32 character holds 5 bits, less than a byte; three hold 15, one byte with 7 bits
  // over, a length no whole number of bytes produces.
  const Case cases[] = {
      {StdEncoding(), "Zg"},        // padding missing
      {StdEncoding(), "Zg="},       // padding short
      {StdEncoding(), "Zg==="},     // padding long
      {StdEncoding(), "===="},      // padding only
      {StdEncoding(), "Zg==Zg=="},  // padding inside
      {StdEncoding(), "Z==="},      // a lone character holds no byte
      {StdEncoding(), "Zm9v YmFy"},
      {StdEncoding(), "-_-_"},
      {RawURLEncoding(), "Zg=="},
      {RawURLEncoding(), "+/+/"},
      {RawURLEncoding(), "Z"},
      {Base32NoPadding(), "M"},
      {Base32NoPadding(), "MZX"},
      {Base32NoPadding(), "mzxw6"},
      {Base32NoPadding(), "MZ======"},
  };
  for (const auto& c : cases) EXPECT_FALSE(c.enc.decode(c.text).has_value()) << c.text;
  // Line breaks are skipped, although the space in the table above is refused.
  EXPECT_EQ(StdEncoding().decode("Zm9v\r\nYmFy"), "foobar");
}

}  // namespace
}  // namespace korvel::auth
