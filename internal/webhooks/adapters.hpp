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
Command ParseChat(std::string_view text);
// Before and after the first line break, else the first " | ", else the whole text and "";
// both trimmed.
std::pair<std::string, std::string> splitFirst(std::string_view text);
// The one line a user sees for an error: the detail of a structured error's first field error,
// else its full text; for anything unstructured or internal, a fixed apology with no details.
std::string userError(const std::exception& e);
std::string userError(const std::exception_ptr& e);

// --- chat platforms ---
Parsed parseSlack(const Service&, const hook&, const Request&, std::string_view body);
Parsed parseDiscord(const Service&, const hook&, const Request&, std::string_view body);
Parsed parseTelegram(const Service&, const hook&, const Request&, std::string_view body);
Parsed parseTeams(const Service&, const hook&, const Request&, std::string_view body);
Parsed parseZulip(const Service&, const hook&, const Request&, std::string_view body);
// Mattermost and Rocket.Chat: a token and text in a JSON object or a form.
Parsed parseTokenChat(const Service&, const hook&, const Request&, std::string_view body);

void replySlack(const Service&, const hook&, ResponseWriter&, const Command&, const Reply&);
void replyDiscord(const Service&, const hook&, ResponseWriter&, const Command&, const Reply&);
void replyTelegram(const Service&, const hook&, ResponseWriter&, const Command&, const Reply&);
void replyTeams(const Service&, const hook&, ResponseWriter&, const Command&, const Reply&);
void replyMattermost(const Service&, const hook&, ResponseWriter&, const Command&, const Reply&);
void replyRocketChat(const Service&, const hook&, ResponseWriter&, const Command&, const Reply&);
void replyZulip(const Service&, const hook&, ResponseWriter&, const Command&, const Reply&);

// Renderers of a message in each platform's markup.
std::string slackText(const message& m);
std::string markdown(const message& m);
std::string telegramHTML(const message& m);

// Cleans a Teams message: mentions out, "<br>" as line breaks, tags out, four entities decoded.
std::string teamsText(std::string_view html);

// --- automation ---
// The key a caller presents: "Authorization: Bearer <key>", else "X-Korvel-Key", else the "key"
// parameter of the address.
std::string automationKey(const Request& r);
Parsed parseAutomation(const Service&, const hook&, const Request&, std::string_view body);
void replyAutomation(const Service&, const hook&, ResponseWriter&, const Command&, const Reply&);

// --- note-takers ---
Parsed parseNotetaker(const Service&, const hook&, const Request&, std::string_view body);
void replyNotetaker(const Service&, const hook&, ResponseWriter&, const Command&, const Reply&);
// Throws Unverified when the request does not carry the hook's signature or key.
void verifyNotetaker(const Service&, const Request&, std::string_view body, const hook&);
// The Standard Webhooks scheme: "whsec_" secret, id and timestamp headers, "v1," signatures.
void verifyStandard(const Service&, std::string_view secret, const Request&, std::string_view body);
// A hexadecimal HMAC-SHA256 of the body, optionally after "sha256="; true when it matches.
bool verifyHexBody(std::string_view key, std::string_view header, std::string_view body);
// The key bytes of a "whsec_" secret; throws errors::Error("no whsec_ prefix") otherwise.
std::string whsecKey(std::string_view secret);

// True when the timestamp (Unix seconds, as sent) lies within five minutes of now.
bool within_window(const Service& s, std::string_view timestamp);

}  // namespace korvel::webhooks
