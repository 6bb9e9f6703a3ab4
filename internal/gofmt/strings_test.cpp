/*
 * Checks trimming and path cleaning against fixed inputs and results, including text that is not
 * valid UTF-8.
 */
#include "internal/gofmt/strings.hpp"

#include <gtest/gtest.h>

namespace korvel::gofmt {
namespace {

TEST(TrimSpace, UnicodeWhiteSpace) {
  EXPECT_EQ(trim_space("  kv_pat_abc\n"), "kv_pat_abc");
  EXPECT_EQ(trim_space("\t\r\n \v\f"), "");
  EXPECT_EQ(trim_space("\xC2\xA0" "a b" "\xE3\x80\x80"), "a b");  // no-break and ideographic space
  EXPECT_EQ(trim_space("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");   // zero-width space is not white space
  // 0xFF is never valid in UTF-8, so the trim removes the space and stops there.
  EXPECT_EQ(trim_space("a\xFF "), "a\xFF");
  EXPECT_EQ(trim_space(""), "");
}

TEST(CleanPath, GoFilepathClean) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (auto c : {Case{"", "."}, Case{"/", "/"}, Case{"a/b/", "a/b"}, Case{"/a//b/./c/..", "/a/b"},
                 Case{"../a", "../a"}, Case{"/../a", "/a"}, Case{"a/../..", ".."}, Case{"./", "."}}) {
    EXPECT_EQ(clean_path(c.in), c.out) << c.in;
  }
  EXPECT_EQ(abs_path("/x/y/../z/"), "/x/z");
  // The full result depends on the current folder, so only the leading slash is checked.
  EXPECT_EQ(abs_path("rel").front(), '/');
}

}  // namespace
}  // namespace korvel::gofmt
