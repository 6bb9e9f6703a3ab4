#pragma once
// The adapters' parse and reply operations, the chat grammar, and the reply renderers.
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "internal/webhooks/webhooks.hpp"

namespace korvel::webhooks {

// The first value of a request header, or empty.
inline std::string header(const Request& r, const std::string& name) { return r.header(name).value_or(""); }

// --- chat grammar ---
// One chat message as a command; never fails.
Command parse_chat(std::string_view text);
// Before and after the first line break, else the first " | ", else the whole text and "";
// both trimmed.
std::pair<std::string, std::string> split_first(std::string_view text);
// The one line a user sees for an error: the detail of a structured error's first field error,
// else its full text; for anything unstructured or internal, a fixed apology with no details.
std::string user_error(const std::exception& e);
std::string user_error(const std::exception_ptr& e);

// --- chat platforms ---
Parsed parse_slack(const Service&, const hook&, const Request&, std::string_view body);
Parsed parse_discord(const Service&, const hook&, const Request&, std::string_view body);
Parsed parse_telegram(const Service&, const hook&, const Request&, std::string_view body);
Parsed parse_teams(const Service&, const hook&, const Request&, std::string_view body);
Parsed parse_zulip(const Service&, const hook&, const Request&, std::string_view body);
// Mattermost and Rocket.Chat: a token and text in a JSON object or a form.
Parsed parse_token_chat(const Service&, const hook&, const Request&, std::string_view body);

void reply_slack(const Service&, const hook&, ResponseWriter&, const Command&, const Reply&);
void reply_discord(const Service&, const hook&, ResponseWriter&, const Command&, const Reply&);
void reply_telegram(const Service&, const hook&, ResponseWriter&, const Command&, const Reply&);
void reply_teams(const Service&, const hook&, ResponseWriter&, const Command&, const Reply&);
void reply_mattermost(const Service&, const hook&, ResponseWriter&, const Command&, const Reply&);
void reply_rocket_chat(const Service&, const hook&, ResponseWriter&, const Command&, const Reply&);
void reply_zulip(const Service&, const hook&, ResponseWriter&, const Command&, const Reply&);

// Renderers of a message in each platform's markup.
std::string slack_text(const message& m);
std::string markdown(const message& m);
std::string telegram_html(const message& m);

// Cleans a Teams message: mentions out, "<br>" as line breaks, tags out, four entities decoded.
std::string teams_text(std::string_view html);

// --- automation ---
// The key a caller presents: "Authorization: Bearer <key>", else "X-Korvel-Key", else the "key"
// parameter of the address.
std::string automation_key(const Request& r);
Parsed parse_automation(const Service&, const hook&, const Request&, std::string_view body);
void reply_automation(const Service&, const hook&, ResponseWriter&, const Command&, const Reply&);

// --- note-takers ---
Parsed parse_notetaker(const Service&, const hook&, const Request&, std::string_view body);
void reply_notetaker(const Service&, const hook&, ResponseWriter&, const Command&, const Reply&);
// Throws Unverified when the request does not carry the hook's signature or key.
void verify_notetaker(const Service&, const Request&, std::string_view body, const hook&);
// The Standard Webhooks scheme: "whsec_" secret, id and timestamp headers, "v1," signatures.
void verify_standard(const Service&, std::string_view secret, const Request&, std::string_view body);
// A hexadecimal HMAC-SHA256 of the body, optionally after "sha256="; true when it matches.
bool verify_hex_body(std::string_view key, std::string_view header, std::string_view body);
// The key bytes of a "whsec_" secret; throws errors::Error("no whsec_ prefix") otherwise.
std::string whsec_key(std::string_view secret);

// True when the timestamp (Unix seconds, as sent) lies within five minutes of now.
bool within_window(const Service& s, std::string_view timestamp);

}  // namespace korvel::webhooks
