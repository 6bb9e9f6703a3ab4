/*
 * Checks the shared conversions against small tables of input and expected value, then gives each
 * reader of a pushed payload a JSON body and compares the resulting meeting field by field. The
 * bodies mix ordinary entries with duplicates, blanks, wrong types and out-of-range numbers, so
 * one body covers several rules of its reader. Unknown times show up as the zero time and unknown
 * positions as Duration(-1). The tests share no state and call no vendor; the dispatcher is tried
 * with one kind that is read from the body and one it does not know.
 */
#include "internal/webhooks/meeting.hpp"

#include <gtest/gtest.h>

namespace korvel::webhooks {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Gives times as text so that the tables can hold plain strings and a failure is readable. The
// text includes the offset, which a comparison of instants would miss.
std::string rfc(const Time& t) { return is_zero(t) ? "zero" : t.format(); }

TEST(Conversions, Hms) {
  struct Case {
    std::string text;
    Duration want;
  };
  // The rows after the valid ones each fail for another reason: too few or too many parts, a part
  // that is no number, or a value too large. "1e3:00" and "inf:00" are there because strtod alone
  // would accept them. The row of 14 nines is about 6e15 seconds against a limit near 9.2e9, and
  // the 400 nines overflow the double itself.
  const Case cases[] = {
      {"1:02:03", hours(1) + minutes(2) + seconds(3)},
      {"02:03", minutes(2) + seconds(3)},
      {" 0:42 ", seconds(42)},
      {"1:30.5", seconds(90) + milliseconds(500)},
      {"7", Duration(-1)},
      {"1:2:3:4", Duration(-1)},
      {"1:x", Duration(-1)},
      {"", Duration(-1)},
      {":", Duration(-1)},
      {"1e3:00", Duration(-1)},
      {"inf:00", Duration(-1)},
      {"99999999999999:00", Duration(-1)},  // past the duration range
      {std::string(400, '9') + ":00", Duration(-1)},
  };
  // The input is added to the message, since the line number is the same for every row.
  for (const auto& c : cases) EXPECT_EQ(hms(c.text), c.want) << c.text;
}

TEST(Conversions, ParseTime) {
  struct Case {
    std::string text, want;
  };
  // A given offset is kept, while text without a zone is read as UTC. A date alone and a slashed
  // date match neither form, and month 13 has the right shape but is not a date.
  const Case cases[] = {
      {"2024-05-01T09:30:00.5+02:00", "2024-05-01T09:30:00.5+02:00"},
      {" 2024-05-01T09:30:00Z ", "2024-05-01T09:30:00Z"},
      {"2024-05-01T09:30:00", "2024-05-01T09:30:00Z"},
      {"2024-05-01T09:30:00.123", "2024-05-01T09:30:00.123Z"},
      {"2024-05-01 09:30:00", "2024-05-01T09:30:00Z"},
      {"01/05/2024", "zero"},
      {"2024-05-01", "zero"},
      {"2024-13-01T00:00:00Z", "zero"},
      {"", "zero"},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc(parse_time(c.text)), c.want) << c.text;
}

TEST(Conversions, NamesTextsBulletsAndSince) {
  // Seven people give four labels. "ann" repeats "Ann" apart from case, the person without any
  // data has no label, and the name "BO@X" equals an address already used as a label.
  std::vector<person> people = {{"Ann", "", "a@x"}, {"ann", "", ""}, {"", "", "bo@x"}, {"Cy\n  Dee", "", ""},
                                {"", " Eve  Ng ", "e@x"}, {"", "", ""}, {"BO@X", "", ""}};
  EXPECT_EQ(names(people), (std::vector<std::string>{"Ann", "bo@x", "Cy Dee", "Eve Ng"}));
  // Blank texts vanish, and the others are trimmed.
  EXPECT_EQ(texts({{" a "}, {""}, {"  "}, {"b"}}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(bullets({"x", " ", "a\n b"}), "- x\n- a b\n");

  const Time start = parse_time("2024-05-01T09:30:00Z");
  EXPECT_EQ(since(start, parse_time("2024-05-01T09:30:10Z")), seconds(10));
  // One second too early gives the mark for "unknown", which is one negative nanosecond, not a
  // position of minus one second.
  EXPECT_EQ(since(start, parse_time("2024-05-01T09:29:59Z")), Duration(-1));
  EXPECT_EQ(since(Time(), start), Duration(-1));
  EXPECT_EQ(since(start, Time()), Duration(-1));
  // Zero is a valid position and must stay distinct from the unknown mark.
  EXPECT_EQ(since(start, start), Duration(0));
  // Centuries apart: the difference saturates instead of wrapping round.
  EXPECT_EQ(since(parse_time("0001-01-02T00:00:00Z"), parse_time("9999-01-01T00:00:00Z")), Duration(INT64_MAX));
  EXPECT_EQ(span_between(start, parse_time("2024-05-01T09:00:00Z")), Duration(0));

  // The namespace is spelled out because this file also brings in std::chrono::seconds under the
  // same name.
  EXPECT_EQ(webhooks::seconds(1.5), std::optional<Duration>(milliseconds(1500)));
  EXPECT_FALSE(webhooks::seconds(1e300));
  // NaN needs its own check, as it passes range comparisons written as "too large or too small".
  EXPECT_FALSE(webhooks::seconds(std::nan("")));
  EXPECT_EQ(rfc(from_unix_millis(1714555810000.0)), "2024-05-01T09:30:10Z");
  // A time before the epoch with a fraction: one and a half seconds before midnight is 23:59:58.5,
  // so the seconds must be rounded down and not towards zero.
  EXPECT_EQ(rfc(from_unix_millis(-1500)), "1969-12-31T23:59:58.5Z");
  EXPECT_EQ(rfc(from_unix_millis(1e300)), "zero");
}

// The smallest struct that sends both flexible types through read_json the way a payload does.
struct FlexHolder {
  FlexString s;
  FlexFloat f;
  template <class V> void visit(V& v) { v("s", s); v("f", f); }
};

TEST(Conversions, FlexibleValues) {
  struct Case {
    std::string body, s;
    double f;
  };
  // A value of an unsuitable type becomes "" or 0 and the body still reads, where a plain string
  // field would make it fail. Numbers given as text are accepted with blanks around them; "1e400"
  // and "nan" are not finite and count as 0.
  const Case cases[] = {
      {R"({"s":12345,"f":" 90.5 "})", "12345", 90.5},
      {R"({"s":"abc","f":7})", "abc", 7},
      {R"({"s":true,"f":true})", "", 0},
      {R"({"s":[1],"f":{"x":1}})", "", 0},
      {R"({"s":null,"f":"ninety"})", "", 0},
      {R"({"s":-3,"f":"1e400"})", "-3", 0},
      {R"({"f":"nan"})", "", 0},
  };
  for (const auto& c : cases) {
    // A new holder for each row, so that a value left by the previous one cannot hide a field that
    // was not set.
    FlexHolder h;
    ASSERT_TRUE(read_json(c.body, h)) << c.body;
    EXPECT_EQ(h.s.value, c.s) << c.body;
    EXPECT_EQ(h.f.value, c.f) << c.body;
  }
}

TEST(Readers, ReadAI) {
  // The four transcript blocks lie 10 s after the start, 100 s before it, at zero, and 30 s after
  // it with the time written as text.
  const std::string body = R"({
    "session_id": "01HXAB", "trigger": "meeting_end", "title": "Standup",
    "start_time": "2024-05-01T09:30:00Z", "end_time": "2024-05-01T09:45:00Z",
    "participants": [{"name": "Ann", "email": "a@x"}, {"name": "ann"}, {"name": "Bo", "email": "b@x"}],
    "owner": {"name": "Ann", "email": "a@x"},
    "summary": "Short standup.",
    "action_items": [{"text": " Fix the login bug "}, {"text": ""}],
    "key_questions": [{"text": "When do we ship?"}],
    "topics": [{"text": "Release"}],
    "report_url": "https://app.read.ai/analytics/meetings/01HXAB",
    "chapter_summaries": [{"title": "Intro", "description": "Hello all", "topics": [{"text": "x"}]}],
    "transcript": {"speaker_blocks": [
      {"start_time": 1714555810000, "end_time": 1714555815000, "speaker": {"name": "Ann"}, "words": "Morning"},
      {"start_time": 1714555700000, "speaker": {"name": "Bo"}, "words": "Early"},
      {"start_time": 0, "speaker": {"name": "Bo"}, "words": "Unknown"},
      {"start_time": "1714555830000", "speaker": {"name": "Bo"}, "words": "As text"}]}
  })";
  ReadResult r = read_read_ai(body);
  // ASSERT and not EXPECT: the checks below make no sense for a meeting that was not accepted. The
  // size checks further down likewise guard the indexing after them.
  ASSERT_TRUE(r.accepted);
  const meeting& m = r.m;
  EXPECT_EQ(m.id, "01HXAB");
  EXPECT_EQ(m.title, "Standup");
  EXPECT_EQ(rfc(m.start), "2024-05-01T09:30:00Z");
  EXPECT_EQ(m.duration, minutes(15));
  EXPECT_EQ(m.url, "https://app.read.ai/analytics/meetings/01HXAB");
  EXPECT_EQ(m.organizer, "Ann");
  // The second "ann" has no address and another case, and is still taken for the same person.
  EXPECT_EQ(m.attendees, (std::vector<std::string>{"Ann", "Bo"}));
  EXPECT_EQ(m.summary, "Short standup.");
  // Two items are sent; the one with empty text is dropped.
  ASSERT_EQ(m.action_items.size(), 1u);
  EXPECT_EQ(m.action_items[0].text, "Fix the login bug");
  EXPECT_EQ(m.questions, std::vector<std::string>{"When do we ship?"});
  EXPECT_EQ(m.topics, std::vector<std::string>{"Release"});
  ASSERT_EQ(m.chapters.size(), 1u);
  EXPECT_EQ(m.chapters[0].text, "Hello all");
  ASSERT_EQ(m.transcript.size(), 4u);
  EXPECT_EQ(m.transcript[0].at, seconds(10));
  // A block from before the start keeps its words and gets an unknown position.
  EXPECT_EQ(m.transcript[1].at, Duration(-1));
  EXPECT_EQ(m.transcript[2].at, Duration(-1));
  EXPECT_EQ(m.transcript[3].at, seconds(30));
  EXPECT_EQ(m.transcript[3].speaker, "Bo");

  EXPECT_FALSE(read_read_ai(R"({"trigger":"meeting_start","title":"x"})").accepted);
  // Without a known start, no block has a time.
  ReadResult nostart = read_read_ai(R"({"title":"x","transcript":{"speaker_blocks":[{"start_time":1714555810000}]}})");
  ASSERT_TRUE(nostart.accepted);
  EXPECT_EQ(nostart.m.transcript[0].at, Duration(-1));
}

TEST(Readers, Fathom) {
  // The three start times differ by minutes or seconds, so the test can tell which one was chosen.
  const std::string body = R"({
    "recording_id": 123456789, "title": "Quarterly review", "meeting_title": "QBR",
    "url": "https://fathom.video/calls/123456789", "share_url": "https://fathom.video/share/abc",
    "created_at": "2025-03-01T16:01:02Z", "scheduled_start_time": "2025-03-01T16:00:00Z",
    "recording_start_time": "2025-03-01T16:01:00Z", "recording_end_time": "2025-03-01T16:31:30Z",
    "calendar_invitees": [{"name": "Ann Lee", "email": "ann@example.com", "is_external": false},
                          {"name": "ann lee", "email": "x@example.com"}, {"name": null, "email": "bo@example.com"}],
    "recorded_by": {"name": "Ann Lee", "email": "ann@example.com"},
    "transcript": [{"speaker": {"display_name": "Ann Lee"}, "text": "Welcome.", "timestamp": "00:00:05"},
                   {"speaker": {"display_name": "Bo"}, "text": "Thanks", "timestamp": "soon"}],
    "default_summary": {"template_name": "general", "markdown_formatted": "## Summary\nAll good."},
    "action_items": [{"description": "Send deck", "completed": true, "assignee": {"name": "Bo", "email": "bo@example.com"}}]
  })";
  ReadResult r = read_fathom(body);
  ASSERT_TRUE(r.accepted);
  const meeting& m = r.m;
  // The id was sent as a number and comes out as its digits.
  EXPECT_EQ(m.id, "123456789");
  EXPECT_EQ(m.title, "Quarterly review");
  EXPECT_EQ(m.url, "https://fathom.video/share/abc");
  EXPECT_EQ(rfc(m.start), "2025-03-01T16:01:00Z");
  // From 16:01:00, when recording began, to 16:31:30; counting from the scheduled 16:00:00 would
  // give one minute more.
  EXPECT_EQ(m.duration, minutes(30) + seconds(30));
  EXPECT_EQ(m.organizer, "Ann Lee");
  // The two Ann Lees have different addresses but the same label. The guest whose name is null is
  // listed by address.
  EXPECT_EQ(m.attendees, (std::vector<std::string>{"Ann Lee", "bo@example.com"}));
  EXPECT_EQ(m.summary, "## Summary\nAll good.");
  ASSERT_EQ(m.action_items.size(), 1u);
  EXPECT_TRUE(m.action_items[0].done);
  EXPECT_EQ(m.action_items[0].assignee, "Bo");
  ASSERT_EQ(m.transcript.size(), 2u);
  EXPECT_EQ(m.transcript[0].at, seconds(5));
  // "soon" is not clock text, so the position is unknown while the line stays.
  EXPECT_EQ(m.transcript[1].at, Duration(-1));

  // The preferred title, link and start are missing here, so the second choices are used. With no
  // recording end the length is zero.
  ReadResult fallback = read_fathom(R"({"meeting_title":"QBR","url":"u","scheduled_start_time":"2025-03-01T16:00:00Z"})");
  EXPECT_EQ(fallback.m.title, "QBR");
  EXPECT_EQ(fallback.m.url, "u");
  EXPECT_EQ(fallback.m.duration, Duration(0));
}

