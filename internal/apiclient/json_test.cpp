// Reading JSON text keeps what the library's order-keeping reader gives, byte for byte once written
// out again: members in the order of their first appearance, a repeated key taking its last value,
// and the same message for text that is not JSON.
#include <gtest/gtest.h>

#include <string>

#include "internal/apiclient/json.hpp"

namespace korvel::apiclient {
namespace {

// An object of n keys "k0".."k(n-1)" whose every third key comes again later with another value:
// small enough to be scanned, or large enough to be indexed, with repeats on both sides of the size
// at which the reader starts indexing.
std::string object_with_repeats(int n) {
  std::string s = "{";
  for (int i = 0; i < n; ++i) {
    if (i) s += ',';
    s += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    if (i % 3 == 0 && i > 0) s += ",\"k" + std::to_string(i / 2) + "\":{\"again\":" + std::to_string(i) + "}";
  }
  return s + ",\"K1\":\"folded is another key\",\"k0\":[1,{\"x\":null,\"x\":true}]}";
}

TEST(ParseJson, GivesTheLibrarysOrderedValue) {
  for (const std::string& text : {
           std::string("null"), std::string(" 12 "), std::string("\"s\\u00e9\""), std::string("[]"), std::string("{}"),
           std::string(R"({"a":1,"b":{"c":[1,2.5,-3,18446744073709551615,"x"],"a":false},"a":2})"),
           std::string(R"({"files":{"b":{"path":"1"},"a":{"path":"2"},"b":{"path":"3","path":"4"}}})"),
           std::string("{\"\xC3\xA9t\xC3\xA9\":1,\"\":2,\"\":3}"),
           object_with_repeats(5), object_with_repeats(16), object_with_repeats(17), object_with_repeats(400),
           "[" + object_with_repeats(40) + "," + object_with_repeats(3) + "]",
       }) {
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_EQ(parse_json(text).dump(), ojson::parse(text).dump());
  }
}

TEST(ParseJson, RefusesWhatIsNotJsonWithTheLibrarysMessage) {
  for (const char* text : {"", "not json", "{\"a\":1", "{\"a\":1}}", "[1,]", "{\"a\" 1}", "\"\\x\""}) {
    SCOPED_TRACE(text);
    std::string want;
    try {
      auto unused = ojson::parse(text);
      (void)unused;
      FAIL();
    } catch (const ojson::parse_error& e) {
      want = e.what();
      want = "invalid JSON: " + want.substr(want.find("] ") + 2);
    }
    try {
      auto unused = parse_json(text);
      (void)unused;
      FAIL();
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.what(), want);
    }
  }
}

}  // namespace
}  // namespace korvel::apiclient
