#pragma once
// Meetings from AI note-takers: the vendor-neutral record, the readers of pushed payloads, and the
// fetchers for vendors that send only an id.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/platform/errs/errs.hpp"
#include "internal/webhooks/json.hpp"
#include "internal/webhooks/webhooks.hpp"

namespace korvel::webhooks {

struct actionItem {
  std::string text;
  std::string assignee;
  bool done = false;
};
struct chapter {
  std::string title;
  std::string text;
};
struct utterance {
  std::string speaker;
  std::string text;
  Duration at{-1};  // from the start of the meeting; -1 when unknown
};

struct meeting {
  std::string id;
  std::string title;
  Time start;  // the zero time when unknown
  webhooks::Duration duration{0};
  std::string url;
  std::string organizer;
  std::vector<std::string> attendees;
  std::string summary;
  std::vector<actionItem> action_items;
  std::vector<std::string> topics;
  std::vector<std::string> questions;
  std::vector<chapter> chapters;
  std::vector<utterance> transcript;

  // No title, no summary, no transcript and no action items.
  bool empty() const;
};

// What a reader or fetcher gives: accepted is false for events the kind does not save. Failures
// are thrown as cplatform::errs::Error (a payload that is not the vendor's, a vendor that cannot be
// reached or refuses the key).
struct ReadResult {
  meeting m;
  bool accepted = false;
};

// --- shared payload pieces and conversions ---

struct person {
  std::string name, display_name, email;
  template <class V> void visit(V& v) { v("name", name); v("displayName", display_name); v("email", email); }
  std::string label() const;
};
struct textItem {
  std::string text;
  template <class V> void visit(V& v) { v("text", text); }
};

std::vector<std::string> names(const std::vector<person>& persons);
std::vector<std::string> texts(const std::vector<textItem>& items);
std::string bullets(const std::vector<std::string>& items);
Time parse_time(std::string_view text);
Duration hms(std::string_view text);
Duration since(const Time& start, const Time& moment);
bool is_zero(const Time& t);
// end - start when the start is known and the end lies after it, else zero.
Duration span_between(const Time& start, const Time& end);
// Seconds (fraction dropped at the nanosecond) as a duration; none when not finite or out of range.
std::optional<Duration> seconds(double s);
// Milliseconds since the Unix epoch; the zero time when out of range.
Time from_unix_millis(double ms);

// --- readers of pushed payloads ---

ReadResult read_read_ai(std::string_view body);
ReadResult read_fathom(std::string_view body);
ReadResult read_tldv(std::string_view body);
ReadResult read_circleback(std::string_view body);
ReadResult read_otter(std::string_view body);
ReadResult read_avoma(std::string_view body);

// Picks the reader or fetcher by the hook's kind; any other kind gives nothing accepted.
ReadResult read_meeting(const Service& s, const cancel::Context& ctx, std::string_view body, const hook& h);

// --- fetchers ---

// One vendor call: JSON in and out, failures as user-facing errors naming the vendor. The status
// is 0 when no answer arrived.
struct GetResult {
  int status = 0;
  std::optional<cplatform::errs::Error> err;
};
// destination reads the answer of a successful call and says whether it had the expected shape.
// An address that is not a URL throws errors::Error, as the request cannot be built.
GetResult get_json(const Service& s, const cancel::Context& ctx, std::string_view kind, const std::string& method,
                  const std::string& address, const std::string& authorization,
                  const std::optional<nlohmann::json>& request,
                  const std::function<bool(const JsonValue&)>& destination);

ReadResult fetch_fireflies(const Service& s, const cancel::Context& ctx, std::string_view body, const hook& h);
ReadResult fetch_granola(const Service& s, const cancel::Context& ctx, std::string_view body, const hook& h);
ReadResult fetch_meet_geek(const Service& s, const cancel::Context& ctx, std::string_view body, const hook& h);
std::vector<actionItem> split_action_items(std::string_view text);

// The vendors' answers turned into meetings (the part of each fetch that reads what came back);
// false when the answer does not have the vendor's shape.
bool fireflies_meeting(const JsonValue& answer, meeting& m, bool& has_transcript);
bool granola_meeting(const JsonValue& answer, const std::string& note_id, meeting& m);

}  // namespace korvel::webhooks
