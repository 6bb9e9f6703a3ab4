/*
 * Runs a table of byte strings through is_valid_utf8: sequences of one to four bytes, and
 * malformed ones that are cut short, overlong, surrogates or out of range.
 */
#include "desktop/src/platform/utf8_check.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvel::desktop {
namespace {

TEST(Utf8Check, AcceptsAndRefuses) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // The explicit length 3 keeps the NUL and the "b" after it. F4 8F BF BF and F4 90 80 80 sit on
  // either side of the upper limit.
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {std::string("a\0b", 3), true},
      {"gr\xC3\xBC\xC3\x9F", true},          // üß
      {"\xE2\x82\xAC", true},                // €
      {"\xF0\x9F\x94\x91", true},            // 🔑 outside the BMP
      {"\xF4\x8F\xBF\xBF", true},            // U+10FFFF
      {"\xFF", false},
      {"\xC3", false},                       // cut short
      {"\xC0\xAF", false},                   // overlong '/'
      {"\xE0\x80\xAF", false},               // overlong
      {"\xED\xA0\x80", false},               // surrogate U+D800
      {"\xF4\x90\x80\x80", false},           // above U+10FFFF
      {"\xE2\x82", false},
      {"\x80", false},                       // lone continuation byte
  };
  // PrintToString escapes unprintable bytes, so a failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace korvel::desktop
