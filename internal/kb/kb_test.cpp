/*
 * Checks the number of stop words and tries words inside and outside the set, one with a capital.
 */
#include "internal/kb/kb.hpp"

#include <gtest/gtest.h>

namespace korvel::kb {
namespace {

TEST(KB, StopWords) {
  EXPECT_EQ(stop_words().size(), 118u);
  for (const char* w : {"a", "yours", "because", "theirs", "i", "gets"}) EXPECT_TRUE(is_stop_word(w)) << w;
  for (const char* w : {"", "The", "note", "vault", "x"}) EXPECT_FALSE(is_stop_word(w)) << w;
}

}  // namespace
}  // namespace korvel::kb
