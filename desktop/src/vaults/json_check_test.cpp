/*
 * Pins the checker's answers from both sides: accepted texts give nothing, refused ones give the
 * exact message with line and column. The messages are compared whole, so a change to their
 * wording or to how a column is counted shows up here.
 */
#include "desktop/src/vaults/json_check.hpp"

#include <gtest/gtest.h>

namespace korvel::desktop {
namespace {

TEST(JsonCheck, AcceptsEveryJsonValue) {
  for (const char* ok : {"null", "true", "false", "0", "-0", "-1.5e+3", "1E-2", "\"\"", "\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\"",
                         "\"\\u00e9\\ud83d\\ude00\"", "[]", "{}", " [ 1 , { \"a\" : [ ] } ] ", "\r\n\t{\"\":0}\n",
                         "\"caf\xC3\xA9\""}) {
    EXPECT_EQ(json_check(ok), std::nullopt) << ok;
  }
}

TEST(JsonCheck, NamesProblemAndPlace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"{\"a\":1} x", "trailing characters at line 1 column 9"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1,\n2,\n", "EOF while parsing a list at line 3 column 0"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 7"},
      {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulL", "expected ident at line 1 column 4"},
      {"\n\n  ]", "expected value at line 3 column 3"},
  };
  // The "<ok>" fallback makes a wrongly accepted text show up as a mismatch instead of reading an
  // empty optional.
  for (const auto& [text, message] : cases) EXPECT_EQ(json_check(text).value_or("<ok>"), message) << text;
}

TEST(JsonCheck, NestingLimit) {
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(json_check(nested(127)), std::nullopt);
  // The 128th opening bracket is refused where it stands, before a closer is read.
  EXPECT_EQ(json_check(nested(128)).value_or("<ok>"), "recursion limit exceeded at line 1 column 128");
  // Objects count towards the same limit as arrays: 127 of them around a single 1 still pass.
  std::string objects;
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  objects += "1" + std::string(127, '}');
  EXPECT_EQ(json_check(objects), std::nullopt);
  // Far deeper input is refused without exhausting the stack.
  EXPECT_TRUE(json_check(std::string(1'000'000, '[')).has_value());
}

}  // namespace
}  // namespace korvel::desktop
