/*
 * Pins the exact bytes quoted gives for plain text, escapes and non-ASCII input.
 */
#include "common/json_text.hpp"

#include <gtest/gtest.h>

namespace jt = korvel::json_text;

TEST(JsonText, EscapesLikeTheStoredFiles) {
  EXPECT_EQ(jt::quoted("plain"), "\"plain\"");
  EXPECT_EQ(jt::quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(jt::quoted("\b\t\n\f\r"), "\"\\b\\t\\n\\f\\r\"");
  EXPECT_EQ(jt::quoted(std::string("\x01\x1f", 2)), "\"\\u0001\\u001f\"");
  EXPECT_EQ(jt::quoted("caf\xc3\xa9 \xe2\x80\xba /"), "\"caf\xc3\xa9 \xe2\x80\xba /\"");
  // The explicit length keeps the NUL, where a bare literal would give an empty string.
  EXPECT_EQ(jt::quoted(std::string("\0", 1)), "\"\\u0000\"");
}