TEST(Readers, Tldv) {
  // The outer id "evt-1" and the inner "m1" differ on purpose, to show which one becomes the
  // meeting's id.
  const std::string body = R"({"id": "evt-1", "event": "MeetingReady", "data": {
    "id": "m1", "name": "Design sync", "happenedAt": "2024-05-01T10:00:00.000Z", "duration": "1800.9",
    "url": "https://tldv.io/app/meetings/m1", "organizer": {"name": "Ann", "email": "a@x"},
    "invitees": [{"name": "Bo", "email": "b@x"}],
    "notes": {"markdownContent": "# Notes", "topics": [{"title": "UI", "summary": "Looked at the UI"}]},
    "transcript": {"data": [{"speaker": "Ann", "text": "Hi", "startTime": 12.5, "endTime": 14},
                            {"speaker": "Bo", "text": "Far", "startTime": 1e300}]}}})";
  ReadResult r = read_tldv(body);
  ASSERT_TRUE(r.accepted);
  EXPECT_EQ(r.m.id, "m1");
  // 1800.9 seconds, sent as text, keeps its fraction in nanoseconds.
  EXPECT_EQ(r.m.duration, nanoseconds(1800900000000));
  EXPECT_EQ(r.m.organizer, "Ann");
  EXPECT_EQ(r.m.summary, "# Notes");
  ASSERT_EQ(r.m.chapters.size(), 1u);
  EXPECT_EQ(r.m.chapters[0].title, "UI");
  ASSERT_EQ(r.m.transcript.size(), 2u);
  EXPECT_EQ(r.m.transcript[0].at, milliseconds(12500));
  // 1e300 seconds does not fit a Duration, so the position is unknown.
  EXPECT_EQ(r.m.transcript[1].at, Duration(-1));

  EXPECT_FALSE(read_tldv(R"({"event":"TranscriptReady","data":{"name":"x"}})").accepted);
  // Neither notes nor transcript is present, which must leave their fields empty and not fail the
  // read.
  ReadResult bare = read_tldv(R"({"event":"MeetingReady","data":{"name":"x","duration":1e300}})");
  ASSERT_TRUE(bare.accepted);
  EXPECT_EQ(bare.m.summary, "");
  EXPECT_TRUE(bare.m.chapters.empty());
  // The same 1e300 that makes a position -1 makes a length 0.
  EXPECT_EQ(bare.m.duration, Duration(0));
}

