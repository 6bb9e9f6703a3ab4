#include "common/json_text.hpp"

#include <gtest/gtest.h>

using korvel::json_text::quoted;

TEST(JsonText, EscapesLikeTheStoredFiles) {
  EXPECT_EQ(quoted("plain"), "\"plain\"");
  EXPECT_EQ(quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(quoted("\b\t\n\f\r"), "\"\\b\\t\\n\\f\\r\"");
  EXPECT_EQ(quoted(std::string("\x01\x1f", 2)), "\"\\u0001\\u001f\"");
  EXPECT_EQ(quoted("caf\xc3\xa9 \xe2\x80\xba /"), "\"caf\xc3\xa9 \xe2\x80\xba /\"");
  EXPECT_EQ(quoted(std::string("\0", 1)), "\"\\u0000\"");
}
