#pragma once
// Text, form and signature helpers shared by the adapters, with the Go semantics the platforms'
// payloads were written against.
#include <re2/re2.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::webhooks {

// Unicode simple case mapping per character; invalid bytes become U+FFFD.
std::string lower(std::string_view s);
std::string upper(std::string_view s);
// The text split on runs of Unicode white space.
std::vector<std::string> fields(std::string_view s);
// Cuts leading and trailing Unicode white space.
std::string trim(std::string_view s);
// Cuts every leading and trailing byte that is one of cutset.
std::string trim_chars(std::string_view s, std::string_view cutset);
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

// A base-10 64-bit integer with an optional sign, nothing else; none on overflow.
std::optional<int64_t> parse_int64(std::string_view s);
// Hexadecimal of either case, an even number of digits; none otherwise.
std::optional<std::string> hex_decode(std::string_view s);
std::string hex_encode(std::string_view bytes);

// A URL-encoded form ("a=1&b=2"): the values of each name in order. ok is false when any pair was
// malformed (a bad escape or a ";"); the well-formed pairs are still there.
struct Form {
  std::map<std::string, std::vector<std::string>> values;
  bool ok = true;
  // The first value of a name, or empty.
  std::string get(const std::string& name) const;
};
Form parse_form(std::string_view text);
// The query part of a request target or address (after "?", before "#").
std::string_view query_of(std::string_view target);

// HMAC-SHA256 of data under key: 32 bytes.
std::string hmac_sha256(std::string_view key, std::string_view data);
// Plain Ed25519 verification; false for a key that is not 32 bytes or a signature that is not 64.
bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature);

// The patterns the component compiles once at start.
struct Patterns {
  RE2 link_code{"^[A-Za-z0-9]{5}-?[A-Za-z0-9]{5}$"};
  RE2 teams_mention{"(?s)<at>.*?</at>"};
  RE2 any_tag{"<[^>]+>"};
  RE2 zulip_mention{R"(@\*\*[^*]+\*\*)"};
  RE2 otter_header{R"(^(.*?)\s+(\d{1,2}:\d{2}(?::\d{2})?)$)"};
  // Shapes of hook settings: a 64-digit hex key, a 20-64 digit hex id, a numeric id, a bot token and
  // a chat id (number or @channel).
  RE2 hex64{"^[0-9a-fA-F]{64}$"};
  RE2 hex20to64{"^[0-9a-fA-F]{20,64}$"};
  RE2 digits5to25{"^[0-9]{5,25}$"};
  RE2 bot_token{"^[0-9]{5,15}:[A-Za-z0-9_-]{30,60}$"};
  RE2 chat_id{"^(-?[0-9]{1,20}|@[A-Za-z][A-Za-z0-9_]{4,31})$"};
  // "type: name" and "price: {min: 1.5, max: 9, currency: EUR}" lines of a text.
  RE2 type_line{R"re((?m)^type:[ \t]*"?([a-z0-9_]+)"?[ \t]*$)re"};
  RE2 price_line{
      R"re((?m)^price:[ \t]*\{min:[ \t]*"?([0-9.]+)"?,[ \t]*max:[ \t]*"?([0-9.]+)"?,[ \t]*currency:[ \t]*"?([A-Z]{3})"?\})re"};
};
const Patterns& patterns();

// Slack's escaper ("&", "<", ">"), the Markdown escaper (a backslash before \ * _ ` [ ] < > ~ | #)
// and HTML escaping of the five special characters.
std::string slack_escape(std::string_view s);
std::string markdown_escape(std::string_view s);
std::string html_escape(std::string_view s);

}  // namespace korvel::webhooks
