/*
 * Tests parse_message on its cost for large objects, its agreement with the library's own parser
 * and its errors for malformed text. The cost test counts key comparisons instead of measuring
 * time, so its result does not depend on the machine.
 */
#include "internal/mcpsdk/jsonrpc.hpp"

#include <gtest/gtest.h>

#include <string>

namespace korvel::mcpsdk {
namespace {

// For n = 2 this gives {"k0":0,"k1":1}; the keys are distinct.
std::string object_with_keys(size_t n) {
  std::string text = "{";
  for (size_t i = 0; i < n; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return text + "}";
}

TEST(ParseMessage, KeysCostTheSameEachHoweverManyAnObjectHas) {
  // 80,000 keys took seconds when each new key was compared with every earlier one.
  ParseCost small, large;
  parse_message(object_with_keys(1000), &small);
  const Json big = parse_message(object_with_keys(80000), &large);
  EXPECT_EQ(big.size(), 80000u);
  EXPECT_LE(large.key_comparisons, 2u * 80000);
  // Linear: eighty times the keys, about eighty times the comparisons.
  EXPECT_LE(large.key_comparisons, 81 * small.key_comparisons);
  // Members keep the order of the text.
  EXPECT_EQ(big.begin().key(), "k0");
  EXPECT_EQ((--big.end()).key(), "k79999");
}

TEST(ParseMessage, SameValueAsTheOrdinaryParser) {
  // The text with k0 to k8 repeats keys after the hash index exists, and the last one repeats a
  // key during the linear scan, so both lookups are covered.
  const char* texts[] = {
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"n","arguments":{"b":1,"a":[1,2.5,"x",null,true,{"z":{}}]}}})",
      R"([{"a":1},{"b":[]}])",
      R"("text")",
      R"({"k0":1,"k1":2,"k2":3,"k3":4,"k4":5,"k5":6,"k6":7,"k7":8,"k8":9,"k3":40,"k9":10,"k0":10})",
      R"({"a":1,"a":2})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(to_text(parse_message(text)), to_text(Json::parse(text)));
  }
}

TEST(ParseMessage, BadTextIsAParseError) {
  // "{} x" holds a complete value, but strict parsing refuses the text after it.
  for (const char* text : {"", "{", "{\"a\":}", "[1,]", "{} x", "{\"a\" 1}"}) {
    SCOPED_TRACE(text);
    try {
      parse_message(text);
      FAIL();
    } catch (const JsonRpcError& e) {
      EXPECT_EQ(e.code(), errc::parse_error);
      EXPECT_STREQ(e.what(), "Parse error");
      EXPECT_TRUE(e.data().is_string());
    }
  }
}

}  // namespace
}  // namespace korvel::mcpsdk