TEST(Readers, Circleback) {
  // The items cover a description equal to the title, one that adds to it, and three spellings of
  // the status.
  const std::string body = R"({"id": 4242, "name": "Kickoff", "createdAt": "2024-05-01T08:00:00Z", "duration": 3600,
    "attendees": [{"name": "Ann", "email": "a@x"}], "notes": "#### Notes",
    "actionItems": [{"id": 1, "title": "Call Bo", "description": "Call Bo", "assignee": {"name": "Ann"}, "status": "done"},
                    {"id": 2, "title": "Call Bo", "description": "about the contract", "status": "PENDING"},
                    {"id": 3, "title": "", "description": "orphan", "status": "Completed"}],
    "transcript": [{"speaker": "Ann", "text": "Hi", "timestamp": 4.2}],
    "insights": {"Questions": [{"insight": "Budget?"}, {"insight": ""}], "questions": [{"insight": "no"}],
                 "Risks": [{"insight": "r"}]}})";
  ReadResult r = read_circleback(body);
  ASSERT_TRUE(r.accepted);
  const meeting& m = r.m;
  EXPECT_EQ(m.id, "4242");
  EXPECT_EQ(m.url, "https://app.circleback.ai/meetings/4242");
  EXPECT_EQ(m.duration, hours(1));
  ASSERT_EQ(m.action_items.size(), 3u);
  EXPECT_EQ(m.action_items[0].text, "Call Bo");
  EXPECT_TRUE(m.action_items[0].done);
  EXPECT_EQ(m.action_items[0].assignee, "Ann");
  // The description differs from the title, so the two are joined by a colon.
  EXPECT_EQ(m.action_items[1].text, "Call Bo: about the contract");
  EXPECT_FALSE(m.action_items[1].done);
  EXPECT_EQ(m.action_items[2].text, ": orphan");
  EXPECT_TRUE(m.action_items[2].done);
  // The blank insight is dropped, and the groups "questions" and "Risks" are ignored, which shows
  // that the key is matched with its case.
  EXPECT_EQ(m.questions, std::vector<std::string>{"Budget?"});
  EXPECT_EQ(m.transcript[0].at, milliseconds(4200));

  // Both the blank and the slash are escaped, so the id stays a single path segment.
  EXPECT_EQ(read_circleback(R"({"id":"a b/c"})").m.url, "https://app.circleback.ai/meetings/a%20b%2Fc");
  // Without an id there is nothing to link to.
  EXPECT_EQ(read_circleback(R"({"name":"x"})").m.url, "");
}

