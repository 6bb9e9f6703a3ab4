/*
 * Pins down the exact error texts of the argument readers and of `describe_mismatch`, together
 * with the values the readers return for good input. Payloads come from JSON text or a plain byte
 * string and are read through an `Args` built straight from the payload, so no repeated keys are
 * recorded and no dispatcher takes part. A small helper turns a thrown `CommandError` into a
 * string, which lets success and failure be compared in one table.
 */
#include "desktop/src/lib/command.hpp"

#include <gtest/gtest.h>

namespace korvel::desktop {
namespace {

using nlohmann::json;

// The error text of reading `key` with `read`, or "" when it succeeded.
template <class Read>
std::string failure_of(Read read) {
  // Catches `CommandError` alone: another exception type leaves the helper and fails the test, so
  // a reader that throws the wrong type is noticed.
  try {
    read();
  } catch (const CommandError& e) {
    // The text is copied into the returned string before the exception object is destroyed.
    return e.what();
  }
  return "";
}

// Covers both ends of the range and the split between two texts: `-1` is an integer outside the
// range and gives "invalid value", while a number of another kind gives "invalid type".
TEST(Args, UnsignedIntegerAcceptsOnlyPlainNonNegativeIntegers) {
  struct Case {
    const char* value;  // JSON text of the value under "limit"
    const char* error;  // "" when accepted
    std::uint64_t expected = 0;
  };
  // The number's spelling decides its kind: a fraction or exponent makes `7.0` and `1e2` floating
  // point although they are whole. 18446744073709551616 is one above the 64-bit maximum, so the
  // parser stores it as a double and the text shows it rounded. Rejected rows leave `expected` at
  // 0, which is not compared.
  const Case cases[] = {
      {"0", "", 0},
      {"20", "", 20},
      {"18446744073709551615", "", UINT64_MAX},
      {"-1", "invalid args `limit` for command `index_search`: invalid value: integer `-1`, expected u64"},
      {"2.5", "invalid args `limit` for command `index_search`: invalid type: floating point `2.5`, expected u64"},
      {"1e2", "invalid args `limit` for command `index_search`: invalid type: floating point `100.0`, expected u64"},
      {"7.0", "invalid args `limit` for command `index_search`: invalid type: floating point `7.0`, expected u64"},
      {"18446744073709551616",
       "invalid args `limit` for command `index_search`: invalid type: floating point `1.8446744073709552e19`, "
       "expected u64"},
      {"\"5\"", "invalid args `limit` for command `index_search`: invalid type: string \"5\", expected u64"},
      {"null", "invalid args `limit` for command `index_search`: invalid type: null, expected u64"},
      {"true", "invalid args `limit` for command `index_search`: invalid type: boolean `true`, expected u64"},
  };
  for (const auto& c : cases) {
    // The value is pasted in as text so that the parser sees `7.0` or `1e2` as written. `Args`
    // keeps a reference to the payload, so the payload must be a named variable that outlives it.
    Payload payload = json::parse(std::string("{\"id\":\"v\",\"limit\":") + c.value + "}");
    Args args("index_search", payload);
    std::uint64_t got = 0;
    EXPECT_EQ(failure_of([&] { got = args.unsigned_integer("limit"); }), c.error) << c.value;
    if (*c.error == '\0') {
      EXPECT_EQ(got, c.expected) << c.value;
    }
  }
}

TEST(Args, CommandLayerTexts) {
  // A `std::string` selects the bytes alternative of `Payload`, even though JSON could hold a
  // string too. With it even `optional_text` must fail, not report the key as absent.
  Payload raw = std::string("bytes");
  Args from_raw("vault_fs_list", raw);
  EXPECT_EQ(failure_of([&] { from_raw.text("id"); }),
            "command vault_fs_list expected a value for key id but the IPC call used a bytes payload");
  EXPECT_EQ(failure_of([&] { from_raw.optional_text("remoteId"); }),
            "command vault_fs_list expected a value for key remoteId but the IPC call used a bytes payload");

  Payload payload = json::parse(R"({"id":"v1","n":5,"none":null,"paths":"a.md","list":["a",1],"extra":{"x":1}})");
  Args args("local_vault_link", payload);
  EXPECT_EQ(args.text("id"), "v1");
  EXPECT_EQ(failure_of([&] { args.text("missing"); }), "command local_vault_link missing required key missing");
  EXPECT_EQ(failure_of([&] { args.text("n"); }),
            "invalid args `n` for command `local_vault_link`: invalid type: integer `5`, expected a string");
  // A null counts as present for a required text, so it yields the mismatch text and not the
  // missing-key one.
  EXPECT_EQ(failure_of([&] { args.text("none"); }),
            "invalid args `none` for command `local_vault_link`: invalid type: null, expected a string");
  // Optional text: missing or null is none; another type is still a mismatch.
  EXPECT_EQ(args.optional_text("missing"), std::nullopt);
  EXPECT_EQ(args.optional_text("none"), std::nullopt);
  EXPECT_EQ(args.optional_text("id"), "v1");
  EXPECT_EQ(failure_of([&] { args.optional_text("n"); }),
            "invalid args `n` for command `local_vault_link`: invalid type: integer `5`, expected a string");
  // A lone string is not taken as a list of one.
  EXPECT_EQ(failure_of([&] { args.text_list("paths"); }),
            "invalid args `paths` for command `local_vault_link`: invalid type: string \"a.md\", expected a sequence");
  // The description is of the offending element, the integer 1, while the key named is still that
  // of the whole list; the element's index is not given.
  EXPECT_EQ(failure_of([&] { args.text_list("list"); }),
            "invalid args `list` for command `local_vault_link`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(failure_of([&] { args.object("id"); }),
            "invalid args `id` for command `local_vault_link`: invalid type: string \"v1\", expected a map");
  // The second argument replaces the default "a map" at the end of the text.
  EXPECT_EQ(failure_of([&] { args.object("n", "struct AppSettingsView"); }),
            "invalid args `n` for command `local_vault_link`: invalid type: integer `5`, expected struct "
            "AppSettingsView");
  EXPECT_EQ(args.object("extra").at("x"), 1);

  // A payload that is no object has no keys.
  Payload array = json::parse("[1,2]");
  Args from_array("vault_fs_list", array);
  // An array is still a JSON payload, so the reply is the missing-key text and not the
  // bytes-payload one.
  EXPECT_EQ(failure_of([&] { from_array.text("id"); }), "command vault_fs_list missing required key id");
}

TEST(DescribeMismatch, NamesTheValueFound) {
  struct Case {
    const char* json;
    const char* text;
  };
  const Case cases[] = {
      {"false", "invalid type: boolean `false`, expected x"},
      {"-7", "invalid type: integer `-7`, expected x"},
      {"0.5", "invalid type: floating point `0.5`, expected x"},
      {"-0.0", "invalid type: floating point `-0.0`, expected x"},
      {"123456.789", "invalid type: floating point `123456.789`, expected x"},
      {"0.0001", "invalid type: floating point `0.0001`, expected x"},
      {"1e-7", "invalid type: floating point `1e-7`, expected x"},
      {"1.5e300", "invalid type: floating point `1.5e300`, expected x"},
      {"1e15", "invalid type: floating point `1000000000000000.0`, expected x"},
      {"1e16", "invalid type: floating point `1e16`, expected x"},
      {"[]", "invalid type: sequence, expected x"},
      {"{}", "invalid type: map, expected x"},
      {R"("tab\tquote\"back\\nl\nnul\u0000esc\u001b")",
       R"(invalid type: string "tab\tquote\"back\\nl\nnul\0esc\u{1b}", expected x)"},
      {R"("gr\u00fc\u00df \u0085")", "invalid type: string \"gr\xC3\xBC\xC3\x9F \\u{85}\", expected x"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_mismatch(json::parse(c.json), "x"), c.text) << c.json;
}

}  // namespace
}  // namespace korvel::desktop
