// The note-takers that send only an id: the meeting is fetched from the vendor's API with the key
// the user stored on the hook.
#include <curl/curl.h>

#include <set>

#include "internal/apiclient/client.hpp"
#include "internal/text/quote.hpp"
#include "internal/webhooks/meeting.hpp"
#include "internal/webhooks/text.hpp"

namespace korvel::webhooks {
namespace {

namespace errs = cplatform::errs;

// Asked in this order when no address is configured, so a meeting known only to the last region
// costs three lookups.
constexpr const char* kMeetGeekRegions[] = {"https://api.meetgeek.ai", "https://api-eu.meetgeek.ai",
                                            "https://api-us.meetgeek.ai"};
// Base of the link a person opens. It is joined with the webhook's id and does not depend on which
// API region answered.
constexpr const char* kMeetGeekApp = "https://app.meetgeek.ai";
// Upper bound on transcript requests for one meeting. At limit=500 that is at most 40 * 500 =
// 20000 sentences if the vendor keeps to the limit; later pages are left out without an error.
constexpr int kMeetGeekPages = 40;

// The selected names must agree with the keys in the FF structs' visit functions, or the members
// stay at their defaults. The id travels as a GraphQL variable, so quotes or braces in it cannot
// change the query.
constexpr const char* kFirefliesQuery =
    "query Transcript($id: String!) { transcript(id: $id) {\n"
    "  id title date duration transcript_url organizer_email participants\n"
    "  meeting_attendees { displayName email name }\n"
    "  sentences { speaker_name text start_time }\n"
    "  summary { overview shorthand_bullet action_items keywords }\n"
    "} }";

// Returned, not thrown, so that get_json can store it in a result while the fetchers throw it. The
// text gives no cause: a refused connection and a malformed answer read the same.
errs::Error unavailable(std::string_view kind) {
  return errs::Error(errs::Kind::Unavailable, "",
                     "Could not get the meeting from " + name(kind) + ". It will try again.");
}

// An id that goes into a vendor address as one path segment. Escaping keeps "/" inside the
// segment, but "." and ".." would still move the request to another resource of the vendor.
bool usable_id(std::string_view id) {
  // An empty id would leave the bare "/v1/notes/" or "/v1/meetings/" path. Other odd characters
  // may pass, because the callers escape them: "a b?c" becomes "a%20b%3Fc".
  return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos;
}

// Turns a stored failure into an exception. Callers that react to a status, such as 413 or 404,
// must look at the result before they pass it here.
void throw_if(const GetResult& r) {
  if (r.err) throw *r.err;
}

// --- Fireflies ---
struct FirefliesWebhook {
  std::string event, event_type, meeting_id, meeting_id_camel;
  template <class V> void visit(V& v) {
    v("event", event); v("eventType", event_type); v("meeting_id", meeting_id); v("meetingId", meeting_id_camel);
  }
};
struct FFSentence {
  std::string speaker_name, text;
  double start_time = 0;
  template <class V> void visit(V& v) { v("speaker_name", speaker_name); v("text", text); v("start_time", start_time); }
};
struct FFSummary {
  std::string overview, shorthand_bullet, action_items;
  std::vector<std::string> keywords;
  template <class V> void visit(V& v) {
    v("overview", overview); v("shorthand_bullet", shorthand_bullet); v("action_items", action_items);
    v("keywords", keywords);
  }
};
struct FFTranscript {
  std::string id, title;
  // The units differ: date is in Unix milliseconds and duration in minutes, possibly fractional.
  double date = 0, duration = 0;
  std::string transcript_url, organizer_email;
  std::vector<std::string> participants;
  std::vector<person> meeting_attendees;
  std::vector<FFSentence> sentences;
  // When empty, fireflies_meeting leaves the summary, the action items and the topics unset.
  std::optional<FFSummary> summary;
  template <class V> void visit(V& v) {
    v("id", id); v("title", title); v("date", date); v("duration", duration); v("transcript_url", transcript_url);
    v("organizer_email", organizer_email); v("participants", participants); v("meeting_attendees", meeting_attendees);
    v("sentences", sentences); v("summary", summary);
  }
};
struct FFData {
  // GraphQL can answer 200 with a null transcript, so absence has to be told apart from an answer
  // that does not fit.
  std::optional<FFTranscript> transcript;
  template <class V> void visit(V& v) { v("transcript", transcript); }
};
struct FFError {
  std::string message;
  template <class V> void visit(V& v) { v("message", message); }
};
struct FFAnswer {
  FFData data;
  std::vector<FFError> errors;
  template <class V> void visit(V& v) { v("data", data); v("errors", errors); }
};

// --- Granola ---
struct GranolaWebhook {
  std::string event_type, note_id;
  template <class V> void visit(V& v) { v("event_type", event_type); v("note_id", note_id); }
};
struct GranolaEvent {
  std::string event_title, scheduled_start_time, scheduled_end_time;
  template <class V> void visit(V& v) {
    v("event_title", event_title); v("scheduled_start_time", scheduled_start_time);
    v("scheduled_end_time", scheduled_end_time);
  }
};
struct GranolaSpeaker {
  std::string source, attribution, diarization_label;
  template <class V> void visit(V& v) { v("source", source); v("attribution", attribution); v("diarization_label", diarization_label); }
};
struct GranolaLine {
  GranolaSpeaker speaker;
  std::string text, start_time;
  template <class V> void visit(V& v) { v("speaker", speaker); v("text", text); v("start_time", start_time); }
};
struct GranolaNote {
  std::string id, title;
  person owner;
  std::string created_at, web_url;
  std::vector<person> attendees;
  std::string summary_markdown, summary_text;
  std::optional<GranolaEvent> calendar_event;
  std::vector<GranolaLine> transcript;
  template <class V> void visit(V& v) {
    v("id", id); v("title", title); v("owner", owner); v("created_at", created_at); v("web_url", web_url);
    v("attendees", attendees); v("summary_markdown", summary_markdown); v("summary_text", summary_text);
    v("calendar_event", calendar_event); v("transcript", transcript);
  }
};

// --- MeetGeek ---
struct MeetGeekWebhook {
  std::string meeting_id;
  template <class V> void visit(V& v) { v("meeting_id", meeting_id); }
};
struct MeetGeekMeeting {
  std::string meeting_id, title, timestamp_start_utc, timestamp_end_utc, host_email;
  std::vector<std::string> participant_emails;
  template <class V> void visit(V& v) {
    v("meeting_id", meeting_id); v("title", title); v("timestamp_start_utc", timestamp_start_utc);
    v("timestamp_end_utc", timestamp_end_utc); v("host_email", host_email); v("participant_emails", participant_emails);
  }
};
struct MeetGeekSummary {
  std::string summary;
  template <class V> void visit(V& v) { v("summary", summary); }
};
struct MeetGeekHighlight {
  std::string highlight_text, label;
  // The JSON key is camel case, unlike the member. Reading it under the member's name would leave
  // each text blank, and fetch_meet_geek would then drop every task.
  template <class V> void visit(V& v) { v("highlightText", highlight_text); v("label", label); }
};
struct MeetGeekHighlights {
  std::vector<MeetGeekHighlight> highlights;
  template <class V> void visit(V& v) { v("highlights", highlights); }
};
struct MeetGeekSentence {
  // An absolute time, not an offset; fetch_meet_geek subtracts the meeting's start from it.
  std::string speaker, timestamp, transcript;
  template <class V> void visit(V& v) { v("speaker", speaker); v("timestamp", timestamp); v("transcript", transcript); }
};
struct MeetGeekPagination {
  std::string next_cursor;
  template <class V> void visit(V& v) { v("next_cursor", next_cursor); }
};
struct MeetGeekPage {
  std::vector<MeetGeekSentence> sentences;
  MeetGeekPagination pagination;
  template <class V> void visit(V& v) { v("sentences", sentences); v("pagination", pagination); }
};

template <class T>
std::function<bool(const JsonValue&)> into(T& out) {
  return [&out](const JsonValue& v) { return read_value(v, out); };
}

}  // namespace

// Failures leave by two routes. An address that does not parse is thrown as a plain errors::Error,
// while transport, status and content failures come back in GetResult::err. The status is kept
// beside the error, which lets fetch_granola retry on 413 and fetch_meet_geek try another region.
GetResult get_json(const Service& s, const cancel::Context& ctx, std::string_view kind, const std::string& method,
                  const std::string& address, const std::string& authorization,
                  const std::optional<nlohmann::json>& request,
                  const std::function<bool(const JsonValue&)>& destination) {
  {
    // Parsing the address before sending keeps a configuration fault out of the catch below, which
    // would report it as a vendor outage that a retry can cure. The handle serves only this check
    // and is freed when the block ends.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    CURLUcode rc = u ? curl_url_set(u.get(), CURLUPART_URL, address.c_str(), 0) : CURLUE_OUT_OF_MEMORY;
    if (rc != CURLUE_OK) throw errors::Error("parse " + text::quote(address) + ": " + curl_url_strerror(rc));
  }
  Request req;
  req.method = method;
  req.url = address;
  req.ctx = ctx;
  req.set_header("Accept", "application/json");
  // The GET callers pass nullopt, so their requests carry neither a body nor a content type.
  if (request) {
    req.body = encode_json(*request);
    req.set_header("Content-Type", "application/json");
  }
  req.set_header("Authorization", authorization);

  GetResult r;
  apiclient::Response resp;
  try {
    resp = s.client->send(req);
  } catch (const errors::Error&) {
    // Refused connections, timeouts, oversize answers and cancelled contexts all arrive here. No
    // response exists, so r.status keeps its initial value.
    r.err.emplace(unavailable(kind));
    return r;
  }
  r.status = resp.status;
  // A refused key gets its own kind and text, because the user has to act and repeating the call
  // with the same key would not help.
  if (resp.status == 401 || resp.status == 403) {
    r.err.emplace(errs::Kind::InvalidRequest, "",
                  name(kind) + " refused the API key. Paste a new one in Korvel: Settings \u2192 Integrations.");
  } else if (resp.status < 300) {
    auto v = jsonread::parse(resp.body);
    // The null check must come first, since the next operand dereferences v. A 200 answer that is
    // not JSON, or that the destination rejects, counts as unavailable.
    if (!v || !destination(*v)) r.err.emplace(unavailable(kind));
  } else {
    r.err.emplace(errs::Kind::Unavailable, "",
                  "Could not get the meeting from " + name(kind) + " (" + apiclient::status_text(resp.status) +
                      "). It will try again.");
  }
  return r;
}

// Walks the lines and keeps the latest "**Name**" heading as the assignee of the items after it.
// "**Ann**\n- Send deck\n* Book room" gives two items for Ann; items before any heading have an
// empty assignee.
std::vector<actionItem> split_action_items(std::string_view text) {
  std::vector<actionItem> out;
  std::string assignee;
  size_t i = 0;
  for (;;) {
    size_t j = text.find('\n', i);
    // On the last line j is npos, which as a length means the rest of the text. After a trailing
    // newline i equals text.size(), for which substr still returns an empty view.
    const std::string line = trim(text.substr(i, j == std::string_view::npos ? j : j - i));
    if (!line.empty()) {
      // The length test keeps "****" from being taken as a heading with no name, which would clear
      // the current assignee. That line goes to the bullet loop instead, loses all four stars and
      // is skipped.
      if (line.size() > 4 && line.starts_with("**") && line.ends_with("**")) {
        assignee = trim(trim_chars(line, "*"));
      } else {
        // Never exceeds line.size(), so compare cannot throw; close to the end it sees fewer than
        // three bytes and finds no match. Several bullets in a row are all skipped.
        size_t k = 0;
        // Bullets: "-", "*" and "•" (three bytes in UTF-8).
        for (;;) {
          if (k < line.size() && (line[k] == '-' || line[k] == '*')) {
            ++k;
          } else if (line.compare(k, 3, "\xE2\x80\xA2") == 0) {
            k += 3;
          } else {
            break;
          }
        }
        std::string item = trim(std::string_view(line).substr(k));
        if (!item.empty()) out.push_back({item, assignee, false});
      }
    }
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return out;
}

// Returns false only when the JSON does not fit, and has_transcript is then not written. A null
// transcript returns true with the flag false and m untouched, so callers must check the result
// before the flag.
bool fireflies_meeting(const JsonValue& answer, meeting& m, bool& has_transcript) {
  FFAnswer a;
  if (!read_value(answer, a)) return false;
  has_transcript = a.data.transcript.has_value();
  if (!has_transcript) return true;
  const FFTranscript& t = *a.data.transcript;
  m.id = t.id;
  m.title = t.title;
  // Minutes to seconds: 45.5 becomes 2730. A value that seconds() cannot give counts as no
  // duration.
  m.duration = seconds(t.duration * 60).value_or(Duration(0));
  m.url = t.transcript_url;
  m.organizer = t.organizer_email;
  m.attendees = names(t.meeting_attendees);
  // The participants are only a fallback for when the attendees yield no names. Blank entries are
  // dropped and duplicates kept.
  if (m.attendees.empty()) {
    for (const auto& p : t.participants) {
      if (!p.empty()) m.attendees.push_back(p);
    }
  }
  // Without this test a missing date, read as 0, would put the meeting in 1970.
  if (t.date > 0) m.start = from_unix_millis(t.date);
  if (t.summary) {
    // The trim removes the blank line again when either half is empty.
    m.summary = trim(t.summary->overview + "\n\n" + t.summary->shorthand_bullet);
    m.action_items = split_action_items(t.summary->action_items);
    m.topics = t.summary->keywords;
  }
  for (const auto& sn : t.sentences) {
    // Duration(-1) marks a line whose time is unusable, so that it is not mistaken for one at the
    // very start.
    m.transcript.push_back({sn.speaker_name, sn.text, seconds(sn.start_time).value_or(Duration(-1))});
  }
  return true;
}

// An empty result means the hook is not one to fetch; an exception means the vendor or the key
// failed. The id and the event are checked first, so an unwanted hook costs no request.
ReadResult fetch_fireflies(const Service& s, const cancel::Context& ctx, std::string_view body, const hook& h) {
  FirefliesWebhook w;
  if (!read_json(body, w)) return {};
  const std::string id = cmp_or({w.meeting_id, w.meeting_id_camel});
  const std::string event = lower(cmp_or({w.event, w.event_type}));
  // The event is lowercased before the lookup, so the entries must be in lower case.
  static const std::set<std::string> kFetched = {"meeting.transcribed", "meeting.summarized", "transcription completed"};
  if (id.empty() || !kFetched.count(event)) return {};

  JsonValue answer;
  const nlohmann::json request = {{"query", kFirefliesQuery}, {"variables", {{"id", id}}}};
  throw_if(get_json(s, ctx, "fireflies", "POST", s.opts.fireflies_api, "Bearer " + h.in.token, request,
                   [&](const JsonValue& v) {
                     // v refers to a value that lives inside get_json, so it is kept here for
                     // reading after the call returns.
                     answer = v;
                     return v.is_object();
                   }));
  ReadResult r;
  bool has_transcript = false;
  // The order matters: has_transcript means something only after fireflies_meeting has returned
  // true.
  if (!fireflies_meeting(answer, r.m, has_transcript) || !has_transcript) throw unavailable("fireflies");
  r.accepted = true;
  return r;
}

bool granola_meeting(const JsonValue& answer, const std::string& note_id, meeting& m) {
  GranolaNote n;
  if (!read_value(answer, n)) return false;
  const std::string owner = n.owner.label();
  m.id = cmp_or({n.id, note_id});
  m.title = n.title;
  m.url = n.web_url;
  m.organizer = owner;
  m.attendees = names(n.attendees);
  m.summary = cmp_or({n.summary_markdown, n.summary_text});
  // Provisional start: the calendar's scheduled start replaces it below if it can be read. Only in
  // that case is a duration set as well.
  m.start = parse_time(n.created_at);
  if (n.calendar_event) {
    m.title = cmp_or({n.title, n.calendar_event->event_title});
    Time start = parse_time(n.calendar_event->scheduled_start_time);
    if (!is_zero(start)) {
      m.start = start;
      m.duration = span_between(start, parse_time(n.calendar_event->scheduled_end_time));
    }
  }
  // The first line with a readable time becomes zero for the transcript, not the meeting's start.
  // With a first line at 09:06:00, one at 09:06:05 is at 5 seconds.
  Time base;
  for (const auto& l : n.transcript) {
    base = parse_time(l.start_time);
    if (!is_zero(base)) break;
  }
  for (const auto& l : n.transcript) {
    std::string speaker = l.speaker.diarization_label;
    if (speaker.empty()) {
      // An explicit diarization label has already won. Otherwise either sign of the owner, the
      // "me" attribution or the microphone, selects the owner's label, or "Me" if that is blank;
      // anyone else is "Them".
      speaker = l.speaker.attribution == "me" || l.speaker.source == "microphone" ? cmp_or({owner, "Me"}) : "Them";
    }
    m.transcript.push_back({speaker, l.text, since(base, parse_time(l.start_time))});
  }
  return true;
}

ReadResult fetch_granola(const Service& s, const cancel::Context& ctx, std::string_view body, const hook& h) {
  GranolaWebhook w;
  if (!read_json(body, w) || !usable_id(w.note_id)) return {};
  if (w.event_type != "note.generated" && w.event_type != "note.edited") return {};
  // Trailing slashes are removed because the path added below begins with one.
  std::string base = s.opts.granola_api;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string address = base + "/v1/notes/" + apiclient::path_escape(w.note_id);
  const std::string authorization = "Bearer " + h.in.token;
  JsonValue answer;
  // Used for both requests below, so the answer of the second replaces whatever the first left.
  auto keep = [&](const JsonValue& v) {
    answer = v;
    return v.is_object();
  };
  const GetResult full =
      get_json(s, ctx, "granola", "GET", address + "?include=transcript", authorization, std::nullopt, keep);
  // A note whose transcript makes the answer too large is fetched again without it.
  if (full.err && full.status == 413) {
    // If this request fails too, its error is the one thrown and the 413 is forgotten.
    throw_if(get_json(s, ctx, "granola", "GET", address, authorization, std::nullopt, keep));
  } else {
    throw_if(full);
  }
  ReadResult r;
  if (!granola_meeting(answer, w.note_id, r.m)) throw unavailable("granola");
  r.accepted = true;
  return r;
}

// Finds the region that knows the meeting, then asks the same address for summary, highlights and
// transcript pages. Only the highlights may fail; an error in any other step discards all that was
// gathered. The hook's event is not looked at, so a usable meeting_id is enough to fetch.
ReadResult fetch_meet_geek(const Service& s, const cancel::Context& ctx, std::string_view body, const hook& h) {
  MeetGeekWebhook w;
  if (!read_json(body, w) || !usable_id(w.meeting_id)) return {};
  const std::string authorization = "Bearer " + h.in.token;
  std::vector<std::string> bases;
  if (!s.opts.meet_geek_api.empty()) {
    bases.push_back(s.opts.meet_geek_api);
  } else {
    bases.assign(std::begin(kMeetGeekRegions), std::end(kMeetGeekRegions));
  }
  const std::string path = "/v1/meetings/" + apiclient::path_escape(w.meeting_id);
  MeetGeekMeeting mg;
  std::string address;
  // bases holds at least one address, so got is filled by the time it is dereferenced after the
  // loop.
  std::optional<GetResult> got;
  for (const auto& b : bases) {
    got.emplace(get_json(s, ctx, "meetgeek", "GET", b + path, authorization, std::nullopt, into(mg)));
    if (!got->err) {
      address = b + path;
      break;
    }
    // Only a region that does not know the meeting (or this key) sends us on to the next one.
    if (got->status != 401 && got->status != 403 && got->status != 404) break;
  }
  // After a full round the last region's error is the one reported: 401, 401, 404 reads as Not
  // Found, not as a refused key.
  throw_if(*got);

  ReadResult r;
  meeting& m = r.m;
  m.id = w.meeting_id;
  m.title = mg.title;
  m.start = parse_time(mg.timestamp_start_utc);
  m.organizer = mg.host_email;
  m.url = std::string(kMeetGeekApp) + "/meeting/" + apiclient::path_escape(w.meeting_id);
  // Needs m.start, so it must follow the parsing above.
  m.duration = span_between(m.start, parse_time(mg.timestamp_end_utc));
  for (const auto& e : mg.participant_emails) {
    if (!e.empty()) m.attendees.push_back(e);
  }

  MeetGeekSummary summary;
  throw_if(get_json(s, ctx, "meetgeek", "GET", address + "/summary", authorization, std::nullopt, into(summary)));
  m.summary = summary.summary;

  MeetGeekHighlights highlights;
  // Best effort: on an error the meeting simply has no action items.
  if (!get_json(s, ctx, "meetgeek", "GET", address + "/highlights", authorization, std::nullopt, into(highlights)).err) {
    for (const auto& hl : highlights.highlights) {
      if (text::equal_fold(hl.label, "task") && !trim(hl.highlight_text).empty()) {
        m.action_items.push_back({hl.highlight_text, "", false});
      }
    }
  }

  std::string cursor;
  std::set<std::string> seen;
  for (int page = 0; page < kMeetGeekPages; ++page) {
    std::string url = address + "/transcript?limit=500";
    // The first page has no cursor. Escaping matters because a raw "+" in a query may be read as a
    // space: "c/1+" goes out as "c%2F1%2B".
    if (page > 0) url += "&cursor=" + apiclient::query_escape(cursor);
    MeetGeekPage p;
    throw_if(get_json(s, ctx, "meetgeek", "GET", url, authorization, std::nullopt, into(p)));
    // Offsets count from the meeting's start, so a line at 12:00:10 in a meeting begun at 12:00:00
    // is at 10 seconds.
    for (const auto& sn : p.sentences) m.transcript.push_back({sn.speaker, sn.transcript, since(m.start, parse_time(sn.timestamp))});
    cursor = p.pagination.next_cursor;
    // A cursor seen before would only fetch the same pages again.
    if (cursor.empty() || !seen.insert(cursor).second) break;
  }
  r.accepted = true;
  return r;
}

}  // namespace korvel::webhooks
