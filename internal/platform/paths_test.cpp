/*
 * Checks clean_path on roots, empty input and leading parent steps, and abs_path on absolute and
 * relative input.
 */
#include "internal/platform/paths.hpp"

#include <gtest/gtest.h>

namespace korvel::cplatform {
namespace {

TEST(CleanPath, ResolvesDotsAndSlashesLexically) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (auto c : {Case{"", "."}, Case{"/", "/"}, Case{"a/b/", "a/b"}, Case{"/a//b/./c/..", "/a/b"},
                 Case{"../a", "../a"}, Case{"/../a", "/a"}, Case{"a/../..", ".."}, Case{"./", "."}}) {
    EXPECT_EQ(clean_path(c.in), c.out) << c.in;
  }
  EXPECT_EQ(abs_path("/x/y/../z/"), "/x/z");
  // Only the first character is fixed, since the rest depends on the folder the test runs in.
  EXPECT_EQ(abs_path("rel").front(), '/');
}

}  // namespace
}  // namespace korvel::cplatform
