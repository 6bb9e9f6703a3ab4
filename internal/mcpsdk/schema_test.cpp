/*
 * Tests the schema builder by the exact text it produces and the validator by tables of values
 * with the expected message. Both tables hold the schema or value as JSON text and use a null
 * problem for a value that fits, so a new case is one more row. The shared note_schema covers
 * nesting through include, required and optional fields and an array.
 */
#include "internal/mcpsdk/schema.hpp"

#include <gtest/gtest.h>

namespace korvel::mcpsdk {
namespace {

Json note_schema() {
  // Built as a separate schema so that include has something to merge. Its one property is
  // optional, so it adds no required name and lands first in the merged order.
  Json vault = schema::Object().optional("vault_id", schema::string("the vault")).build();
  return schema::Object()
      .include(vault)
      .required("path", schema::string("the note's path"))
      .optional("limit", schema::integer("at most this many"))
      .optional("ids", schema::array_of(schema::string()))
      .build();
}

TEST(McpsdkSchema, BuilderKeepsOrderAndMarksRequired) {
  Json s = note_schema();
  // Compares text and not values, because the order of the keys is part of what the builder
  // promises.
  EXPECT_EQ(to_text(s),
            R"({"type":"object","properties":{"vault_id":{"type":"string","description":"the vault"},)"
            R"("path":{"type":"string","description":"the note's path"},)"
            R"("limit":{"type":"integer","description":"at most this many"},)"
            R"("ids":{"type":"array","items":{"type":"string"}}},)"
            R"("required":["path"],"additionalProperties":false})");
  // An object with no required key leaves "required" out rather than sending an empty list.
  EXPECT_FALSE(schema::Object().optional("a", schema::string()).build().contains("required"));
}

TEST(McpsdkSchema, ValidateTable) {
  const Json s = note_schema();
  struct Case {
    const char* value;
    const char* problem;  // nullptr: fits
  };
  // The schema refuses unknown keys and requires only path. Most failing rows break one rule, and
  // the expected path shows where: index 1 in "arguments.ids[1]" is the second element, as the
  // first one fits.
  const Case cases[] = {
      {R"({"path":"a.md"})", nullptr},
      {R"({"path":"a.md","vault_id":"v","limit":5,"ids":["x","y"]})", nullptr},
      {R"({"path":"a.md","limit":5.0})", nullptr},  // an integral number is an integer
      {R"({})", R"(arguments: missing required property "path")"},
      {R"({"vault_id":"v"})", R"(arguments: missing required property "path")"},
      {R"({"path":7})", "arguments.path: expected string, got integer"},
      {R"({"path":null})", "arguments.path: expected string, got null"},
      {R"({"path":"a","limit":2.5})", "arguments.limit: expected integer, got number"},
      {R"({"path":"a","limit":"5"})", "arguments.limit: expected integer, got string"},
      {R"({"path":"a","ids":["x",3]})", "arguments.ids[1]: expected string, got integer"},
      {R"({"path":"a","ids":"x"})", "arguments.ids: expected array, got string"},
      {R"({"path":"a","extra":1})", R"(arguments: unexpected property "extra")"},
      {R"([])", "arguments: expected object, got array"},
  };
  for (const auto& c : cases) {
    auto got = schema::validate(s, Json::parse(c.value), "arguments");
    if (c.problem == nullptr)
      EXPECT_FALSE(got.has_value()) << c.value << ": " << got.value_or("");
    else
      EXPECT_EQ(got.value_or("<fits>"), c.problem) << c.value;
  }
}

TEST(McpsdkSchema, ValidateKeywords) {
  struct Case {
    const char* schema;
    const char* value;
    const char* problem;
  };
  // Each row tries a keyword by itself, without a type, to show that it works alone. The bounds
  // are tested one step outside: 0 against a minimum of 1 and 51 against a maximum of 50. An
  // exclusive minimum of 0 refuses 0 itself. "é" is one character in two bytes, so it is too short
  // for minLength 2 and fits maxLength 1.
  const Case cases[] = {
      {R"({"enum":["path","recent"]})", R"("recent")", nullptr},
      {R"({"enum":["path","recent"]})", R"("Recent")", R"(v: must be one of "path", "recent")"},
      {R"({"type":["string","null"]})", "null", nullptr},
      {R"({"type":["string","null"]})", "1", "v: expected string or null, got integer"},
      {R"({"minimum":1,"maximum":50})", "0", "v: must be at least 1"},
      {R"({"minimum":1,"maximum":50})", "51", "v: must be at most 50"},
      {R"({"exclusiveMinimum":0})", "0", "v: must be more than 0"},
      {R"({"minLength":2})", R"("é")", "v: must be at least 2 characters long"},
      {R"({"maxLength":1})", R"("é")", nullptr},
      {R"({"maxItems":1})", "[1,2]", "v: must have at most 1 items"},
      {R"({"const":"x"})", R"("y")", R"(v: must be "x")"},
      {R"({"additionalProperties":{"type":"integer"}})", R"({"a":1,"b":"x"})",
       "v.b: expected integer, got string"},
      {R"({"description":"only words","title":"t"})", R"({"any":1})", nullptr},
      {"false", "1", "v: not allowed"},
  };
  for (const auto& c : cases) {
    auto got = schema::validate(Json::parse(c.schema), Json::parse(c.value), "v");
    if (c.problem == nullptr)
      EXPECT_FALSE(got.has_value()) << c.schema << " " << c.value << ": " << got.value_or("");
    else
      EXPECT_EQ(got.value_or("<fits>"), c.problem) << c.schema << " " << c.value;
  }
}

}  // namespace
}  // namespace korvel::mcpsdk