TEST(Readers, Otter) {
  // The transcript text mixes both kinds of line end, a run of four line breaks, a block without a
  // header and a header without speech.
  const std::string body = R"({"data": {"id": "abc", "title": "1:1", "url": "https://otter.ai/u/abc",
    "created_at": "2024-05-01 09:00:00", "owner": {"name": "Ann"}, "calendar_guests": [{"email": "b@x"}],
    "abstract_summary": "We met.",
    "relationships": {
      "action_items": [{"text": "Send notes", "assignee": {"name": "Bo"}, "status": {"completed": true}}],
      "insights": [{"topic": "Risks", "text": ["a\nb", "  "]}],
      "outline": [{"section": "Start", "text": ["x", "y"]}],
      "transcript": {"content": "Ann Lee  0:42\r\nHello there\r\n\r\nno header here\n\n\n\nBo 1:02:03\nBye\nnow\n\nCy 0:05"}}}})";
  ReadResult r = read_otter(body);
  ASSERT_TRUE(r.accepted);
  const meeting& m = r.m;
  // The date uses a blank instead of "T" and has no zone, so it takes the second path of
  // parse_time and is read as UTC.
  EXPECT_EQ(rfc(m.start), "2024-05-01T09:00:00Z");
  EXPECT_EQ(m.duration, Duration(0));
  EXPECT_EQ(m.attendees, std::vector<std::string>{"b@x"});
  ASSERT_EQ(m.action_items.size(), 1u);
  EXPECT_TRUE(m.action_items[0].done);
  ASSERT_EQ(m.chapters.size(), 2u);
  // The outline comes first although the insights stand before it in the body.
  EXPECT_EQ(m.chapters[0].title, "Start");
  EXPECT_EQ(m.chapters[0].text, "- x\n- y\n");
  // The line break inside the first text becomes a blank, and the blank second text gives no
  // bullet.
  EXPECT_EQ(m.chapters[1].text, "- a b\n");
  struct Want {
    std::string speaker, text;
    Duration at;
  };
  // Four entries: the empty block between the double blank lines leaves none.
  const Want want[] = {{"Ann Lee", "Hello there", seconds(42)},
                       {"", "no header here", Duration(-1)},
                       {"Bo", "Bye\nnow", hours(1) + minutes(2) + seconds(3)},
                       {"Cy", "", seconds(5)}};
  // The sizes must agree before the loop, which indexes the transcript by the expected entries.
  ASSERT_EQ(m.transcript.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(m.transcript[i].speaker, want[i].speaker);
    EXPECT_EQ(m.transcript[i].text, want[i].text);
    EXPECT_EQ(m.transcript[i].at, want[i].at);
  }
}

