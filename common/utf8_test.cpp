#include "common/utf8.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>

namespace korvel::utf8 {
namespace {

TEST(Utf8, StrictCheck) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii\n", true},
      {std::string("a\0b", 3), true},      // NUL is a character
      {"gr\xC3\xBC\xC3\x9F", true},        // üß
      {"\xE2\x82\xAC", true},              // €
      {"\xF0\x9F\x94\x91", true},          // outside the BMP
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
      {"\xFF", false},
      {"\xC3", false},                     // cut short
      {"\xE2\x82", false},
      {"\xC3\x28", false},
      {"\xC0\xAF", false},                 // overlong "/"
      {"\xE0\x80\xAF", false},             // overlong
      {"\xF0\x80\x80\xAF", false},         // overlong
      {"\xED\xA0\x80", false},             // surrogate U+D800
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},                     // lone continuation byte
      {std::string(20, 'a') + "\xFF", false},  // past the eight-byte ASCII stride
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(!first_fault(c.bytes).has_value(), c.valid) << ::testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, FirstFaultNamesTheBadSequenceOrACutOffEnd) {
  struct Case {
    std::string bytes;
    Fault fault;
  };
  const Case cases[] = {
      {"ab\xFF", {2, 1}},
      {"\xC0\xAF", {0, 1}},
      {"a\xE0\x80\xAF", {1, 1}},       // the second byte is out of range for E0
      {"\xE2\x82(", {0, 2}},           // two bytes of a three-byte sequence, then no continuation
      {"\xF0\x9F\x94(", {0, 3}},
      {"ok\xE2\x82", {2, 0}},          // ends inside a sequence
      {"\xF0\x9F", {0, 0}},
      {"\xC3", {0, 0}},
      {"\xF5", {0, 1}},                // never a lead byte, even at the end
      {"\x80", {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    const auto fault = first_fault(c.bytes);
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(fault->at, c.fault.at);
    EXPECT_EQ(fault->len, c.fault.len);
  }
}

TEST(Utf8, LossyReplacesEachIllFormedSubpart) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"fine", "fine"},
      {"/opt/k\xC3\xA4", "/opt/k\xC3\xA4"},
      {"\xEF\xBB\xBFhi", "\xEF\xBB\xBFhi"},    // a byte-order mark stays
      {"a\xFF" "b", "a" + R + "b"},             // never a lead byte
      {"\xC3(", R + "("},                        // truncated two-byte sequence
      {"\xE2\x82", R},                           // truncated three-byte sequence: one replacement
      {"\xE2\x82(", R + "("},
      {"\xF0\x9F\x98", R},                       // truncated four-byte sequence
      {"\xF0\x80\x80", R + R + R},               // overlong: the lead alone is the maximal subpart
      {"\xED\xA0\x80", R + R + R},               // a surrogate: each byte
      {"\xF4\x90\x80\x80", R + R + R + R},       // above U+10FFFF
      {"\xC0\xAF", R + R},
      {"\x80\x80", R + R},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy(c.in), c.out) << ::testing::PrintToString(c.in);
}

// Unlike lossy(), the rune decoder steps over one byte per bad sequence, so a scanner sees each
// bad byte on its own; appending what it decoded gives the well-formed input back.
TEST(Utf8, DecodeRuneTakesOneByteForEachBadSequence) {
  struct Case {
    std::string in;
    char32_t r;
    size_t width;
  };
  const Case cases[] = {
      {"", kRuneError, 0},
      {std::string(1, '\0'), 0, 1},
      {"a\xFF", 'a', 1},
      {"\xC3\xA4x", 0xE4, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\xC3(", kRuneError, 1},              // truncated
      {"\xE2\x82", kRuneError, 1},
      {"\xC0\xAF", kRuneError, 1},          // overlong
      {"\xF0\x80\x80\x80", kRuneError, 1},
      {"\xED\xA0\x80", kRuneError, 1},      // a surrogate
      {"\xF4\x90\x80\x80", kRuneError, 1},  // above U+10FFFF
      {"\x80", kRuneError, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    const Rune got = decode_rune(c.in);
    EXPECT_EQ(got.r, c.r);
    EXPECT_EQ(got.width, c.width);
    if (c.r != kRuneError) {
      std::string back;
      append_rune(back, got.r);
      EXPECT_EQ(back, c.in.substr(0, c.width));
    }
  }
  std::string out;
  for (char32_t r : {char32_t{0xD800}, char32_t{0x110000}}) append_rune(out, r);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf8, PrefixWithinNeverEndsInsideACharacter) {
  const std::string text = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80";  // 1, 2, 3 and 4 bytes
  const std::vector<std::pair<size_t, std::string>> cases = {
      {0, ""}, {1, "a"}, {2, "a"}, {3, "a\xC3\xA9"}, {5, "a\xC3\xA9"}, {6, "a\xC3\xA9\xE6\x97\xA5"},
      {9, "a\xC3\xA9\xE6\x97\xA5"}, {10, text}, {99, text},
  };
  for (const auto& [max, want] : cases) EXPECT_EQ(prefix_within(text, max), want) << max;
}

TEST(Utf8, WhiteSpaceIsTheUnicodeProperty) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_EQ(is_white_space(c), u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0)
        << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(Utf8, TrimWhiteSpace) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  kv_pat_abc\n", "kv_pat_abc"},
      {"\t\r\n \v\f", ""},
      {"\xC2\xA0" "a b" "\xE3\x80\x80", "a b"},          // no-break and ideographic space
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},         // zero-width space is not white space
      {"a\xFF ", "a\xFF"},                              // a stray byte is not space
      {"\xFF a", "\xFF a"},
      {"a \x80", "a \x80"},
      {" \t\xC2\x85x y\xE3\x80\x80\r\n", "x y"},       // next line counts as space
      {"a\xE3\x80", "a\xE3\x80"},                       // a cut-off sequence at the end stays
      {"   ", ""},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(trim_white_space(in), want) << in;
}

}  // namespace
}  // namespace korvel::utf8
