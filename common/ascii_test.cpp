#include "common/ascii.hpp"

#include <gtest/gtest.h>

namespace korvel::ascii {
namespace {

TEST(Ascii, CaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ(to_lower("Content-Type: ÄÖ"), "content-type: ÄÖ");
  EXPECT_TRUE(iequals("Mcp-Session-Id", "mcp-session-ID"));
  EXPECT_FALSE(iequals("Host", "Hos"));
  EXPECT_FALSE(iequals("\xC3\x84", "\xC3\xA4"));  // Ä and ä: not ASCII
  EXPECT_FALSE(iequals("[", "{"));                 // 0x5B and 0x7B differ by the case bit only
  EXPECT_TRUE(iequals("", ""));
}

TEST(Ascii, LowerCasingTakesEveryByteAtEveryPlace) {
  // Every byte value, shifted through every place of an eight-byte block and into the tail: only
  // A-Z change, and the bytes beside them (0x40 '@', 0x5B '[', 0xC1, 0xDA) never do.
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (std::size_t shift = 0; shift <= 8; ++shift) {
    const std::string text = std::string(shift, 'Q') + all;
    std::string expected;
    for (const char c : text) expected.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    EXPECT_EQ(to_lower(text), expected) << shift;
  }
  std::string out = "Keep ";
  append_lower(out, "ABC");
  EXPECT_EQ(out, "Keep abc");
  EXPECT_EQ(to_lower(""), "");
}

TEST(Ascii, PercentDecoding) {
  struct Case {
    const char* text;
    std::optional<std::string> lenient;
    std::optional<std::string> strict;
  };
  const Case cases[] = {
      {"a%20b", "a b", "a b"},
      {"%2e%2E", "..", ".."},
      {"%C3%A4", "\xC3\xA4", "\xC3\xA4"},
      {"100%", "100%", "100%"},       // nothing after the %
      {"x%4", "x%4", "x%4"},          // one character after it
      {"%zz!", "%zz!", std::nullopt},
      {"%4g.", "%4g.", std::nullopt},
      {"%%41", "%A", std::nullopt},   // the first % is followed by "%4"
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(percent_decode(c.text), c.lenient);
    EXPECT_EQ(percent_decode(c.text, true), c.strict);
  }
}

}  // namespace
}  // namespace korvel::ascii
