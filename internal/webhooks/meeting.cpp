// The readers of the note-takers that push the whole meeting, and the conversions they share.
#include "internal/webhooks/meeting.hpp"

#include <cmath>
#include <cstdlib>
#include <set>

#include "internal/apiclient/client.hpp"
#include "internal/webhooks/text.hpp"

namespace korvel::webhooks {
namespace {

namespace errs = cplatform::errs;

// Circleback's payload is read without any link field, so read_circleback builds the link from
// this base and the meeting id. There is no trailing slash because the caller appends
// "/meetings/".
constexpr const char* kCirclebackApp = "https://app.circleback.ai";

// The detail is the sentence that tells which vendor's shape was expected; each reader passes its
// own.
errs::Error not_vendor(const char* detail) { return errs::Error(errs::Kind::InvalidRequest, "", detail); }

// Parses the body into the payload struct, or throws InvalidRequest when read_json reports false.
// That covers broken JSON, a body that is not an object and a known field of the wrong type, so a
// reader that gets past this call can use the fields without further checks.
template <class T>
void read_or_throw(std::string_view body, T& out, const char* detail) {
  if (!read_json(body, out)) throw not_vendor(detail);
}

// The fallback carries the meaning of "unknown": callers pass 0 for a meeting's length and -1 for
// a position in the transcript. A value such as 1e300 does not fit a Duration and becomes that
// fallback.
Duration seconds_or(double s, Duration fallback) { return seconds(s).value_or(fallback); }

// --- Read.ai ---
struct ReadAIChapter {
  std::string title, description;
  template <class V> void visit(V& v) { v("title", title); v("description", description); }
};
struct ReadAIBlock {
  // Milliseconds since the Unix epoch, not an offset into the meeting as in the tl;dv and
  // Circleback lines. It may arrive as a number or as text, hence FlexFloat.
  FlexFloat start_time;
  person speaker;
  std::string words;
  template <class V> void visit(V& v) { v("start_time", start_time); v("speaker", speaker); v("words", words); }
};
struct ReadAITranscript {
  std::vector<ReadAIBlock> speaker_blocks;
  template <class V> void visit(V& v) { v("speaker_blocks", speaker_blocks); }
};
// The quoted keys in visit are the names in the JSON and must stay as the vendor sends them; the
// member names are free to change.
struct ReadAIPayload {
  std::string session_id, trigger, title, start_time, end_time;
  std::vector<person> participants;
  person owner;
  std::string summary;
  std::vector<textItem> action_items, key_questions, topics;
  std::string report_url;
  std::vector<ReadAIChapter> chapter_summaries;
  ReadAITranscript transcript;
  template <class V> void visit(V& v) {
    v("session_id", session_id); v("trigger", trigger); v("title", title); v("start_time", start_time);
    v("end_time", end_time); v("participants", participants); v("owner", owner); v("summary", summary);
    v("action_items", action_items); v("key_questions", key_questions); v("topics", topics);
    v("report_url", report_url); v("chapter_summaries", chapter_summaries); v("transcript", transcript);
  }
};

// --- Fathom ---
struct FathomSpeaker {
  std::string display_name;
  template <class V> void visit(V& v) { v("display_name", display_name); }
};
// The timestamp is clock text such as "00:00:05", which read_fathom passes through hms.
struct FathomLine {
  FathomSpeaker speaker;
  std::string text, timestamp;
  template <class V> void visit(V& v) { v("speaker", speaker); v("text", text); v("timestamp", timestamp); }
};
struct FathomSummary {
  std::string markdown_formatted;
  template <class V> void visit(V& v) { v("markdown_formatted", markdown_formatted); }
};
struct FathomItem {
  std::string description;
  bool completed = false;
  person assignee;
  template <class V> void visit(V& v) { v("description", description); v("completed", completed); v("assignee", assignee); }
};
struct FathomPayload {
  // Sent as a JSON number, for example 123456789, but kept as text because meeting ids are
  // strings.
  FlexString recording_id;
  // Several of these mean nearly the same thing; read_fathom takes the first non-empty one in its
  // own order of preference.
  std::string title, meeting_title, url, share_url, created_at, scheduled_start_time, recording_start_time,
      recording_end_time;
  std::vector<FathomLine> transcript;
  FathomSummary default_summary;
  std::vector<FathomItem> action_items;
  std::vector<person> calendar_invitees;
  person recorded_by;
  template <class V> void visit(V& v) {
    v("recording_id", recording_id); v("title", title); v("meeting_title", meeting_title); v("url", url);
    v("share_url", share_url); v("created_at", created_at); v("scheduled_start_time", scheduled_start_time);
    v("recording_start_time", recording_start_time); v("recording_end_time", recording_end_time);
    v("transcript", transcript); v("default_summary", default_summary); v("action_items", action_items);
    v("calendar_invitees", calendar_invitees); v("recorded_by", recorded_by);
  }
};

// --- tl;dv ---
struct TldvTopic {
  std::string title, summary;
  template <class V> void visit(V& v) { v("title", title); v("summary", summary); }
};
struct TldvNotes {
  std::string markdown_content;
  std::vector<TldvTopic> topics;
  // The JSON keys here are camelCase while the members are not, so the two must be matched by
  // hand.
  template <class V> void visit(V& v) { v("markdownContent", markdown_content); v("topics", topics); }
};
struct TldvLine {
  std::string speaker, text;
  FlexFloat start_time;
  template <class V> void visit(V& v) { v("speaker", speaker); v("text", text); v("startTime", start_time); }
};
struct TldvTranscript {
  std::vector<TldvLine> data;
  template <class V> void visit(V& v) { v("data", data); }
};
struct TldvData {
  std::string id, name, happened_at;
  // Length in seconds, as a number or as text such as "1800.9".
  FlexFloat duration;
  std::string url;
  person organizer;
  std::vector<person> invitees;
  // Notes and transcript are optional so that a payload without them still reads as a meeting;
  // read_tldv checks both before it touches them.
  std::optional<TldvNotes> notes;
  std::optional<TldvTranscript> transcript;
  template <class V> void visit(V& v) {
    v("id", id); v("name", name); v("happenedAt", happened_at); v("duration", duration); v("url", url);
    v("organizer", organizer); v("invitees", invitees); v("notes", notes); v("transcript", transcript);
  }
};
struct TldvPayload {
  std::string event;
  TldvData data;
  template <class V> void visit(V& v) { v("event", event); v("data", data); }
};

// --- Circleback ---
struct CirclebackItem {
  std::string title, description;
  person assignee;
  std::string status;
  template <class V> void visit(V& v) {
    v("title", title); v("description", description); v("assignee", assignee); v("status", status);
  }
};
struct CirclebackLine {
  std::string speaker, text;
  // Seconds from the start of the meeting, fraction allowed: 4.2 becomes 4200 ms.
  FlexFloat timestamp;
  template <class V> void visit(V& v) { v("speaker", speaker); v("text", text); v("timestamp", timestamp); }
};
struct CirclebackInsight {
  std::string insight;
  template <class V> void visit(V& v) { v("insight", insight); }
};
struct CirclebackPayload {
  FlexString id;
  std::string name, created_at;
  FlexFloat duration;
  std::vector<person> attendees;
  std::string notes;
  std::vector<CirclebackItem> action_items;
  std::vector<CirclebackLine> transcript;
  // Keyed by the insight's heading, which differs between payloads, so a map is used instead of
  // fixed fields. The "Questions" group is the one read_circleback takes over.
  std::map<std::string, std::vector<CirclebackInsight>> insights;
  template <class V> void visit(V& v) {
    v("id", id); v("name", name); v("createdAt", created_at); v("duration", duration); v("attendees", attendees);
    v("notes", notes); v("actionItems", action_items); v("transcript", transcript); v("insights", insights);
  }
};

// --- Otter ---
struct OtterStatus {
  bool completed = false;
  template <class V> void visit(V& v) { v("completed", completed); }
};
struct OtterItem {
  std::string text;
  person assignee;
  OtterStatus status;
  template <class V> void visit(V& v) { v("text", text); v("assignee", assignee); v("status", status); }
};
struct OtterInsight {
  std::string topic;
  std::vector<std::string> text;
  template <class V> void visit(V& v) { v("topic", topic); v("text", text); }
};
struct OtterSection {
  std::string section;
  std::vector<std::string> text;
  template <class V> void visit(V& v) { v("section", section); v("text", text); }
};
struct OtterTranscript {
  std::string content;
  template <class V> void visit(V& v) { v("content", content); }
};
// Outline and insights have the same form, a heading with a list of lines, and both end up as
// chapters of the meeting.
struct OtterRelationships {
  std::vector<OtterItem> action_items;
  std::vector<OtterInsight> insights;
  std::vector<OtterSection> outline;
  OtterTranscript transcript;
  template <class V> void visit(V& v) {
    v("action_items", action_items); v("insights", insights); v("outline", outline); v("transcript", transcript);
  }
};
// No length or end time is read here, so a meeting from Otter keeps the default duration of zero.
struct OtterData {
  std::string id, title, url, created_at;
  person owner;
  std::vector<person> calendar_guests;
  std::string abstract_summary;
  OtterRelationships relationships;
  template <class V> void visit(V& v) {
    v("id", id); v("title", title); v("url", url); v("created_at", created_at); v("owner", owner);
    v("calendar_guests", calendar_guests); v("abstract_summary", abstract_summary); v("relationships", relationships);
  }
};
struct OtterPayload {
  OtterData data;
  template <class V> void visit(V& v) { v("data", data); }
};

// --- Avoma ---
struct AvomaItem {
  // Here name is the person the item is assigned to, not the name of the item.
  std::string action_item, name;
  template <class V> void visit(V& v) { v("action_item", action_item); v("name", name); }
};
struct AvomaPayload {
  std::string event_type, uuid, subject, start_at;
  FlexFloat duration;
  std::string organizer_name, organizer_email, meeting_url;
  std::vector<person> attendees;
  std::string ai_notes_txt;
  std::vector<AvomaItem> action_items;
  template <class V> void visit(V& v) {
    v("event_type", event_type); v("uuid", uuid); v("subject", subject); v("start_at", start_at);
    v("duration", duration); v("organizer_name", organizer_name); v("organizer_email", organizer_email);
    v("meeting_url", meeting_url); v("attendees", attendees); v("ai_notes_txt", ai_notes_txt);
    v("action_items", action_items);
  }
};

// Otter's transcript text: blocks split by blank lines, each led by "Name  M:SS" when known.
std::vector<utterance> otter_transcript(std::string_view content) {
  std::vector<utterance> out;
  // Line ends are unified first, because "\r\n\r\n" does not contain "\n\n" and the blocks would
  // not be split.
  const std::string text = replace_all(content, "\r\n", "\n");
  size_t i = 0;
  for (;;) {
    size_t j = text.find("\n\n", i);
    // When no further blank line exists, npos is passed as the length and the block runs to the
    // end of the text.
    const std::string block = trim(std::string_view(text).substr(i, j == std::string::npos ? j : j - i));
    // Extra blank lines give empty blocks: "a\n\n\n\nb" splits into "a", "" and "b", and the
    // middle one is dropped.
    if (!block.empty()) {
      size_t nl = block.find('\n');
      // A block of one line has nl equal to npos, and substr then returns the whole block as the
      // candidate header.
      const std::string first = trim(std::string_view(block).substr(0, nl));
      std::string name, at;
      // The whole first line must match, so speech that merely contains a time is not taken for a
      // header.
      if (RE2::FullMatch(first, patterns().otter_header, &name, &at)) {
        // The header line is cut off and the rest is the speech, inner line breaks kept. A header
        // with nothing below it, such as "Cy 0:05", still gives an entry with empty text.
        out.push_back({name, nl == std::string::npos ? "" : block.substr(nl + 1), hms(at)});
      } else {
        // Without a header the full block is kept as speech, with no speaker and an unknown
        // position, so no text is lost.
        out.push_back({"", block, Duration(-1)});
      }
    }
    // The exit test must come after the last block is stored and before i moves on: npos + 2 wraps
    // round to 1 and the loop would start over.
    if (j == std::string::npos) break;
    i = j + 2;
  }
  return out;
}

}  // namespace

// Chapters, topics, questions, attendees and times do not count, so a meeting that has nothing but
// chapters is still empty.
bool meeting::empty() const { return title.empty() && summary.empty() && transcript.empty() && action_items.empty(); }

// Takes the first non-empty of name, display name and email. The names are squeezed to one line
// before the choice, so a name of blanks falls through to the next candidate.
std::string person::label() const { return cmp_or({one_line(name), one_line(display_name), email}); }

// Keeps the order of the input and the first spelling of each label. Duplicates are found by the
// lower-cased label, not by address: "Ann" with an email and "ann" without one become one entry,
// and so do two people who share a name.
std::vector<std::string> names(const std::vector<person>& persons) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& p : persons) {
    std::string l = p.label();
    // The empty test stands first so that blank labels are skipped before they reach the set. The
    // insert both tests and records: its second value is false when the label was there already.
    if (l.empty() || !seen.insert(lower(l)).second) continue;
    out.push_back(std::move(l));
  }
  return out;
}