TEST(Readers, Avoma) {
  // The organizer's name is empty and the length is text, so the fallback to the address and the
  // flexible number are both used.
  const std::string body = R"({"event_type": "AINOTE", "uuid": "u-1", "subject": "Demo", "start_at": "2024-05-01T11:00:00Z",
    "duration": "900", "organizer_name": "", "organizer_email": "ann@x", "meeting_url": "https://app.avoma.com/meetings/u-1",
    "attendees": [{"name": "Bo", "email": "b@x"}], "ai_notes_txt": "Notes",
    "action_items": [{"action_item": "Follow up", "name": "Bo"}]})";
  ReadResult r = read_avoma(body);
  ASSERT_TRUE(r.accepted);
  EXPECT_EQ(r.m.organizer, "ann@x");
  // "900" is read as seconds.
  EXPECT_EQ(r.m.duration, minutes(15));
  ASSERT_EQ(r.m.action_items.size(), 1u);
  EXPECT_EQ(r.m.action_items[0].assignee, "Bo");
  EXPECT_FALSE(r.m.action_items[0].done);
  EXPECT_FALSE(read_avoma(R"({"event_type":"MEETING_BOOKED","subject":"x"})").accepted);
  // A missing event type is accepted, whereas a different one, as in the line above, is not.
  EXPECT_TRUE(read_avoma(R"({"subject":"x"})").accepted);
}

