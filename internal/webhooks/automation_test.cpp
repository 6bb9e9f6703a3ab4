/*
 * Exercises the automation integration from both ends: where the action key is found and when it
 * is accepted, how a JSON body becomes a command, and which status and bytes go back. The tests
 * call the parse and reply functions directly, with requests, hooks and a fixed clock from the
 * shared fixtures. Parse calls go through outcome, which turns the result into a word such as "ok"
 * or "unverified" and can hand back the parsed command. The reply tests compare whole bodies, so a
 * change in key order, escaping or the final line break fails them.
 */
#include <gtest/gtest.h>

#include "internal/webhooks/json.hpp"
#include "internal/webhooks/testing/fixtures.hpp"

namespace korvel::webhooks {
namespace {

using namespace testing;

TEST(AutomationKey, WhereTheKeyIsFound) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string target, key;
  };
  // Every row but the empty one offers a key in the address, so the rows show what outranks it.
  // "bearer" in lower case is not recognized, and empty header values fall through. In the address
  // the first key wins, "%2B" decodes to a plus sign, a bare plus to a space, and the part after
  // "#" is not searched.
  const Case cases[] = {
      {{{"Authorization", "Bearer k1"}, {"X-Korvel-Key", "k2"}}, "/h?key=k3", "k1"},
      {{{"Authorization", "Basic k1"}, {"X-Korvel-Key", "k2"}}, "/h?key=k3", "k2"},
      {{{"Authorization", "bearer k1"}}, "/h?key=k3", "k3"},
      {{{"Authorization", "Bearer "}, {"X-Korvel-Key", ""}}, "/h?other=1&key=k%2B3&key=k4", "k+3"},
      {{}, "/h", ""},
      {{}, "https://api.korvel.test/h?key=a+b#key=c", "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(automation_key(request(c.headers, c.target)), c.key) << c.target;
}

TEST(Automation, KeyCheck) {
  Service s(fixed_clock(0));
  hook h = hook_of("zapier");
  h.in.key = "act-key";
  const std::string body = R"({"action":"read","note":"Plan"})";
  // The bearer key is right and the other two are wrong; only the first one found is compared.
  EXPECT_EQ(outcome(parse_automation, s, h, request({{"Authorization", "Bearer act-key"}, {"X-Korvel-Key", "x"}}, "/h?key=y"), body),
            "ok");
  // "Token" is not the expected scheme, so the next header supplies the key.
  EXPECT_EQ(outcome(parse_automation, s, h, request({{"Authorization", "Token act-key"}, {"X-Korvel-Key", "act-key"}}), body),
            "ok");
  EXPECT_EQ(outcome(parse_automation, s, h, request({}, "/h?key=act-key"), body), "ok");
  // The right key in the address does not rescue a wrong bearer key.
  EXPECT_EQ(outcome(parse_automation, s, h, request({{"Authorization", "Bearer wrong"}}, "/h?key=act-key"), body),
            "unverified");
  EXPECT_EQ(outcome(parse_automation, s, h, request({}), body), "unverified");
  // This hook has no key stored. An empty key presented to it equals the stored one and must still
  // be refused, or such a hook would be open to everyone.
  hook none = hook_of("webhook");
  EXPECT_EQ(outcome(parse_automation, s, none, request({}), body), "unverified");
  EXPECT_EQ(outcome(parse_automation, s, none, request({{"Authorization", "Bearer "}}), body), "unverified");
}

TEST(Automation, Bodies) {
  Service s(fixed_clock(0));
  hook h = hook_of("n8n");
  h.in.key = "k";
  // Columns left out of a row are empty strings, so each short row also checks that the remaining
  // command fields stay unset.
  struct Case {
    std::string body;
    std::string action, title, note, text, query, to;
    bool folder = false;
  };
  // The first row keeps the raw "/Ideas/" in note while the title gets the trimmed form. In the
  // third row folder and title decide the title, but the path stays in note and folder is false.
  // Field names match in any case, unknown fields are ignored, and a value of the wrong type makes
  // the whole body invalid.
  const Case cases[] = {
      {R"({"action":"Create","folder":"/Ideas/","title":"Plan"})", "create", "Ideas/Plan", "/Ideas/", "", "", "", true},
      {R"({"action":"create","path":"Ideas/Plan.md"})", "create", "Plan", "Ideas/Plan.md"},
      {R"({"action":"create","path":"Ideas/Plan.md","folder":"X","title":"T"})", "create", "X/T", "Ideas/Plan.md"},
      {R"({"action":"append","note":"Log","text":"x","content":"y"})", "append", "", "Log", "y"},
      {R"({"action":"append","path":"A.md","note":"B","text":"x"})", "append", "", "A.md", "x"},
      {R"({"action":"SEARCH","query":"budget"})", "search", "", "", "", "budget"},
      {R"({"action":"move","path":"a.md","to":"b.md"})", "move", "", "a.md", "", "", "b.md"},
      {R"({"action":"list","folder":"Projects"})", "list", "", "Projects", "", "", "", true},
      {R"({"action":"publish","extra":{"nested":[1,2]}})", "publish"},
      {R"({"ACTION":"read","Note":"Plan"})", "read", "", "Plan"},
      {R"({})", ""},
      {"not json", "invalid"},
      {R"({"action":"read","note":5})", "invalid"},
      {R"(["read"])", "invalid"},
      {"null", "invalid"},
      {"", "invalid"},
  };
  for (const auto& c : cases) {
    Parsed p;
    // Even unreadable bodies give "ok", because with a valid key they turn into the action
    // "invalid" and nothing is thrown.
    ASSERT_EQ(outcome(parse_automation, s, h, request({{"X-Korvel-Key", "k"}}), c.body, &p), "ok") << c.body;
    EXPECT_FALSE(p.immediate);
    const Command& cmd = p.cmd;
    EXPECT_EQ(cmd.action, c.action) << c.body;
    EXPECT_EQ(cmd.title, c.title) << c.body;
    EXPECT_EQ(cmd.note, c.note) << c.body;
    EXPECT_EQ(cmd.text, c.text) << c.body;
    EXPECT_EQ(cmd.query, c.query) << c.body;
    EXPECT_EQ(cmd.to, c.to) << c.body;
    EXPECT_EQ(cmd.folder, c.folder) << c.body;
    EXPECT_EQ(cmd.author, "");
  }
}

Note plan_note() {
  Note n;
  n.id = Uuid::parse("11111111-2222-3333-4444-555555555555");
  n.path = "Ideas/Plan.md";
  // Written in capitals here, while the expected bodies hold small letters, so the reply must use
  // the lower-case form.
  n.version_id = Uuid::parse("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
  n.content = "Hello <you>";
  return n;
}

TEST(AutomationReply, SuccessBodiesByteForByte) {
  Service s(fixed_clock(0));
  hook h = hook_of("zapier");
  // The vault id in this address comes from the fixture hook.
  const std::string url = "https://app.korvel.test/vault/0b7c5e4a-1f7e-4c39-9a55-d4a1f2c3b4e5/Ideas/Plan.md";
  const std::string ids = R"("id":"11111111-2222-3333-4444-555555555555","path":"Ideas/Plan.md","title":"Plan")";
  const std::string version = R"("version_id":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee")";
  Reply with_note;
  with_note.note = plan_note();
  Reply listing;
  listing.list = Listing{"Ideas", {"Sub"}, {plan_note()}};
  Reply empty_listing;
  empty_listing.list = Listing{};
  Reply hits;
  // Only the path and the snippet of a hit reach the reply; its title there is worked out from the
  // path.
  hits.hits = {{Uuid(), "Ideas/Plan.md", "Plan", "a <b> c", 3, 1.5}};
  Reply help;
  help.text = {{"Commands: "}, {"note", true}};
  struct Case {
    std::string action;
    Reply reply;
    std::string body;
  };
  const Case cases[] = {
      {"read", with_note,
       R"({"action":"read","note":{"content":"Hello \u003cyou\u003e",)" + ids + R"(,"url":")" + url + R"(",)" + version + R"(},"ok":true})"},
      {"create", with_note, R"({"action":"create","note":{)" + ids + R"(,"url":")" + url + R"(",)" + version + R"(},"ok":true})"},
      {"delete", with_note, R"({"action":"delete","note":{)" + ids + R"(,)" + version + R"(},"ok":true})"},
      {"list", listing,
       R"({"action":"list","folder":"Ideas","folders":["Sub"],"notes":[{)" + ids + R"(,"url":")" + url + R"("}],"ok":true})"},
      {"daily", listing, R"({"action":"daily","count":1,"folder":"Ideas","notes":[{)" + ids + R"(,"url":")" + url + R"("}],"ok":true})"},
      {"list", empty_listing, R"({"action":"list","folder":"","folders":[],"notes":[],"ok":true})"},
      {"search", hits,
       R"({"action":"search","ok":true,"results":[{"path":"Ideas/Plan.md","snippet":"a \u003cb\u003e c","title":"Plan","url":")" + url + R"("}]})"},
      {"search", Reply{}, R"({"action":"search","ok":true,"results":[]})"},
      {"help", help, R"({"action":"help","ok":true,"text":"Commands: note"})"},
      {"capture", Reply{}, R"({"action":"capture","ok":true})"},
  };
  for (const auto& c : cases) {
    ResponseWriter w;
    Command cmd;
    cmd.action = c.action;
    reply_automation(s, h, w, cmd, c.reply);
    EXPECT_EQ(w.status, 200) << c.action;
    // write_json ends the body with a line break.
    EXPECT_EQ(w.body, c.body + "\n") << c.action;
  }
  // Without an application address the note link is there, empty.
  Service bare(Options{});
  ResponseWriter w;
  Command cmd;
  cmd.action = "create";
  reply_automation(bare, h, w, cmd, with_note);
  EXPECT_NE(w.body.find(R"("url":"")"), std::string::npos);
}

TEST(AutomationReply, ErrorStatuses) {
  Service s(fixed_clock(0));
  hook h = hook_of("zapier");
  struct Case {
    std::string error;
    int status;
  };
  // The last two rows pin the order and the case of the matching: "turned off" beats "No note",
  // and a lower-case "no note" is just a 400.
  const Case cases[] = {
      {"This integration is turned off", 403}, {"No note named Plan", 404}, {"Folder missing", 400},
      {"No note & turned off", 403},           {"no note named x", 400},
  };
  for (const auto& c : cases) {
    Reply r;
    r.error = c.error;
    // The note is set as well, to show that an error suppresses everything else in the reply.
    r.note = plan_note();
    ResponseWriter w;
    reply_automation(s, h, w, Command{}, r);
    EXPECT_EQ(w.status, c.status) << c.error;
    nlohmann::json j = {{"ok", false}, {"error", c.error}};
    EXPECT_EQ(w.body, encode_json(j) + "\n");
  }
}

}  // namespace
}  // namespace korvel::webhooks