// Trims each text and drops blank ones; duplicates and line breaks inside a text are kept.
std::vector<std::string> texts(const std::vector<textItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) {
    std::string t = trim(i.text);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

std::string bullets(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) {
    // Squeezing the item to one line keeps a line break inside it from ending the bullet early:
    // "a\n b" becomes "- a b".
    std::string t = one_line(i);
    if (!t.empty()) out += "- " + t + "\n";
  }
  return out;
}

// The zero time is the mark for "unknown" throughout these conversions. The offset is not
// compared, and the reference is a default-built Time, so the mark follows that default.
bool is_zero(const Time& t) { return t.unix_seconds == Time().unix_seconds && t.nanos == 0; }

// Tries the text as it stands, then as a local form without a zone. Text that neither attempt can
// parse gives the zero time instead of an exception, so one bad date does not cost the whole
// meeting.
Time parse_time(std::string_view text) {
  const std::string t = trim(text);
  try {
    return Time::parse(t);
  } catch (const errors::Error&) {
  }
  // Without a zone: "T" or one blank between date and time, read as UTC.
  static const RE2 local(R"(\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}:\d{2}(\.\d+)?)");
  // A date alone, such as "2024-05-01", does not match, since the time of day is required.
  if (RE2::FullMatch(t, local)) {
    std::string utc = t + "Z";
    // Index 10 is the character right after the ten of "YYYY-MM-DD", which the pattern has shown
    // to be a "T" or a blank. "2024-05-01 09:30:00" thus becomes "2024-05-01T09:30:00Z".
    utc[10] = 'T';
    // The pattern checks digits, not ranges, so a month of 13 gets this far and the parse can
    // still fail.
    try {
      return Time::parse(utc);
    } catch (const errors::Error&) {
    }
  }
  return Time();
}

