// The secret commands, through the real dispatcher over a fake credential store.
#include <gtest/gtest.h>

#include "desktop/src/lib/secrets.hpp"
#include "desktop/testing/app.hpp"

namespace korvel::desktop {
namespace {

using nlohmann::json;
using testing::call;
using testing::TestApp;

// Body is compared as exact JSON text, so a string result carries its quotes (`"tok-1"` with them)
// and an empty result is the word null.
Reply ok(std::string body) { return {Reply::Kind::Json, std::move(body)}; }
Reply err(std::string text) { return {Reply::Kind::Error, std::move(text)}; }

// Takes `extra` by value and adds the name to the copy; with no argument it gives the bare request
// that get and delete use.
json named(json extra = json::object()) {
  extra["name"] = "refresh-token";
  return extra;
}

TEST(Secrets, NothingThenSetGetDeleteDelete) {
  TestApp t;
  // A secret that was never set is a successful null, not an error.
  EXPECT_EQ(call(t.app, "secret_get", named()), ok("null"));
  EXPECT_EQ(call(t.app, "secret_set", named({{"value", "tok-1"}})), ok("null"));
  // Looks into the fake directly, which shows the entry's service and name and that the value is
  // stored raw, without JSON quotes.
  EXPECT_EQ(t.secrets->stored("app.korvel.desktop", "refresh-token"), "tok-1");
  EXPECT_EQ(call(t.app, "secret_get", named()), ok("\"tok-1\""));
  // Replacing; text outside the BMP and characters that need escapes come back unchanged.
  const std::string value = "k\xF0\x9F\x94\x91y \"q\" \\ \n end";
  EXPECT_EQ(call(t.app, "secret_set", named({{"value", value}})), ok("null"));
  // Parsed before comparing, so the check does not depend on which escapes the reply uses.
  EXPECT_EQ(json::parse(call(t.app, "secret_get", named()).body), value);
  EXPECT_EQ(call(t.app, "secret_delete", named()), ok("null"));
  EXPECT_EQ(call(t.app, "secret_get", named()), ok("null"));
  // Deleting an absent secret succeeds too, so a caller may repeat a delete.
  EXPECT_EQ(call(t.app, "secret_delete", named()), ok("null"));
  EXPECT_EQ(t.secrets->size(), 0u);
}

TEST(Secrets, CommandChecks) {
  TestApp t;
  struct Case {
    const char* command;
    json args;
    Reply reply;
  };
  // Names must match exactly: another case, a trailing space or an empty name is refused.
  const Case cases[] = {
      {"secret_get", {{"name", "Refresh-Token"}}, err("unknown secret Refresh-Token")},
      {"secret_get", {{"name", "refresh-token "}}, err("unknown secret refresh-token ")},
      {"secret_delete", {{"name", ""}}, err("unknown secret ")},
      {"secret_set", {{"name", "Refresh-Token"}, {"value", "x"}}, err("unknown secret Refresh-Token")},
      // The value is checked first, whatever the name.
      {"secret_set", {{"name", "Refresh-Token"}, {"value", ""}}, err("invalid secret value")},
      {"secret_set", {{"name", "refresh-token"}, {"value", ""}}, err("invalid secret value")},
      {"secret_set", {{"name", "refresh-token"}, {"value", std::string(4097, 'a')}}, err("invalid secret value")},
      // 4096 bytes of multi-byte text: 2048 characters, still within the limit in bytes.
      {"secret_set", {{"name", "other"}, {"value", std::string(4098, 'a').substr(0, 4096)}}, err("unknown secret other")},
  };
  for (const auto& c : cases) EXPECT_EQ(call(t.app, c.command, c.args), c.reply) << c.command << " " << c.args;
  // Each case above is refused before the store is reached. This must stay ahead of the successful
  // sets below, which do call it.
  EXPECT_EQ(t.secrets->calls(), 0u);

  // 2048 characters of 2 bytes make 4096 bytes, exactly the limit; one more "a" makes 4097 and is
  // refused, so bytes count and not characters.
  std::string two_byte;
  for (int i = 0; i < 2048; ++i) two_byte += "\xC3\xA9";
  EXPECT_EQ(call(t.app, "secret_set", named({{"value", two_byte}})), ok("null"));
  EXPECT_EQ(call(t.app, "secret_set", named({{"value", two_byte + "a"}})), err("invalid secret value"));
  EXPECT_EQ(call(t.app, "secret_set", named({{"value", std::string(4096, 'a')}})), ok("null"));
}

TEST(Secrets, StoreErrorsPassThroughAndChangeNothing) {
  TestApp t;
  ASSERT_EQ(call(t.app, "secret_set", named({{"value", "kept"}})), ok("null"));

  // A store that refuses long values (as one with a fixed secret size does).
  t.secrets->limit_utf16_bytes("password encoded as UTF-16", 2560);
  // 4096 ASCII bytes pass the command's own check but take 8192 bytes in UTF-16, so the refusal
  // comes from the store.
  EXPECT_EQ(call(t.app, "secret_set", named({{"value", std::string(4096, 'a')}})),
            err("Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars"));
  EXPECT_EQ(t.secrets->stored("app.korvel.desktop", "refresh-token"), "kept");
  // 1280 characters take 2560 bytes in UTF-16, exactly what the store accepts.
  EXPECT_EQ(call(t.app, "secret_set", named({{"value", std::string(1280, 'a')}})), ok("null"));
  // Puts "kept" back after the long value replaced it; the read after the lock errors expects it.
  ASSERT_EQ(call(t.app, "secret_set", named({{"value", "kept"}})), ok("null"));

  const std::string locked = "Couldn't access platform secure storage: Cannot unlock the collection";
  t.secrets->fail_with(locked);
  EXPECT_EQ(call(t.app, "secret_get", named()), err(locked));
  EXPECT_EQ(call(t.app, "secret_set", named({{"value", "new"}})), err(locked));
  EXPECT_EQ(call(t.app, "secret_delete", named()), err(locked));
  t.secrets->fail_with(std::nullopt);
  // The failed set and delete left the value alone.
  EXPECT_EQ(call(t.app, "secret_get", named()), ok("\"kept\""));

  // Bytes stored by someone else that are not text.
  t.secrets->put_raw("app.korvel.desktop", "refresh-token", "\xFF\xFE");
  // 0xFF cannot occur in UTF-8, so the read gives an error instead of altered text.
  EXPECT_EQ(call(t.app, "secret_get", named()), err("Data is not UTF-8 encoded"));

  // No credential store at all: a clear error, never a fallback.
  t.platform->secrets = nullptr;
  EXPECT_EQ(call(t.app, "secret_get", named()),
            err("Couldn't access platform secure storage: no credential store"));
}

}  // namespace
}  // namespace korvel::desktop
