/*
 * Pins down how the API's value types and JSON conversion treat text, using tables of inputs with
 * the exact result or error expected. The Uuid, Time and Email tests call parse() directly; the
 * Json tests go through to_json() and from_json(), whose records contain those same types. Where
 * the message of an error matters, a try block calls ADD_FAILURE() right after the call, so a
 * parse that wrongly succeeds is reported instead of passing silently.
 */
#include "internal/apiclient/values.hpp"

#include <gtest/gtest.h>

#include "internal/apiclient/types.hpp"

namespace korvel::apiclient {
namespace {

TEST(Uuid, ParseForms) {
  const std::string want = "0190a6f4-7b1c-7e6a-9d2e-3f4a5b6c7d8e";
  for (const char* in : {"0190a6f4-7b1c-7e6a-9d2e-3f4a5b6c7d8e", "0190A6F4-7B1C-7E6A-9D2E-3F4A5B6C7D8E",
                         "0190a6f47b1c7e6a9d2e3f4a5b6c7d8e", "urn:uuid:0190a6f4-7b1c-7e6a-9d2e-3f4a5b6c7d8e",
                         "{0190a6f4-7b1c-7e6a-9d2e-3f4a5b6c7d8e}"}) {
    EXPECT_EQ(Uuid::parse(in).str(), want) << in;
  }
  EXPECT_TRUE(Uuid().is_zero());
  EXPECT_EQ(Uuid().str(), "00000000-0000-0000-0000-000000000000");
  struct Bad {
    const char* in;
    const char* err;
  };
  // Two checks are told apart: "abc" fails on its length of 3, while the last two rows have the
  // right 36 characters and fail on content, an x where the first hyphen belongs and a final g
  // that is no hexadecimal digit.
  for (auto b : {Bad{"", "invalid UUID length: 0"}, Bad{"abc", "invalid UUID length: 3"},
                 Bad{"0190a6f4x7b1c-7e6a-9d2e-3f4a5b6c7d8e", "invalid UUID format"},
                 Bad{"0190a6f4-7b1c-7e6a-9d2e-3f4a5b6c7d8g", "invalid UUID format"}}) {
    try {
      Uuid::parse(b.in);
      ADD_FAILURE() << b.in;
    } catch (const errors::Error& e) {
      EXPECT_STREQ(e.what(), b.err);
    }
  }
}

TEST(Time, ParseAndFormatRfc3339) {
  struct Case {
    const char* in;
    const char* out;
    int64_t unix_nanos;
  };
  // The third row is 14:34:56 at +02:00, the same instant as 12:34:56Z, so it shares the first
  // row's count while format() keeps the offset. Half a second before 1970 counts as -500000000,
  // and midnight at -05:30 is 05:30 UTC.
  const Case cases[] = {
      {"2026-03-01T12:34:56Z", "2026-03-01T12:34:56Z", 1772368496000000000},
      {"2026-03-01T12:34:56.120Z", "2026-03-01T12:34:56.12Z", 1772368496120000000},
      {"2026-03-01T14:34:56+02:00", "2026-03-01T14:34:56+02:00", 1772368496000000000},
      {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.5Z", -500000000},
      {"2024-02-29T00:00:00-05:30", "2024-02-29T00:00:00-05:30", 1709184600000000000},
  };
  for (const auto& c : cases) {
    Time t = Time::parse(c.in);
    EXPECT_EQ(t.format(), c.out);
    EXPECT_EQ(t.unix_nanos(), c.unix_nanos) << c.in;
  }
  EXPECT_EQ(Time().format(), "0001-01-01T00:00:00Z");
  EXPECT_EQ(Time::from_unix_nanos(1772368496000000001).format(), "2026-03-01T12:34:56.000000001Z");
  // In turn: no time, a space for the T, two days missing from the calendar, hour 24, no zone, and
  // a point without digits.
  for (const char* bad : {"2026-03-01", "2026-03-01 12:34:56Z", "2026-02-30T00:00:00Z", "2025-02-29T00:00:00Z",
                          "2026-03-01T24:00:00Z", "2026-03-01T12:34:56", "2026-03-01T12:34:56.Z"}) {
    EXPECT_THROW(Time::parse(bad), errors::Error) << bad;
  }
}

TEST(Email, AddressForms) {
  struct Case {
    const char* in;
    const char* address;  // nullptr: refused
  };
  // The comma inside the quoted name belongs to the name, whereas a bare comma makes a list of two
  // addresses, which is refused.
  const Case cases[] = {
      {"ada@example.com", "ada@example.com"},
      {"  ada@example.com  ", "ada@example.com"},
      {"Ada Lovelace <ada@example.com>", "ada@example.com"},
      {"\"Lovelace, Ada\" <ada@example.com>", "ada@example.com"},
      {"<ada@example.com>", "ada@example.com"},
      {"ada+notes@mail.example.co.uk", "ada+notes@mail.example.co.uk"},
      {"ada@example.com (work)", "ada@example.com"},
      {"j\xC3\xBCrgen@example.de", "j\xC3\xBCrgen@example.de"},
      {"", nullptr},
      {"ada", nullptr},
      {"ada@", nullptr},
      {"@example.com", nullptr},
      {"ada@@example.com", nullptr},
      {"ada@example..com", nullptr},
      {".ada@example.com", nullptr},
      {"ada@example.com, bob@example.com", nullptr},
      {"Ada <ada@example.com", nullptr},
      {"ada example.com", nullptr},
  };
  for (const auto& c : cases) {
    if (c.address) {
      EXPECT_EQ(Email::parse(c.in).address, c.address) << c.in;
    } else {
      try {
        Email::parse(c.in);
        ADD_FAILURE() << "accepted " << c.in;
      } catch (const errors::Error& e) {
        EXPECT_STREQ(e.what(), "email: failed to pass regex validation");
      }
    }
  }
}

TEST(Json, WritesKeysInOrderAndLeavesOutEmptyOptionals) {
  CommitRequest req;
  CommitOp op;
  op.type = "put";
  op.path = "Notes/a & b.md";
  op.size = 3;
  req.ops.push_back(op);
  EXPECT_EQ(to_json(req), R"({"ops":[{"path":"Notes/a \u0026 b.md","size":3,"type":"put"}]})");
  req.device_id = Uuid::parse("0190A6F4-7B1C-7E6A-9D2E-3F4A5B6C7D8E");
  EXPECT_EQ(to_json(req),
            R"({"device_id":"0190a6f4-7b1c-7e6a-9d2e-3f4a5b6c7d8e","ops":[{"path":"Notes/a \u0026 b.md","size":3,"type":"put"}]})");

  LoginRequest login;
  login.email.address = "Ada <ada@example.com>";
  login.password = "p\"w\n<\xFF";
  login.device.platform = "cli";
  login.device.name = "korvel CLI on host";
  EXPECT_EQ(to_json(login),
            R"({"device":{"name":"korvel CLI on host","platform":"cli"},"email":"ada@example.com","password":"p\"w\n\u003c\ufffd"})");
  login.email.address = "not an address";
  EXPECT_THROW(to_json(login), errors::Error);
}

TEST(Json, ReadsLeniently) {
  // Keys match in either case, unknown ones are skipped with whatever they hold, and null leaves
  // updated_at at its zero value.
  auto list = from_json<VaultList>(R"({"Items":[{"ID":"0190A6F4-7B1C-7E6A-9D2E-3F4A5B6C7D8E","name":"Work",
      "created_at":"2026-01-02T03:04:05Z","updated_at":null,"extra":{"x":[1,2]}}],"NEXT_CURSOR":"c2","unknown":1})");
  ASSERT_EQ(list.items.size(), 1u);
  EXPECT_EQ(list.items[0].id.str(), "0190a6f4-7b1c-7e6a-9d2e-3f4a5b6c7d8e");
  EXPECT_EQ(list.items[0].name, "Work");
  EXPECT_EQ(list.items[0].created_at.format(), "2026-01-02T03:04:05Z");
  EXPECT_EQ(list.items[0].updated_at, Time());
  EXPECT_FALSE(list.items[0].deleted_at.has_value());
  EXPECT_EQ(list.next_cursor, "c2");

  // An exact key wins over a differently-cased one only by coming later; the last match is kept.
  EXPECT_EQ(from_json<RefreshRequest>(R"({"REFRESH_TOKEN":"a","refresh_token":"b"})").refresh_token, "b");

  struct Bad {
    const char* json;
    const char* err;
  };
  // The text names the record and field by type: the inner Vault.name for an element, and
  // VaultList twice when the top-level value itself is wrong.
  for (auto b : {Bad{R"({"items":[{"name":5}]})", "json: cannot unmarshal number into field Vault.name of type string"},
                 Bad{R"({"items":{}})", "json: cannot unmarshal object into field VaultList.items of type list"},
                 Bad{R"({"head_seq":1.5})", "json: cannot unmarshal number 1.5 into field ChangesPage.head_seq of type int64"},
                 Bad{R"([1])", "json: cannot unmarshal array into field VaultList of type VaultList"}}) {
    try {
      // head_seq occurs only in the row meant for ChangesPage, so the key selects the type.
      if (std::string(b.json).find("head_seq") != std::string::npos) from_json<ChangesPage>(b.json);
      else from_json<VaultList>(b.json);
      ADD_FAILURE() << b.json;
    } catch (const errors::Error& e) {
      EXPECT_STREQ(e.what(), b.err);
    }
  }
  EXPECT_THROW(from_json<VaultList>("<html>"), errors::Error);
  // A user whose e-mail does not parse fails the whole reply.
  EXPECT_THROW(from_json<TokenResponse>(R"({"user":{"email":"nope"}})"), errors::Error);
  EXPECT_EQ(from_json<TokenResponse>(R"({"user":{"email":"Ada <ada@example.com>"}})").user.email.address,
            "ada@example.com");
}

}  // namespace
}  // namespace korvel::apiclient