TEST(Readers, BodiesThatAreNotTheVendorsJSON) {
  struct Case {
    // The six readers share one signature, so a plain function pointer can hold any of them.
    ReadResult (*read)(std::string_view);
    std::string detail;
  };
  const Case cases[] = {
      {read_read_ai, "The request is not a Read.ai meeting."},
      {read_fathom, "The request is not a Fathom meeting."},
      {read_tldv, "The request is not a tl;dv meeting."},
      {read_circleback, "The request is not a Circleback meeting."},
      {read_otter, "The request is not an Otter conversation."},
      {read_avoma, "The request is not an Avoma meeting."},
  };
  for (const auto& c : cases) {
    // The third body is a valid object with wrong types. Each reader finds a field it knows: title
    // for Read.ai and Fathom, data for tl;dv and Otter, name for Circleback, subject for Avoma.
    for (const char* body : {"not json", "[]", R"({"title":5,"subject":5,"name":5,"data":5,"recording_id":{}})"}) {
      try {
        c.read(body);
        // Reached when the reader returns without throwing.
        ADD_FAILURE() << c.detail << " accepted " << body;
      } catch (const cplatform::errs::Error& e) {
        EXPECT_EQ(e.kind, cplatform::errs::Kind::InvalidRequest);
        // The detail names the vendor, so this also catches two readers with swapped messages.
        EXPECT_EQ(e.detail, c.detail);
      }
    }
  }
}

TEST(Readers, ReadMeetingPicksByKind) {
  Service s(Options{});
  hook h;
  h.row.kind = "avoma";
  // Subject is the key Avoma uses for the title, so a title of "x" shows that its reader was
  // picked.
  EXPECT_EQ(read_meeting(s, cancel::Context::background(), R"({"subject":"x"})", h).m.title, "x");
  // A kind that has neither reader nor fetcher here; the same body must then give a blank meeting
  // that is not accepted.
  h.row.kind = "slack";
  ReadResult other = read_meeting(s, cancel::Context::background(), R"({"subject":"x"})", h);
  EXPECT_FALSE(other.accepted);
  EXPECT_TRUE(other.m.empty());
}

}  // namespace
}  // namespace korvel::webhooks
