#include "internal/text/strings.hpp"

#include <gtest/gtest.h>

namespace korvel::text {
namespace {

TEST(TrimSpace, UnicodeWhiteSpace) {
  EXPECT_EQ(trim_space("  kv_pat_abc\n"), "kv_pat_abc");
  EXPECT_EQ(trim_space("\t\r\n \v\f"), "");
  EXPECT_EQ(trim_space("\xC2\xA0" "a b" "\xE3\x80\x80"), "a b");  // no-break and ideographic space
  EXPECT_EQ(trim_space("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");   // zero-width space is not white space
  EXPECT_EQ(trim_space("a\xFF "), "a\xFF");
  EXPECT_EQ(trim_space(" \t\xC2\x85x y\xE3\x80\x80\r\n"), "x y");  // next line counts as space
  EXPECT_EQ(trim_space("   "), "");
  EXPECT_EQ(trim_space(""), "");
}

}  // namespace
}  // namespace korvel::text