// Reads "M:SS" or "H:MM:SS", with an optional fraction, and returns -1 for anything it cannot
// read. The value is built from left to right, each step multiplying by 60: "1:02:03" goes 1, 62,
// 3723 seconds.
Duration hms(std::string_view text) {
  const std::string t = trim(text);
  std::vector<std::string> parts;
  size_t i = 0;
  for (;;) {
    size_t j = t.find(':', i);
    // Empty parts are kept, so ":" gives two of them; they pass the count below and are refused by
    // the number pattern.
    parts.push_back(t.substr(i, j == std::string::npos ? j : j - i));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  if (parts.size() != 2 && parts.size() != 3) return Duration(-1);
  // Stricter than strtod, which would also accept "inf", "nan" and exponents such as "1e3".
  static const RE2 number(R"([+-]?(\d+\.?\d*|\.\d+))");
  double v = 0;
  for (const auto& p : parts) {
    if (!RE2::FullMatch(p, number)) return Duration(-1);
    v = v * 60 + std::strtod(p.c_str(), nullptr);
  }
  // A very long run of digits makes v huge or infinite; seconds then returns nothing and the
  // position is unknown.
  return seconds(v).value_or(Duration(-1));
}

std::optional<Duration> seconds(double s) {
  // This test must come first: NaN compares false with both bounds below and would reach the cast.
  if (!std::isfinite(s)) return std::nullopt;
  // Durations count nanoseconds in 64 bits, so the limit lies near 9.2e9 seconds, about 292 years.
  // Truncation goes towards zero.
  const double ns = std::trunc(s * 1e9);
  // 2^63 is exactly representable; anything at or past it does not fit.
  if (ns >= 9223372036854775808.0 || ns < -9223372036854775808.0) return std::nullopt;
  // The range check above is what makes this cast defined; converting a double that does not fit
  // an int64_t is undefined behaviour.
  return Duration(static_cast<int64_t>(ns));
}

Time from_unix_millis(double ms) {
  if (!std::isfinite(ms)) return Time();
  // Fractions of a millisecond are dropped before the range check.
  const double whole = std::trunc(ms);
  if (whole >= 9223372036854775808.0 || whole < -9223372036854775808.0) return Time();
  const auto m = static_cast<int64_t>(whole);
  Time t;
  // Integer division rounds towards zero, so a negative remainder needs one second less to keep
  // nanos non-negative. For -1500 the quotient is -1 and the remainder -500, which gives -2
  // seconds and 500000000 nanos, half a second after 23:59:58.
  t.unix_seconds = m / 1000 - (m % 1000 < 0 ? 1 : 0);
  t.nanos = static_cast<int32_t>((m - t.unix_seconds * 1000) * 1000000);
  t.offset_seconds = 0;
  return t;
}

namespace {

// a - b saturated to the duration range.
Duration sub(const Time& a, const Time& b) {
  // Computed in 128 bits because the product can exceed 64: from year 1 to year 9999 is roughly
  // 3e20 ns, while int64_t ends near 9.2e18. The clamps below then make the final cast exact.
  __int128 d = (static_cast<__int128>(a.unix_seconds) - b.unix_seconds) * 1000000000 + (a.nanos - b.nanos);
  if (d > INT64_MAX) return Duration(INT64_MAX);
  if (d < INT64_MIN) return Duration(INT64_MIN);
  return Duration(static_cast<int64_t>(d));
}

// Compares instants, not wall clocks, so the offset plays no part. It relies on nanos lying within
// one second.
bool before(const Time& a, const Time& b) {
  return a.unix_seconds < b.unix_seconds || (a.unix_seconds == b.unix_seconds && a.nanos < b.nanos);
}

}  // namespace

// The position of a moment in the meeting. An unknown start, an unknown moment or one before the
// start gives -1; a moment equal to the start gives 0, which is a real position.
Duration since(const Time& start, const Time& moment) {
  if (is_zero(start) || is_zero(moment) || before(moment, start)) return Duration(-1);
  return sub(moment, start);
}

Duration span_between(const Time& start, const Time& end) {
  // An unknown length is 0 here, not -1 as in since. Equal times also give 0.
  if (is_zero(start) || !before(start, end)) return Duration(0);
  return sub(end, start);
}

ReadResult read_read_ai(std::string_view body) {
  ReadAIPayload p;
  read_or_throw(body, p, "The request is not a Read.ai meeting.");
  ReadResult r;
  // A missing trigger is accepted; a different one returns with accepted false and the meeting
  // left blank.
  if (!p.trigger.empty() && p.trigger != "meeting_end") return r;
  r.accepted = true;
  meeting& m = r.m;
  m.id = p.session_id;
  m.title = p.title;
  // The start must be set before the duration and the transcript, as both are measured from it.
  m.start = parse_time(p.start_time);
  m.duration = span_between(m.start, parse_time(p.end_time));
  m.url = p.report_url;
  m.organizer = p.owner.label();
  m.attendees = names(p.participants);
  m.summary = p.summary;
  m.topics = texts(p.topics);
  m.questions = texts(p.key_questions);
  // The items are read as bare text, so there is no assignee to pass on and none is marked done.
  for (auto& t : texts(p.action_items)) m.action_items.push_back({t, "", false});
  for (const auto& c : p.chapter_summaries) m.chapters.push_back({c.title, c.description});
  for (const auto& b : p.transcript.speaker_blocks) {
    Duration at(-1);
    // Zero stands for no usable time, so the position stays -1.
    if (b.start_time.value != 0) {
      Time moment = from_unix_millis(b.start_time.value);
      // Turns the absolute time into an offset: 1714555810000 is 09:30:10Z, which is 10 s into a
      // meeting that began at 09:30:00Z.
      at = since(m.start, moment);
    }
    m.transcript.push_back({b.speaker.label(), b.words, at});
  }
  return r;
}

// Has no event filter: a body that parses as this payload is accepted.
ReadResult read_fathom(std::string_view body) {
  FathomPayload p;
  read_or_throw(body, p, "The request is not a Fathom meeting.");
  ReadResult r;
  r.accepted = true;
  meeting& m = r.m;
  m.id = p.recording_id.value;
  m.title = cmp_or({p.title, p.meeting_title});
  // The share link is preferred to the plain one.
  m.url = cmp_or({p.share_url, p.url});
  m.organizer = p.recorded_by.label();
  m.attendees = names(p.calendar_invitees);
  m.summary = p.default_summary.markdown_formatted;
  // What really happened comes before what was planned, and the creation time is the last resort.
  // The first non-empty text is chosen before it is parsed.
  m.start = parse_time(cmp_or({p.recording_start_time, p.scheduled_start_time, p.created_at}));
  m.duration = span_between(m.start, parse_time(p.recording_end_time));
  for (const auto& i : p.action_items) m.action_items.push_back({i.description, i.assignee.label(), i.completed});
  // A timestamp that hms cannot read gives -1, and the line is kept.
  for (const auto& l : p.transcript) m.transcript.push_back({l.speaker.display_name, l.text, hms(l.timestamp)});
  return r;
}

ReadResult read_tldv(std::string_view body) {
  TldvPayload p;
  read_or_throw(body, p, "The request is not a tl;dv meeting.");
  ReadResult r;
  // The event must be present and equal; unlike the Read.ai and Avoma readers, a missing one is
  // not accepted.
  if (p.event != "MeetingReady") return r;
  r.accepted = true;
  meeting& m = r.m;
  const TldvData& d = p.data;
  // This is the id inside data; an id beside the event on the outer level is not read.
  m.id = d.id;
  m.title = d.name;
  m.start = parse_time(d.happened_at);
  m.duration = seconds_or(d.duration.value, Duration(0));
  m.url = d.url;
  m.organizer = d.organizer.label();
  m.attendees = names(d.invitees);
  if (d.notes) {
    m.summary = d.notes->markdown_content;
    for (const auto& t : d.notes->topics) m.chapters.push_back({t.title, t.summary});
  }
  if (d.transcript) {
    for (const auto& l : d.transcript->data) {
      m.transcript.push_back({l.speaker, l.text, seconds_or(l.start_time.value, Duration(-1))});
    }
  }
  return r;
}

ReadResult read_circleback(std::string_view body) {
  CirclebackPayload p;
  read_or_throw(body, p, "The request is not a Circleback meeting.");
  ReadResult r;
  r.accepted = true;
  meeting& m = r.m;
  m.id = p.id.value;
  m.title = p.name;
  m.start = parse_time(p.created_at);
  m.duration = seconds_or(p.duration.value, Duration(0));
  m.attendees = names(p.attendees);
  m.summary = p.notes;
  // Escaping keeps the id within one path segment: "a b/c" becomes "a%20b%2Fc". Without an id the
  // link stays empty instead of pointing at the bare list address.
  if (!m.id.empty()) m.url = std::string(kCirclebackApp) + "/meetings/" + apiclient::path_escape(m.id);
  for (const auto& i : p.action_items) {
    std::string text = i.title;
    // The description is added when it says something new; a copy of the title would give "Call
    // Bo: Call Bo".
    if (!i.description.empty() && i.description != i.title) text = i.title + ": " + i.description;
    // Upper-casing makes the comparison blind to case, so "done" and "Completed" both count as
    // finished.
    const std::string status = upper(i.status);
    m.action_items.push_back({text, i.assignee.label(), status == "DONE" || status == "COMPLETED"});
  }
  // The key is case-sensitive, and the other groups are not carried over.
  if (auto it = p.insights.find("Questions"); it != p.insights.end()) {
    for (const auto& q : it->second) {
      if (!q.insight.empty()) m.questions.push_back(q.insight);
    }
  }
  for (const auto& l : p.transcript) {
    m.transcript.push_back({l.speaker, l.text, seconds_or(l.timestamp.value, Duration(-1))});
  }
  return r;
}

ReadResult read_otter(std::string_view body) {
  OtterPayload p;
  read_or_throw(body, p, "The request is not an Otter conversation.");
  ReadResult r;
  r.accepted = true;
  meeting& m = r.m;
  const OtterData& d = p.data;
  m.id = d.id;
  m.title = d.title;
  m.url = d.url;
  m.start = parse_time(d.created_at);
  m.organizer = d.owner.label();
  m.attendees = names(d.calendar_guests);
  m.summary = d.abstract_summary;
  for (const auto& i : d.relationships.action_items) {
    m.action_items.push_back({i.text, i.assignee.label(), i.status.completed});
  }
  // Outline sections come first, then the insights, and readers of the chapters see them in that
  // order.
  for (const auto& s : d.relationships.outline) m.chapters.push_back({s.section, bullets(s.text)});
  for (const auto& s : d.relationships.insights) m.chapters.push_back({s.topic, bullets(s.text)});
  m.transcript = otter_transcript(d.relationships.transcript.content);
  return r;
}

ReadResult read_avoma(std::string_view body) {
  AvomaPayload p;
  read_or_throw(body, p, "The request is not an Avoma meeting.");
  ReadResult r;
  // As with Read.ai, a missing event type passes and a different one is not accepted.
  if (!p.event_type.empty() && p.event_type != "AINOTE") return r;
  r.accepted = true;
  meeting& m = r.m;
  m.id = p.uuid;
  m.title = p.subject;
  m.start = parse_time(p.start_at);
  m.duration = seconds_or(p.duration.value, Duration(0));
  m.url = p.meeting_url;
  // The organizer comes as two plain fields, not as a person, so the fallback from name to address
  // is done here.
  m.organizer = cmp_or({p.organizer_name, p.organizer_email});
  m.attendees = names(p.attendees);
  m.summary = p.ai_notes_txt;
  // No completion state is read for these items, so they start as open.
  for (const auto& i : p.action_items) m.action_items.push_back({i.action_item, i.name, false});
  return r;
}

// The first six kinds need nothing but the body. The last three also get the service, the context
// and the hook, because they fetch the meeting from the vendor.
ReadResult read_meeting(const Service& s, const cancel::Context& ctx, std::string_view body, const hook& h) {
  const std::string& kind = h.row.kind;
  if (kind == "read_ai") return read_read_ai(body);
  if (kind == "fathom") return read_fathom(body);
  if (kind == "tldv") return read_tldv(body);
  if (kind == "circleback") return read_circleback(body);
  if (kind == "otter") return read_otter(body);
  if (kind == "avoma") return read_avoma(body);
  if (kind == "fireflies") return fetch_fireflies(s, ctx, body, h);
  if (kind == "granola") return fetch_granola(s, ctx, body, h);
  if (kind == "meetgeek") return fetch_meet_geek(s, ctx, body, h);
  // A default result has accepted false, so an unknown kind is handled like an event that is not
  // saved.
  return {};
}

}  // namespace korvel::webhooks
