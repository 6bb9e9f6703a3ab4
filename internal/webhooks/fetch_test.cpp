/*
 * Runs the note-taker fetchers and the outbound client against fake vendors. Most tests start a
 * FakeHttpServer on the loopback address, point the vendor's address in Options at it, and then
 * compare both the meeting that comes back and the requests the server recorded. The regional
 * MeetGeek addresses are constants in the fetcher, so those cases use an in-memory FakeDoer
 * instead. fetch_error reduces each outcome to one string, which lets success, refusal and failure
 * share a table. The last group covers blocked addresses, size and time limits, cancellation and
 * the exact headers sent.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>

#include "internal/webhooks/testing/fakehttp.hpp"
#include "internal/webhooks/meeting.hpp"
#include "internal/webhooks/outbound.hpp"
#include "internal/webhooks/testing/fixtures.hpp"

namespace korvel::webhooks {
namespace {

namespace errs = cplatform::errs;
using testing::FakeHttpServer;
using testing::hook_of;
using Answer = FakeHttpServer::Response;
using std::chrono::minutes;
using std::chrono::seconds;

Options loopback_options() {
  Options o;
  o.allow_private = true;  // the fake vendor listens on the loopback address
  o.timeout = seconds(10);
  return o;
}

hook keyed(const char* kind) {
  hook h = hook_of(kind);
  // Requests must then carry "Bearer vendor-key", which the tests look for.
  h.in.token = "vendor-key";
  return h;
}

// The fetch's result, or the text of the structured error it threw ("!" and the text).
std::string fetch_error(ReadResult (*fetch)(const Service&, const cancel::Context&, std::string_view, const hook&),
                        const Service& s, const std::string& body, const hook& h, ReadResult* out = nullptr) {
  try {
    ReadResult r = fetch(s, cancel::Context::background(), body, h);
    // Filled for results that were not accepted as well, but left untouched when the fetch throws.
    if (out) *out = r;
    return r.accepted ? "accepted" : "not accepted";
  } catch (const errs::Error& e) {
    // what() already begins with the error's kind, so an expected string looks like "!unavailable:
    // ...". Exceptions of other types are not caught here and fail the test.
    return std::string("!") + e.what();
  }
}

const char* kFirefliesAnswer = R"({"data":{"transcript":{
  "id":"m1","title":"Weekly","date":1714555800000,"duration":45.5,"transcript_url":"https://app.fireflies.ai/view/m1",
  "organizer_email":"ann@x","participants":["ann@x","","bo@x","bo@x"],"meeting_attendees":null,
  "sentences":[{"speaker_name":"Ann","text":"Hi","start_time":1.25}],
  "summary":{"overview":"We talked.","shorthand_bullet":"- a\n","keywords":["release","budget"],
             "action_items":"**Ann**\n- Send deck\n* Book room\n\n**Bo**\n\u2022 Review\n****"}}}})";

TEST(Fireflies, EventsThatAreFetched) {
  FakeHttpServer server([](const FakeHttpServer::Request&) { return Answer{200, kFirefliesAnswer}; });
  Options o = loopback_options();
  o.fireflies_api = server.url() + "/graphql";
  Service s(o);
  struct Case {
    std::string body, want;
  };
  // Both payload styles are accepted and the event's case does not matter. The refusals cover an
  // event that is not wanted, a missing id, an id that is a number, and a body that is not JSON.
  const Case cases[] = {
      {R"({"meetingId":"m1","eventType":"Transcription completed"})", "accepted"},
      {R"({"meeting_id":"m1","event":"meeting.transcribed"})", "accepted"},
      {R"({"meeting_id":"m1","event":"MEETING.SUMMARIZED"})", "accepted"},
      {R"({"meeting_id":"m1","event":"meeting.deleted"})", "not accepted"},
      {R"({"event":"meeting.transcribed"})", "not accepted"},
      {R"({"meeting_id":5,"event":"meeting.transcribed"})", "not accepted"},
      {"not json", "not accepted"},
  };
  for (const auto& c : cases) EXPECT_EQ(fetch_error(fetch_fireflies, s, c.body, keyed("fireflies")), c.want) << c.body;
  // One request for each accepted row; the other four must be turned away before anything is sent.
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST(Fireflies, RequestAndMeeting) {
  FakeHttpServer server([](const FakeHttpServer::Request&) { return Answer{200, kFirefliesAnswer}; });
  Options o = loopback_options();
  o.fireflies_api = server.url() + "/graphql";
  Service s(o);
  ReadResult r;
  ASSERT_EQ(fetch_error(fetch_fireflies, s, R"({"meetingId":"m1","eventType":"Transcription completed"})",
                        keyed("fireflies"), &r),
            "accepted");
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target, "/graphql");
  // The server's header names are looked up in lower case, though the client sets "Authorization".
  EXPECT_EQ(sent[0].headers.at("authorization"), "Bearer vendor-key");
  EXPECT_EQ(sent[0].headers.at("accept"), "application/json");
  EXPECT_EQ(sent[0].headers.at("content-type"), "application/json");
  auto body = nlohmann::json::parse(sent[0].body);
  EXPECT_EQ(body["variables"], nlohmann::json({{"id", "m1"}}));
  // The query is repeated here word for word, so a change to kFirefliesQuery has to be made in
  // both places.
  EXPECT_EQ(body["query"],
            "query Transcript($id: String!) { transcript(id: $id) {\n"
            "  id title date duration transcript_url organizer_email participants\n"
            "  meeting_attendees { displayName email name }\n"
            "  sentences { speaker_name text start_time }\n"
            "  summary { overview shorthand_bullet action_items keywords }\n"
            "} }");

  const meeting& m = r.m;
  EXPECT_EQ(m.id, "m1");
  EXPECT_EQ(m.title, "Weekly");
  // The sample's 1714555800000 is in milliseconds; read as seconds it would land far in the
  // future.
  EXPECT_EQ(m.start.format(), "2024-05-01T09:30:00Z");
  // 45.5 minutes * 60.
  EXPECT_EQ(m.duration, seconds(2730));
  EXPECT_EQ(m.organizer, "ann@x");
  // The blank participant is gone, while the repeated one stays.
  EXPECT_EQ(m.attendees, (std::vector<std::string>{"ann@x", "bo@x", "bo@x"}));
  // The overview and the bullets are joined by a blank line, and the newline that ended the
  // bullets is trimmed.
  EXPECT_EQ(m.summary, "We talked.\n\n- a");
  EXPECT_EQ(m.topics, (std::vector<std::string>{"release", "budget"}));
  // Two items for Ann and one for Bo; the closing "****" adds none.
  ASSERT_EQ(m.action_items.size(), 3u);
  EXPECT_EQ(m.action_items[1].text, "Book room");
  EXPECT_EQ(m.action_items[1].assignee, "Ann");
  EXPECT_EQ(m.action_items[2].assignee, "Bo");
  ASSERT_EQ(m.transcript.size(), 1u);
  EXPECT_EQ(m.transcript[0].at, std::chrono::milliseconds(1250));
}

TEST(Fireflies, VendorFailuresBecomeUserErrors) {
  // Plain texts in the table: GCC 12 at -O3 takes strings inside nested aggregates of an
  // initialiser list for uninitialised.
  struct Case {
    int status;
    const char* body;
    const char* want;
  };
  // The first three rows are 200 answers that hold no usable transcript: null, a title of the
  // wrong type, and a body that is not JSON. They give the plain sentence, while other statuses
  // add their name in brackets and 401 and 403 ask for a new key.
  const Case cases[] = {
      {200, R"({"data":{"transcript":null},"errors":[{"message":"not found"}]})",
       "!unavailable: Could not get the meeting from Fireflies. It will try again."},
      {200, R"({"data":{"transcript":{"title":5}}})", "!unavailable: Could not get the meeting from Fireflies. It will try again."},
      {200, "<html>", "!unavailable: Could not get the meeting from Fireflies. It will try again."},
      {401, "{}", "!invalid-request: Fireflies refused the API key. Paste a new one in Korvel: Settings \u2192 Integrations."},
      {403, "", "!invalid-request: Fireflies refused the API key. Paste a new one in Korvel: Settings \u2192 Integrations."},
      {500, "oops", "!unavailable: Could not get the meeting from Fireflies (Internal Server Error). It will try again."},
      {404, "", "!unavailable: Could not get the meeting from Fireflies (Not Found). It will try again."},
  };
  for (const auto& c : cases) {
    // A new server for each row, since the handler captures that row by reference.
    FakeHttpServer server([&](const FakeHttpServer::Request&) { return Answer{c.status, c.body}; });
    Options o = loopback_options();
    o.fireflies_api = server.url();
    Service s(o);
    EXPECT_EQ(fetch_error(fetch_fireflies, s, R"({"meeting_id":"m1","event":"meeting.transcribed"})", keyed("fireflies")),
              c.want);
  }
}

TEST(Fireflies, ActionItemLines) {
  const auto items = split_action_items("**Ann**\n- Send deck\n* Book room\n\n**Bo**\n\u2022 Review\n****\n  -  \nloose");
  struct Want {
    std::string text, assignee;
  };
  const Want want[] = {{"Send deck", "Ann"}, {"Book room", "Ann"}, {"Review", "Bo"}, {"loose", "Bo"}};
  ASSERT_EQ(items.size(), std::size(want));
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].text, want[i].text);
    EXPECT_EQ(items[i].assignee, want[i].assignee);
    EXPECT_FALSE(items[i].done);
  }
  // No heading has been seen yet, so nobody is assigned.
  EXPECT_EQ(split_action_items("- a")[0].assignee, "");
  // Spaces inside the stars are not part of the name, and a bullet needs no space after it.
  EXPECT_EQ(split_action_items("** x **\n-y")[0].assignee, "x");
}

// The closing brace is left off so that each test can end the object or add a transcript first.
// The title, the owner and the markdown summary are blank on purpose, to make the fallbacks run.
const char* kGranolaNote = R"({"id":"not_1","title":"","owner":{"name":"","email":""},"created_at":"2024-05-01T09:00:00Z",
  "web_url":"https://notes.granola.ai/d/not_1","attendees":[{"name":"Bo","email":"b@x"}],
  "summary_markdown":"","summary_text":"plain summary",
  "calendar_event":{"event_title":"Planning","scheduled_start_time":"2024-05-01T09:05:00Z","scheduled_end_time":"2024-05-01T09:35:00Z"})";

TEST(Granola, TooLargeWithTheTranscriptIsFetchedWithout) {
  FakeHttpServer server([](const FakeHttpServer::Request& r) {
    // Only the request that asks for the transcript is too large, so the fetch can succeed solely
    // by asking again without it.
    if (r.target.find("include=transcript") != std::string::npos) return Answer{413, "too large"};
    return Answer{200, std::string(kGranolaNote) + "}"};
  });
  Options o = loopback_options();
  // The two trailing slashes must not show up in the targets checked below.
  o.granola_api = server.url() + "//";
  Service s(o);
  ReadResult r;
  ASSERT_EQ(fetch_error(fetch_granola, s, R"({"event_type":"note.generated","note_id":"not_1"})", keyed("granola"), &r),
            "accepted");
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, "/v1/notes/not_1?include=transcript");
  EXPECT_EQ(sent[1].target, "/v1/notes/not_1");
  EXPECT_EQ(sent[1].method, "GET");
  EXPECT_EQ(sent[1].headers.at("authorization"), "Bearer vendor-key");
  // A GET has no body, so it must not announce a content type.
  EXPECT_EQ(sent[1].headers.count("content-type"), 0u);
  // Each value is a fallback or an override: the event's title for the blank one, the scheduled
  // 09:05 over the created_at of 09:00, 09:35 - 09:05 = 30 minutes, and the plain summary for the
  // blank markdown.
  EXPECT_EQ(r.m.title, "Planning");
  EXPECT_EQ(r.m.start.format(), "2024-05-01T09:05:00Z");
  EXPECT_EQ(r.m.duration, minutes(30));
  EXPECT_EQ(r.m.summary, "plain summary");
  EXPECT_EQ(r.m.attendees, std::vector<std::string>{"Bo"});
  EXPECT_TRUE(r.m.transcript.empty());
}

TEST(Granola, SpeakersAndTimes) {
  FakeHttpServer server([](const FakeHttpServer::Request&) {
    return Answer{200, std::string(kGranolaNote) + R"(,"transcript":[
      {"speaker":{"source":"speaker","diarization_label":"Speaker B"},"text":"Hello","start_time":"2024-05-01T09:06:00Z"},
      {"speaker":{"source":"microphone"},"text":"Hi","start_time":"2024-05-01T09:06:05Z"},
      {"speaker":{"source":"speaker","attribution":"me"},"text":"Me too","start_time":"2024-05-01T09:06:06Z"},
      {"speaker":{"source":"speaker"},"text":"Yo","start_time":"later"}]})"};
  });
  Options o = loopback_options();
  o.granola_api = server.url();
  Service s(o);
  ReadResult r;
  ASSERT_EQ(fetch_error(fetch_granola, s, R"({"event_type":"note.edited","note_id":"not_1"})", keyed("granola"), &r), "accepted");
  struct Want {
    std::string speaker;
    Duration at;
  };
  // One row for each rule: the diarization label, the microphone, the "me" attribution, and the
  // rest. "Me" appears because the owner is blank. Times count from the first line at 09:06:00,
  // not from the scheduled 09:05, and the unreadable "later" gives Duration(-1).
  const Want want[] = {{"Speaker B", Duration(0)}, {"Me", seconds(5)}, {"Me", seconds(6)}, {"Them", Duration(-1)}};
  ASSERT_EQ(r.m.transcript.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(r.m.transcript[i].speaker, want[i].speaker);
    EXPECT_EQ(r.m.transcript[i].at, want[i].at);
  }
}

TEST(Granola, WebhooksThatAreNotFetched) {
  FakeHttpServer server([](const FakeHttpServer::Request&) { return Answer{200, "{}"}; });
  Options o = loopback_options();
  o.granola_api = server.url();
  Service s(o);
  // An event that is not wanted, a missing id, three ids that could lead to another path, and a
  // body that is no object.
  for (const char* body : {R"({"event_type":"note.deleted","note_id":"n"})", R"({"event_type":"note.generated"})",
                           R"({"event_type":"note.generated","note_id":".."})", R"({"event_type":"note.generated","note_id":"."})",
                           R"({"event_type":"note.generated","note_id":"a/../b"})", "[]"}) {
    EXPECT_EQ(fetch_error(fetch_granola, s, body, keyed("granola")), "not accepted") << body;
  }
  EXPECT_TRUE(server.requests().empty());
  // An id with other characters is escaped as one segment.
  EXPECT_EQ(fetch_error(fetch_granola, s, R"({"event_type":"note.generated","note_id":"a b?c"})", keyed("granola")), "accepted");
  // Unescaped, the "?" would start the query early and cut the id short. The vendor's bare {} is
  // enough to be accepted, because the note's id then comes from the hook.
  EXPECT_EQ(server.requests().at(0).target, "/v1/notes/a%20b%3Fc?include=transcript");
}

// Plays a whole MeetGeek account with one meeting. The handler keeps a reference to
// transcript_pages, so the counter must outlive the server; the tests declare it first for that
// reason.
FakeHttpServer::Handler meetgeek_vendor(int& transcript_pages, bool repeat_cursor = false) {
  return [&transcript_pages, repeat_cursor](const FakeHttpServer::Request& r) {
    // The escaped form of the id "mg 1". A client that sent the id in any other form would fall
    // through to the 404 at the end.
    const std::string base = "/v1/meetings/mg%201";
    if (r.target == base) {
      return Answer{200, R"({"meeting_id":"mg 1","title":"Retro","timestamp_start_utc":"2024-05-01T12:00:00Z",
        "timestamp_end_utc":"2024-05-01T12:45:00Z","host_email":"ann@x","participant_emails":["ann@x","","bo@x"]})"};
    }
    if (r.target == base + "/summary") return Answer{200, R"({"summary":"Went well"})"};
    if (r.target == base + "/highlights") {
      // Only the first entry should become an action item: its label matches whatever the case,
      // while the second has blank text and the third another label.
      return Answer{200, R"({"highlights":[{"highlightText":"Ship it","label":"TASK"},{"highlightText":"  ","label":"task"},
        {"highlightText":"Decided","label":"decision"}]})"};
    }
    // Matched by prefix, since every page after the first adds a cursor.
    if (r.target.starts_with(base + "/transcript?limit=500")) {
      ++transcript_pages;
      // Normally each page names a new cursor, so the paging has no natural end. With
      // repeat_cursor the pages give c/1+, c/2+, and then c/2+ again. The "/" and "+" are there to
      // be escaped.
      std::string next = repeat_cursor && transcript_pages > 2 ? "c/2+" : "c/" + std::to_string(transcript_pages) + "+";
      return Answer{200, R"({"sentences":[{"speaker":"Ann","timestamp":"2024-05-01T12:00:10Z","transcript":"Hi"}],)"
                         R"("pagination":{"next_cursor":")" + next + R"("}})"};
    }
    return Answer{404, "{}"};
  };
}

TEST(MeetGeek, MeetingSummaryHighlightsAndAtMostFortyTranscriptPages) {
  int pages = 0;
  FakeHttpServer server(meetgeek_vendor(pages));
  Options o = loopback_options();
  o.meet_geek_api = server.url();
  Service s(o);
  ReadResult r;
  ASSERT_EQ(fetch_error(fetch_meet_geek, s, R"({"meeting_id":"mg 1","event":"x"})", keyed("meetgeek"), &r), "accepted");
  // The vendor offers a next page each time, so only the page limit can stop the loop.
  EXPECT_EQ(pages, 40);
  const auto sent = server.requests();
  // One request each for the meeting, the summary and the highlights, then 40 transcript pages.
  // Index 3 is therefore the first page, which has no cursor.
  ASSERT_EQ(sent.size(), 43u);
  EXPECT_EQ(sent[3].target, "/v1/meetings/mg%201/transcript?limit=500");
  EXPECT_EQ(sent[4].target, "/v1/meetings/mg%201/transcript?limit=500&cursor=c%2F1%2B");
  const meeting& m = r.m;
  EXPECT_EQ(m.id, "mg 1");
  EXPECT_EQ(m.title, "Retro");
  // Built from the web app's address, not from the server under test.
  EXPECT_EQ(m.url, "https://app.meetgeek.ai/meeting/mg%201");
  EXPECT_EQ(m.duration, minutes(45));
  EXPECT_EQ(m.organizer, "ann@x");
  EXPECT_EQ(m.attendees, (std::vector<std::string>{"ann@x", "bo@x"}));
  EXPECT_EQ(m.summary, "Went well");
  ASSERT_EQ(m.action_items.size(), 1u);
  EXPECT_EQ(m.action_items[0].text, "Ship it");
  EXPECT_EQ(m.transcript.size(), 40u);
  // 12:00:10 less the meeting's start at 12:00:00.
  EXPECT_EQ(m.transcript[0].at, seconds(10));
}

TEST(MeetGeek, ARepeatedCursorEndsThePaging) {
  int pages = 0;
  FakeHttpServer server(meetgeek_vendor(pages, true));
  Options o = loopback_options();
  o.meet_geek_api = server.url();
  Service s(o);
  ReadResult r;
  ASSERT_EQ(fetch_error(fetch_meet_geek, s, R"({"meeting_id":"mg 1"})", keyed("meetgeek"), &r), "accepted");
  // The third page returns a cursor already seen on the second, which ends the paging well before
  // the limit.
  EXPECT_EQ(pages, 3);
}

// Answers by address, without a network: for the vendor's fixed regional addresses.
class FakeDoer : public apiclient::Doer {
 public:
  // Must be set before send is called; an empty std::function throws when invoked.
  std::function<apiclient::Response(const apiclient::Request&)> answer;
  std::vector<std::string> urls;
  apiclient::Response send(const apiclient::Request& req) override {
    // Recorded before the answer runs, so a call that ends in an exception still counts as an
    // attempt.
    urls.push_back(req.url);
    return answer(req);
  }
};

// The default body is an empty JSON object, so a test that names only a status still supplies JSON
// that parses.
apiclient::Response status(int code, std::string body = "{}") {
  apiclient::Response r;
  r.status = code;
  r.body = std::move(body);
  return r;
}

TEST(MeetGeek, RegionsInTurn) {
  struct Case {
    std::string name;
    std::function<apiclient::Response(const apiclient::Request&)> answer;
    std::string want;
    std::vector<std::string> meeting_urls;
  };
  // Only the EU region knows the meeting. The last answer in the branch serves the meeting lookup
  // and also the highlights request, whose content does not matter here. The empty sentence list
  // comes without a cursor, so one transcript page is enough.
  auto known_in_eu = [](const apiclient::Request& r) {
    if (r.url.starts_with("https://api-eu.meetgeek.ai/")) {
      if (r.url.ends_with("/summary")) return status(200, R"({"summary":"eu"})");
      if (r.url.find("/transcript") != std::string::npos) return status(200, R"({"sentences":[]})");
      return status(200, R"({"title":"EU meeting"})");
    }
    return status(404);
  };
  // A 404 or a 401 sends the fetch on to the next region, while a 500 or a lost connection ends it
  // at the first. The throwing lambda names its return type because it has no return statement and
  // would otherwise be deduced as void.
  const Case cases[] = {
      {"404 then EU", known_in_eu, "accepted",
       {"https://api.meetgeek.ai/v1/meetings/m1", "https://api-eu.meetgeek.ai/v1/meetings/m1"}},
      {"500 ends it", [](const apiclient::Request&) { return status(500); },
       "!unavailable: Could not get the meeting from MeetGeek (Internal Server Error). It will try again.",
       {"https://api.meetgeek.ai/v1/meetings/m1"}},
      {"refused everywhere", [](const apiclient::Request&) { return status(401); },
       "!invalid-request: MeetGeek refused the API key. Paste a new one in Korvel: Settings \u2192 Integrations.",
       {"https://api.meetgeek.ai/v1/meetings/m1", "https://api-eu.meetgeek.ai/v1/meetings/m1",
        "https://api-us.meetgeek.ai/v1/meetings/m1"}},
      {"unreachable", [](const apiclient::Request&) -> apiclient::Response { throw errors::Error("connection refused"); },
       "!unavailable: Could not get the meeting from MeetGeek. It will try again.", {"https://api.meetgeek.ai/v1/meetings/m1"}},
  };
  for (const auto& c : cases) {
    auto doer = std::make_shared<FakeDoer>();
    doer->answer = c.answer;
    // With default options no MeetGeek address is configured, so the built-in regions are used;
    // the doer takes the place of the network client.
    Service s(Options{}, nullptr, nullptr, doer);
    ReadResult r;
    EXPECT_EQ(fetch_error(fetch_meet_geek, s, R"({"meeting_id":"m1"})", keyed("meetgeek"), &r), c.want) << c.name;
    std::vector<std::string> meeting_urls;
    for (const auto& u : doer->urls) {
      // Keeps only the meeting lookups, because the summary, highlights and transcript addresses
      // have a different ending.
      if (u.ends_with("/m1")) meeting_urls.push_back(u);
    }
    EXPECT_EQ(meeting_urls, c.meeting_urls) << c.name;
    if (c.want == "accepted") {
      EXPECT_EQ(r.m.title, "EU meeting");
      EXPECT_EQ(r.m.summary, "eu");
    }
  }
  // A configured address is the only one asked, even when it does not know the meeting.
  auto doer = std::make_shared<FakeDoer>();
  // The same 404 that moves on from a built-in region is final here, since there is no other
  // address to try.
  doer->answer = [](const apiclient::Request&) { return status(404); };
  Options configured;
  configured.meet_geek_api = "https://meetgeek.internal.test";
  Service s(configured, nullptr, nullptr, doer);
  EXPECT_EQ(fetch_error(fetch_meet_geek, s, R"({"meeting_id":"m1"})", keyed("meetgeek")),
            "!unavailable: Could not get the meeting from MeetGeek (Not Found). It will try again.");
  EXPECT_EQ(doer->urls, std::vector<std::string>{"https://meetgeek.internal.test/v1/meetings/m1"});

  // None of these holds an id that can be one path segment, so the doer needs no answer: an
  // attempt would show up in urls.
  for (const char* body : {R"({"meeting_id":".."})", R"({"meeting_id":"a/b"})", R"({"meeting_id":""})", "x"}) {
    auto doer = std::make_shared<FakeDoer>();
    Service s(Options{}, nullptr, nullptr, doer);
    EXPECT_EQ(fetch_error(fetch_meet_geek, s, body, keyed("meetgeek")), "not accepted") << body;
    EXPECT_TRUE(doer->urls.empty());
  }
}

// --- the guarded client ---

TEST(OutboundGuard, BlockedAddresses) {
  struct Case {
    std::string ip;
    bool blocked;
  };
  const Case cases[] = {
      {"127.0.0.1", true},       {"127.255.0.9", true},      {"10.1.2.3", true},         {"172.16.0.1", true},
      {"172.31.255.255", true},  {"172.32.0.1", false},      {"192.168.1.1", true},      {"169.254.169.254", true},
      {"100.64.0.1", true},      {"100.128.0.1", false},     {"0.0.0.0", true},          {"0.1.2.3", true},
      {"255.255.255.255", true}, {"240.0.0.1", true},        {"224.0.0.251", true},      {"198.18.0.1", true},
      {"198.20.0.1", false},     {"192.0.0.8", true},        {"192.0.2.1", true},        {"198.51.100.7", true},
      {"203.0.113.9", true},     {"8.8.8.8", false},         {"1.1.1.1", false},         {"::1", true},
      {"::", true},              {"::ffff:127.0.0.1", true}, {"::ffff:10.0.0.1", true},  {"::ffff:8.8.8.8", false},
      {"::127.0.0.1", true},     {"fe80::1", true},          {"febf::1", true},          {"fc00::1", true},
      {"fd12:3456::1", true},    {"ff02::1", true},          {"2001:db8::1", true},      {"2002:c0a8:101::1", true},
      {"2001::1", true},         {"64:ff9b::a00:1", true},   {"64:ff9b:1::1", true},     {"100::1", true},
      {"fec0::1", true},         {"2606:4700::1111", false}, {"2a00:1450:4001::200e", false},
      {"localhost", true},       {"", true},                 {"1.2.3", true},
  };
  for (const auto& c : cases) EXPECT_EQ(blocked_address(c.ip), c.blocked) << c.ip;
  // Pins the first entry and the length of the list, so adding a prefix means changing this test
  // too.
  EXPECT_EQ(blocked_prefixes().front(), "0.0.0.0/8");
  EXPECT_EQ(blocked_prefixes().size(), 11u);
}

apiclient::Request get(const std::string& url) {
  apiclient::Request r;
  r.method = "GET";
  r.url = url;
  return r;
}

// An empty string means the request went through. Only errors::Error is turned into text.
std::string send_error(apiclient::Doer& client, const apiclient::Request& r) {
  try {
    client.send(r);
    return "";
  } catch (const errors::Error& e) {
    return e.what();
  }
}

TEST(OutboundGuard, PrivateAddressesAreRefusedAfterResolving) {
  FakeHttpServer server([](const FakeHttpServer::Request&) { return Answer{200, "{}"}; });
  auto guarded = new_outbound_client({.allow_private = false, .timeout = seconds(10)});
  // Takes the colon along with the port, so ":8080" can be put straight after a host.
  const std::string port = server.url().substr(server.url().rfind(':'));
  // Four spellings of the loopback address: dotted, by name, IPv4-mapped, and the short form
  // 127.1. A check of the address text alone would miss some of them, so the one finally connected
  // to has to be judged.
  for (const std::string host : {"127.0.0.1", "localhost", "[::ffff:127.0.0.1]", "127.1"}) {
    const std::string err = send_error(*guarded, get("http://" + host + port + "/x"));
    EXPECT_NE(err.find("a private or reserved address"), std::string::npos) << host << ": " << err;
  }
  // The refusal has to come before the connection, so the server must not have seen a single
  // request.
  EXPECT_TRUE(server.requests().empty());

  // The same call with private addresses allowed goes through.
  auto open = new_outbound_client({.allow_private = true, .timeout = seconds(10)});
  EXPECT_EQ(open->send(get(server.url() + "/x")).status, 200);
  EXPECT_EQ(server.requests().size(), 1u);

  // Through a fetcher: the vendor is unavailable, and no request reaches it.
  Options o;
  o.fireflies_api = server.url();
  Service s(o);
  // The guard's wording about private addresses stays inside; the user sees the ordinary outage
  // sentence.
  EXPECT_EQ(fetch_error(fetch_fireflies, s, R"({"meeting_id":"m1","event":"meeting.transcribed"})", keyed("fireflies")),
            "!unavailable: Could not get the meeting from Fireflies. It will try again.");
  // Still the one request from the open client above.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(OutboundGuard, OversizeAnswersAreRefused) {
  const std::string big(4096, 'x');
  // A chunked answer has no Content-Length, so the limit must also hold for bytes counted as they
  // arrive, not just for an announced size.
  for (bool chunked : {false, true}) {
    FakeHttpServer server([&](const FakeHttpServer::Request&) { return Answer{200, big, chunked}; });
    auto client = new_outbound_client({.allow_private = true, .timeout = seconds(10), .max_response_bytes = 1024});
    EXPECT_NE(send_error(*client, get(server.url())).find("larger than 1024 bytes"), std::string::npos) << chunked;
    // The limit is inclusive: a body of exactly 4096 bytes passes a limit of 4096.
    auto roomy = new_outbound_client({.allow_private = true, .timeout = seconds(10), .max_response_bytes = 4096});
    EXPECT_EQ(roomy->send(get(server.url())).body, big);

    Options o = loopback_options();
    o.fireflies_api = server.url();
    // The small client is handed to the Service, so the 1024-byte limit applies to the fetch as
    // well.
    Service s(o, nullptr, nullptr, client);
    EXPECT_EQ(fetch_error(fetch_fireflies, s, R"({"meeting_id":"m1","event":"meeting.transcribed"})", keyed("fireflies")),
              "!unavailable: Could not get the meeting from Fireflies. It will try again.");
  }
}

TEST(OutboundGuard, TimeOutAndCancellation) {
  std::promise<void> release;
  // A shared_future can be copied into the handler, which a plain future cannot.
  std::shared_future<void> released = release.get_future().share();
  FakeHttpServer server([released](const FakeHttpServer::Request&) {
    released.wait_for(seconds(20));  // held until the client has given up
    return Answer{200, "{}"};
  });
  // 100 milliseconds against a handler that holds on for up to 20 seconds, so the client must be
  // the one to give up.
  auto client = new_outbound_client({.allow_private = true, .timeout = std::chrono::milliseconds(100)});
  const std::string err = send_error(*client, get(server.url()));
  // Lets the waiting handler return at once instead of sitting out the rest of its 20 seconds.
  release.set_value();
  // The first letter is left out so that "Timed out" and "timed out" both match.
  EXPECT_NE(err.find("imed out"), std::string::npos) << err;

  auto ctx = cancel::Context::background().with_cancel();
  // Cancelled before the send, so the call has to fail because of the context and not because of
  // the 100 millisecond limit.
  ctx.cancel();
  apiclient::Request r = get(server.url());
  r.ctx = ctx;
  try {
    client->send(r);
    ADD_FAILURE() << "sent on a cancelled context";
  } catch (const errors::Error& e) {
    // The cancellation must remain findable among the error's causes, so that callers can tell it
    // from a network failure.
    EXPECT_NE(errors::find_cause<cancel::Canceled>(e), nullptr);
  }
}

// Outgoing calls go as the API client sends them: the method, the body and its length (an empty one
// when there is none, never standard input), only the content type given, no "Expect" header.
TEST(OutboundGuard, RequestsCarryExactlyTheirMethodBodyAndHeaders) {
  FakeHttpServer server([](const FakeHttpServer::Request&) { return Answer{200, "{}"}; });
  auto client = new_outbound_client({.allow_private = true, .timeout = seconds(10)});
  struct Case {
    std::string method;
    std::optional<std::string> body;
    std::optional<std::string> content_type;
    std::string length;  // "" when the request has no Content-Length
  };
  // {"a":1} is 7 bytes long. Without a body, POST and DELETE still announce a length of 0 while
  // GET announces none. The PUT row has a body but no content type, and none may be filled in for
  // it.
  const Case cases[] = {
      {"GET", std::nullopt, std::nullopt, ""},
      {"POST", R"({"a":1})", "application/json", "7"},
      {"POST", std::nullopt, std::nullopt, "0"},
      {"PUT", "raw", std::nullopt, "3"},
      {"DELETE", std::nullopt, std::nullopt, "0"},
  };
  for (const auto& c : cases) {
    apiclient::Request r = get(server.url() + "/x");
    // Replaces the GET that the helper set.
    r.method = c.method;
    r.body = c.body;
    if (c.content_type) r.set_header("Content-Type", *c.content_type);
    r.set_header("X-Trace", "t1");
    EXPECT_EQ(client->send(r).status, 200) << c.method;
    // Each row sends one request, so the last one recorded belongs to this row.
    const auto got = server.requests().back();
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.body, c.body.value_or("")) << c.method;
    const auto header = [&](const std::string& name) {
      const auto it = got.headers.find(name);
      // A missing header reads as an empty string, so expecting "" below means the header was
      // absent or blank.
      return it == got.headers.end() ? std::string() : it->second;
    };
    EXPECT_EQ(header("content-type"), c.content_type.value_or("")) << c.method;
    EXPECT_EQ(header("content-length"), c.length) << c.method;
    // The body's size is known beforehand, so it must go out with a length and not in chunks.
    EXPECT_EQ(header("transfer-encoding"), "") << c.method;
    EXPECT_EQ(header("expect"), "") << c.method;
    EXPECT_EQ(header("x-trace"), "t1") << c.method;
  }
}

TEST(GetJSON, AnAddressThatIsNotAURLIsNotAVendorFailure) {
  Service s(loopback_options());
  // The empty address is thrown as an error instead of being returned in the GetResult, where it
  // would look like a vendor outage.
  EXPECT_THROW(get_json(s, cancel::Context::background(), "fireflies", "POST", "", "Bearer k", std::nullopt,
                       [](const JsonValue&) { return true; }),
               errors::Error);
  // parse_notetaker shows such a fault as the apology, answered as a retry.
  hook h = hook_of("fireflies");
  h.in.signing_secret = "s";
  const std::string body = R"({"meeting_id":"m1","event":"meeting.transcribed"})";
  // The signature is computed over the very body that is passed in, with the secret set above, so
  // the hook gets past the signature check and reaches the fetch.
  Parsed p = parse_notetaker(s, h, testing::request({{"X-Hub-Signature", hex_encode(hmac_sha256("s", body))}}), body);
  // The command is still a "meeting" and carries the failure in its error text; no exception
  // leaves parse_notetaker.
  EXPECT_EQ(p.cmd.action, "meeting");
  EXPECT_EQ(p.cmd.error, "Something went wrong in Korvel. Try again in a moment.");
}

}  // namespace
}  // namespace korvel::webhooks
