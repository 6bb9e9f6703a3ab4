/*
 * Pins down the webhook helpers by exact output: most cases sit in small tables of input and
 * expected text, and a failing table row usually prints its input. The adapter table and the
 * start-up values of other packages are read after init(), while the string, JSON and pattern
 * checks run without it. Inner and Outer exist only to give read_json a nested target, whose visit
 * methods pair JSON keys with members. Many cases fix behaviour at an edge, such as empty text,
 * invalid UTF-8 or the ends of the int64 range, so a changed expectation here means changed
 * behaviour for callers.
 */
#include "internal/webhooks/webhooks.hpp"

#include <gtest/gtest.h>

#include <set>

#include "internal/auth/auth.hpp"
#include "internal/authz/authz.hpp"
#include "internal/blob/blob.hpp"
#include "internal/drive/drive.hpp"
#include "internal/mail/mail.hpp"
#include "internal/oauth/oauth.hpp"
#include "internal/opsnotify/opsnotify.hpp"
#include "internal/vault/vault.hpp"
#include "internal/webhooks/adapters.hpp"
#include "internal/webhooks/json.hpp"
#include "internal/webhooks/text.hpp"

namespace korvel::webhooks {
namespace {

TEST(Kinds, DisplayNames) {
  struct Case {
    std::string kind, name;
  };
  // A kind without a special spelling gets its first letter raised and the rest left alone, so
  // "foo_bar" gives "Foo_bar" with its underscore. "ntfy" must stay in lower case, and an empty
  // kind stays empty.
  const Case cases[] = {
      {"tldv", "tl;dv"},         {"read_ai", "Read.ai"},       {"teams", "Microsoft Teams"},
      {"shortcuts", "Apple Shortcuts"}, {"ifttt", "IFTTT"},     {"slack", "Slack"},
      {"power_automate", "Power Automate"}, {"foo_bar", "Foo_bar"}, {"rocket_chat", "Rocket.Chat"},
      {"google_chat", "Google Chat"},       {"ntfy", "ntfy"},       {"meetgeek", "MeetGeek"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(name(c.kind), c.name) << c.kind;
}

TEST(Kinds, TheAdapterTableHasTheTwentyFiveKindsInTheirFamilies) {
  init();
  EXPECT_EQ(adapters().size(), 25u);
  const std::set<std::string> automation = {"n8n",          "pipedream",      "zapier",    "make",   "ifttt",
                                            "activepieces", "power_automate", "shortcuts", "webhook"};
  const std::set<std::string> notetakers = {"read_ai", "fathom",     "fireflies", "tldv",    "otter",
                                            "granola", "circleback", "avoma",     "meetgeek"};
  // The loop walks the table, not the two sets, so a kind in neither set is checked here only for
  // having a name.
  for (const auto& [kind, a] : adapters()) {
    EXPECT_FALSE(name(kind).empty());
    if (automation.count(kind)) {
      EXPECT_EQ(a.parse, &parse_automation) << kind;
      EXPECT_EQ(a.reply, &reply_automation) << kind;
    } else if (notetakers.count(kind)) {
      EXPECT_EQ(a.parse, &parse_notetaker) << kind;
      EXPECT_EQ(a.reply, &reply_notetaker) << kind;
    }
  }
  EXPECT_EQ(adapter_for("mattermost")->parse, &parse_token_chat);
  EXPECT_EQ(adapter_for("rocket_chat")->reply, &reply_rocket_chat);
  // A kind can have a display name and still no adapter, as these two do, so callers of
  // adapter_for must be ready for a null pointer.
  EXPECT_EQ(adapter_for("ntfy"), nullptr);
  EXPECT_EQ(adapter_for("google_chat"), nullptr);
}

TEST(Helpers, TitleOf) {
  struct Case {
    std::string path, title;
  };
  // Only the last extension goes, so "Plan.final.md" keeps ".final", and a dot in a parent folder
  // is ignored. With a trailing slash the last segment keeps its extension: "Notes/Plan.md/" gives
  // "Plan.md". An empty path gives "." and one of slashes alone gives "/".
  const Case cases[] = {
      {"Projects/Plan.final.md", "Plan.final"}, {"Inbox", "Inbox"}, {"a.b/c", "c"}, {"", "."},
      {"Notes/Plan.md/", "Plan.md"},            {"///", "/"},       {".md", ""},    {"a/b.txt", "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(title_of(c.path), c.title) << c.path;
}

TEST(Helpers, NoteURL) {
  Options o;
  // Both trailing slashes must go, or the link would hold empty path segments before "vault".
  o.app_url = "https://app.korvel.test//";
  Service s(o);
  EXPECT_EQ(note_url(s, "0b7c5e4a-1f7e-4c39-9a55-111111111111", "A b/c#d.md"),
            "https://app.korvel.test/vault/0b7c5e4a-1f7e-4c39-9a55-111111111111/A%20b/c%23d.md");
  // Slashes in the note path stay as separators, while other reserved characters and each byte of
  // a UTF-8 character are percent-encoded in upper-case hex.
  EXPECT_EQ(note_url(s, "v", "x?y/\xC3\xA9.md"), "https://app.korvel.test/vault/v/x%3Fy/%C3%A9.md");
  // Without an app_url there is no base to build on, so the result is empty rather than a relative
  // link.
  Service none(Options{});
  EXPECT_EQ(note_url(none, "v", "a.md"), "");
}

TEST(Helpers, EqualCmpOrOneLine) {
  // Two empty strings do not count as equal, so an empty expected value matches nothing, not even
  // an empty input.
  EXPECT_FALSE(equal("", ""));
  EXPECT_FALSE(equal("", "x"));
  EXPECT_FALSE(equal("abc", "abcd"));
  EXPECT_FALSE(equal("abc", "abd"));
  EXPECT_TRUE(equal("abc", "abc"));
  EXPECT_EQ(cmp_or({"", "", "b", "c"}), "b");
  EXPECT_EQ(cmp_or({"", ""}), "");
  // The no-break space (C2 A0) counts as white space too: each run shrinks to one space and the
  // ends are trimmed.
  EXPECT_EQ(one_line("  Ann\n  Lee\t\xC2\xA0 x "), "Ann Lee x");
  EXPECT_EQ(one_line(" \n "), "");
}

TEST(WriteJSON, SortedKeysHTMLEscapesAndALineBreak) {
  ResponseWriter w;
  // The string under "m" mixes U+2028, an accented letter, a control byte, DEL and the byte FF,
  // which is not valid UTF-8.
  nlohmann::json v = {{"z", "<a href=\"x\">&</a>"},
                      {"a", {1, true, nullptr, -2, 1.5}},
                      {"m", "\xE2\x80\xA8\xC3\xA9\x01\x7f\xff\n\t\b\f\\"},
                      {"e", nlohmann::json::array()},
                      {"o", nlohmann::json::object()}};
  write_json(w, 207, v);
  EXPECT_EQ(w.status, 207);
  EXPECT_EQ(w.header("content-type"), "application/json");
  EXPECT_EQ(w.body,
            "{\"a\":[1,true,null,-2,1.5],\"e\":[],\"m\":\"\\u2028\xC3\xA9\\u0001\x7f\\ufffd\\n\\t\\b\\f\\\\\","
            "\"o\":{},\"z\":\"\\u003ca href=\\\"x\\\"\\u003e\\u0026\\u003c/a\\u003e\"}\n");
}

TEST(WriteJSON, NumbersAsGoWritesThem) {
  struct Case {
    double d;
    std::string text;
  };
  // Exponent form starts at 1e21 and below 1e-6: 1e20 is written out in full and 1e-6 as 0.000001,
  // but 1e-7 keeps its exponent, without a padding zero.
  const Case cases[] = {{0.1, "0.1"}, {100, "100"}, {1e21, "1e+21"}, {1e20, "100000000000000000000"},
                        {1e-7, "1e-7"}, {1e-6, "0.000001"}, {-2.5e-10, "-2.5e-10"}};
  for (const auto& c : cases) EXPECT_EQ(encode_json(c.d), c.text);
}

// Serves as the nested object, list element and map value of Outer.
struct Inner {
  std::string text;
  int64_t n = 0;
  template <class V> void visit(V& v) { v("text", text); v("n", n); }
};
// Has one member for each shape the reader must handle. The key need not equal the member's name:
// by_id is read from "byId".
struct Outer {
  std::string name;
  bool on = false;
  double f = 0;
  std::optional<Inner> inner;
  std::vector<Inner> list;
  std::map<std::string, Inner> by_id;
  FlexString flex;
  FlexFloat num;
  template <class V> void visit(V& v) {
    v("name", name); v("on", on); v("f", f); v("inner", inner); v("list", list); v("byId", by_id); v("flex", flex);
    v("num", num);
  }
};

TEST(ReadJSON, KeysMatchWithoutCaseAndTypesMustFit) {
  Outer o;
  // Keys match in any letter case and unknown ones are skipped whatever their value. The flexible
  // members accept other types: the number 12345 becomes text, and the padded string " 90.5 "
  // becomes a number.
  ASSERT_TRUE(read_json(R"({"NAME":"a","Name":"b","unknown":[1],"on":true,"f":2,"INNER":{"Text":"t","n":-5},)"
                        R"("list":[{"text":"x"},null],"byid":{"k":{"n":7}},"flex":12345,"num":" 90.5 "})",
                        o));
  EXPECT_EQ(o.name, "b");  // the later of two keys for one field wins
  EXPECT_TRUE(o.on);
  EXPECT_EQ(o.f, 2);
  ASSERT_TRUE(o.inner);
  EXPECT_EQ(o.inner->text, "t");
  EXPECT_EQ(o.inner->n, -5);
  ASSERT_EQ(o.list.size(), 2u);
  // A null list element still takes its place, as a default Inner.
  EXPECT_EQ(o.list[1].text, "");
  EXPECT_EQ(o.by_id["k"].n, 7);
  EXPECT_EQ(o.flex.value, "12345");
  EXPECT_EQ(o.num.value, 90.5);

  Outer exact;
  // A key spelled exactly like the field gets no preference over a later one in another case.
  ASSERT_TRUE(read_json(R"({"name":"exact","NAME":"folded"})", exact));
  EXPECT_EQ(exact.name, "folded");
  Outer nulls;
  // Set beforehand to show that null leaves a plain field as it was rather than clearing it. A
  // boolean in a flexible member gives the empty value without failing the read.
  nulls.name = "kept";
  ASSERT_TRUE(read_json(R"({"name":null,"inner":null,"flex":true,"num":true})", nulls));
  EXPECT_EQ(nulls.name, "kept");
  EXPECT_FALSE(nulls.inner);
  EXPECT_EQ(nulls.flex.value, "");
  EXPECT_EQ(nulls.num.value, 0);

  Outer bad;
  // Plain members do not convert: 1.5 does not fit an integer, and 9223372036854775808 is one
  // above the int64 maximum. A top-level value other than an object, cut-off text and anything
  // after the closing brace fail too.
  for (const char* body : {R"({"name":1})", R"({"on":"true"})", R"({"inner":{"n":1.5}})", R"({"inner":{"n":9223372036854775808}})",
                           R"({"list":{}})", R"({"f":"1"})", "[]", "null", "\"x\"", "{", R"({"name":"a"} x)", ""}) {
    EXPECT_FALSE(read_json(body, bad)) << body;
  }
  Outer utf;
  ASSERT_TRUE(read_json("{\"name\":\"a\xff\"}", utf));
  EXPECT_EQ(utf.name, "a\xEF\xBF\xBD");
}

TEST(Text, EscapersAndForms) {
  EXPECT_EQ(slack_escape("a & <b> \"c\""), "a &amp; &lt;b&gt; \"c\"");
  EXPECT_EQ(markdown_escape("\\*_`[]<>~|# (x) !"), "\\\\\\*\\_\\`\\[\\]\\<\\>\\~\\|\\# (x) !");
  EXPECT_EQ(html_escape("& ' < > \""), "&amp; &#39; &lt; &gt; &#34;");

  // Both "+" and "%20" decode to a space, get returns the first of repeated values, and a key
  // without "=" is still recorded.
  Form f = parse_form("text=a+b%20c&user_name=ann&text=second&empty=&novalue");
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.get("text"), "a b c");
  EXPECT_EQ(f.get("user_name"), "ann");
  EXPECT_EQ(f.get("empty"), "");
  EXPECT_EQ(f.values.count("novalue"), 1u);
  for (const char* bad : {"a=%zz", "a=%4", "a=1;b=2", "%=1"}) EXPECT_FALSE(parse_form(bad).ok) << bad;
  // A malformed pair clears ok but does not discard the valid pairs around it.
  EXPECT_EQ(parse_form("a=%zz&key=k").get("key"), "k");
  // The query comes back still encoded and without the fragment, ready for parse_form.
  EXPECT_EQ(query_of("/hooks/x?key=a%2Bb&y=1#frag"), "key=a%2Bb&y=1");
  EXPECT_EQ(query_of("/hooks/x"), "");
}

TEST(Text, IntegersAndHex) {
  EXPECT_EQ(parse_int64("1531420618"), 1531420618);
  EXPECT_EQ(parse_int64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(parse_int64("+9223372036854775807"), INT64_MAX);
  // The two long numbers lie one step outside the int64 range at either end.
  for (const char* bad : {"", "-", "9223372036854775808", "-9223372036854775809", "1.0", " 1", "1e3", "0x10"}) {
    EXPECT_FALSE(parse_int64(bad)) << bad;
  }
  // The length is given because the first byte is zero and would otherwise end the string.
  EXPECT_EQ(hex_decode("00fFa1"), std::string("\x00\xff\xa1", 3));
  EXPECT_FALSE(hex_decode("abc"));
  EXPECT_FALSE(hex_decode("zz"));
}

TEST(Patterns, ShapesOfHookSettingsAndLines) {
  const auto& p = patterns();
  // RE2 reports a malformed pattern through ok() instead of throwing, so each one is asked here.
  for (const RE2* re : {&p.link_code, &p.teams_mention, &p.any_tag, &p.zulip_mention, &p.otter_header, &p.hex64,
                        &p.hex20to64, &p.digits5to25, &p.bot_token, &p.chat_id, &p.type_line, &p.price_line}) {
    EXPECT_TRUE(re->ok()) << re->pattern();
  }
  EXPECT_TRUE(RE2::FullMatch("ABCDE-12345", p.link_code));
  EXPECT_TRUE(RE2::FullMatch("abcde12345", p.link_code));
  EXPECT_FALSE(RE2::FullMatch("ABCD-12345", p.link_code));
  EXPECT_TRUE(RE2::FullMatch(std::string(64, 'a'), p.hex64));
  EXPECT_TRUE(RE2::FullMatch(std::string(20, 'F'), p.hex20to64));
  EXPECT_FALSE(RE2::FullMatch(std::string(19, 'F'), p.hex20to64));
  EXPECT_TRUE(RE2::FullMatch("12345", p.digits5to25));
  EXPECT_TRUE(RE2::FullMatch("123456789:" + std::string(35, 'A'), p.bot_token));
  EXPECT_TRUE(RE2::FullMatch("-1001234", p.chat_id));
  EXPECT_TRUE(RE2::FullMatch("@news_1", p.chat_id));
  EXPECT_FALSE(RE2::FullMatch("@new", p.chat_id));
  EXPECT_FALSE(RE2::FullMatch("@", p.chat_id));
  std::string type;
  // The capture leaves out the quotes and the trailing spaces, and the line may stand anywhere in
  // the text.
  EXPECT_TRUE(RE2::PartialMatch("title: x\ntype: \"meeting_note\"  \nmore", p.type_line, &type));
  EXPECT_EQ(type, "meeting_note");
  std::string lo, hi, cur;
  EXPECT_TRUE(RE2::PartialMatch("a\nprice: {min: \"1.50\", max: 20, currency: EUR}", p.price_line, &lo, &hi, &cur));
  EXPECT_EQ(lo + "|" + hi + "|" + cur, "1.50|20|EUR");
  // The fields are matched in a fixed order, min before max.
  EXPECT_FALSE(RE2::PartialMatch("price: {max: 1, min: 2, currency: EUR}", p.price_line));
}

// The start-up values of the packages that the component builds on.
TEST(Startup, ServerPackageValues) {
  init();
  for (const RE2* re : {&blob::hash_pattern(), &blob::hex32_pattern(), &oauth::redirect_scheme_pattern(),
                        &auth::token_pattern(), &auth::code_verifier_pattern(), &mail::link_pattern(),
                        &mail::tag_pattern(), &opsnotify::mention_pattern()}) {
    EXPECT_TRUE(re->ok()) << re->pattern();
  }
  EXPECT_TRUE(RE2::FullMatch(std::string(64, 'a'), blob::hash_pattern()));
  // Hashes are accepted in lower-case hex only.
  EXPECT_FALSE(RE2::FullMatch(std::string(64, 'A'), blob::hash_pattern()));
  EXPECT_TRUE(RE2::FullMatch(std::string(32, '0'), blob::hex32_pattern()));
  EXPECT_TRUE(RE2::FullMatch("com.example+app.v-2", oauth::redirect_scheme_pattern()));
  EXPECT_FALSE(RE2::FullMatch("Https", oauth::redirect_scheme_pattern()));
  EXPECT_FALSE(RE2::FullMatch("1app", oauth::redirect_scheme_pattern()));
  EXPECT_EQ(oauth::invalid_grant().status, 400);
  EXPECT_EQ(authz::scope_actions().at("templates:edit"), "template.edit");
  EXPECT_EQ(authz::scope_actions().size(), 5u);
  // STREQ compares the characters; what() returns a pointer, which EQ would compare by address.
  EXPECT_STREQ(vault::errors().vault_name_taken.what(), "conflict/vault_name_taken: you already have a vault with this name");
  EXPECT_STREQ(vault::errors().vault_not_found.what(), "vault not found");
  EXPECT_EQ(cplatform::errs::status(drive::errors().unavailable.kind), 503);
}

}  // namespace
}  // namespace korvel::webhooks
