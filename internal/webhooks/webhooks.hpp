#pragma once
// Webhook ingestion of the product's server: inbound requests from chat platforms, automation
// tools and meeting note-takers become commands on one vault, and each platform is answered in the
// format it expects. Every integration (a hook) has a kind; the kind picks an adapter (parse,
// reply) from a fixed table. The request handlers that look hooks up and carry commands out live
// with the server, not here.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/apiclient/http.hpp"
#include "internal/apiclient/values.hpp"
#include "internal/authz/authz.hpp"
#include "internal/cancel/context.hpp"
#include "internal/errors/errors.hpp"

namespace korvel::webhooks {

using Uuid = apiclient::Uuid;
using Time = apiclient::Time;
using Duration = std::chrono::nanoseconds;

// The kind of an integration ("slack", "read_ai", ...).
using Kind = std::string;
// The display name of a kind: the table's name, else the kind with its first byte upper-cased.
std::string name(std::string_view kind);

// The verb of a command. Automation tools may send any other word, which passes lower-cased.
using Action = std::string;
inline constexpr const char* action_help = "help";
inline constexpr const char* action_create = "create";
inline constexpr const char* action_append = "append";
inline constexpr const char* action_update = "update";
inline constexpr const char* action_read = "read";
inline constexpr const char* action_search = "search";
inline constexpr const char* action_list = "list";
inline constexpr const char* action_move = "move";
inline constexpr const char* action_delete = "delete";
inline constexpr const char* action_daily = "daily";
inline constexpr const char* action_capture = "capture";
inline constexpr const char* action_link = "link";
inline constexpr const char* action_unlink = "unlink";
inline constexpr const char* action_meeting = "meeting";
inline constexpr const char* action_ignore = "ignore";
inline constexpr const char* action_invalid = "invalid";

struct meeting;

// The outcome of a parse.
struct Command {
  webhooks::Action action;
  std::string title;  // title (or folder and title) of a note to create
  std::string note;   // the note or folder worked on, as typed
  std::string text;   // content, the whole message of a capture, or a link code
  std::string query;
  std::string to;      // target of a move
  bool folder = false;  // note names a folder
  std::string author;
  std::shared_ptr<const webhooks::meeting> meeting;
  std::string error;  // a user-facing text the parse produced instead of a command
};

// One piece of a reply's text; a message is a list of them.
struct span {
  std::string text;
  bool bold = false;
  std::string link;  // empty for none
};
using message = std::vector<span>;
std::string plain(const message& m);

// The vault's records as the note operations give them.
struct Note {
  Uuid id;
  std::string path;
  Uuid version_id;
  int64_t size = 0;
  Time updated_at;
  std::optional<std::string> content;
};
struct NotePatch {
  std::optional<std::string> find;
  std::optional<std::string> replace;
  bool all = false;
  std::optional<std::string> prepend;
  std::optional<std::string> append;
};
struct NotesPage {
  std::vector<webhooks::Note> items;
  std::string next;
};
struct SearchHit {
  Uuid file_id;
  std::string path;
  std::string title;
  std::string snippet;
  int line = 0;
  double score = 0;
};
struct SearchResults {
  std::vector<SearchHit> hits;
  int pending = 0;
};

struct Listing {
  std::string folder;
  std::vector<std::string> folders;
  std::vector<webhooks::Note> notes;
};

// What a handler hands to an adapter's reply.
struct Reply {
  bool ok = false;
  message text;
  std::optional<webhooks::Note> note;
  std::vector<SearchHit> hits;
  std::optional<Listing> list;
  std::string error;  // non-empty means failure
  std::optional<Uuid> version;
  std::string event;
};

// The vault operations that commands use.
class Notes {
 public:
  virtual ~Notes() = default;
  using Ctx = cancel::Context;
  using P = authz::Principal;
  virtual webhooks::Note create_note(const Ctx&, const P&, const Uuid& vault, const std::string& path,
                                    const std::string& content) = 0;
  virtual void delete_note(const Ctx&, const P&, const Uuid& vault, const Uuid& file,
                          const std::optional<Uuid>& expected) = 0;
  virtual webhooks::Note get_note_by_path(const Ctx&, const P&, const Uuid& vault, const std::string& path) = 0;
  virtual NotesPage list_notes(const Ctx&, const P&, const Uuid& vault, const std::string& a, const std::string& b,
                              int limit) = 0;
  virtual webhooks::Note move_note(const Ctx&, const P&, const Uuid& vault, const Uuid& file, const std::string& to,
                                  const std::optional<Uuid>& expected) = 0;
  virtual webhooks::Note patch_note(const Ctx&, const P&, const Uuid& vault, const Uuid& file, const NotePatch& patch,
                                   const std::optional<Uuid>& expected) = 0;
  virtual webhooks::Note update_note(const Ctx&, const P&, const Uuid& vault, const Uuid& file,
                                    const std::string& content, const std::optional<Uuid>& expected) = 0;
};

class Searcher {
 public:
  virtual ~Searcher() = default;
  virtual SearchResults search(const cancel::Context&, const authz::Principal&, const Uuid& vault,
                               const std::string& query, int limit) = 0;
};

// The stored integration row.
struct InboundWebhookRow {
  Uuid id;
  Uuid vault_id;
  std::string url;
  std::string description;
  std::string secret_enc;
  std::vector<std::string> events;
  bool active = false;
  Uuid created_by;
  Time created_at;
  Time updated_at;
  std::string kind;
  std::string target_enc;
  std::vector<std::string> actions;
  std::string folder;
  std::string inbound_enc;
  std::optional<Time> last_inbound_at;
  bool korvel_bot = false;
  std::string vault_name;
  std::string owner_type;
  Uuid owner_id;
};

// The secrets that authenticate inbound requests (stored encrypted; never logged or shown).
struct inbound {
  std::string key;             // automation and key-checked note-takers: the action key
  std::string signing_secret;  // Slack and the signing note-takers
  std::string public_key;      // Discord: Ed25519, 64 hexadecimal digits
  std::string application_id;
  std::string bot_token;
  std::string token;  // Teams (base64 HMAC key), body-token chats, note-taker API keys
};

// Where the integration sends.
struct target {
  std::string url;
  std::string bot_token;
  std::string chat_id;
};

// One integration as the handlers hand it to the adapters.
struct hook {
  InboundWebhookRow row;
  inbound in;
  target tgt;
  Uuid vault_id;
  authz::Principal p;
};

struct Bots {
  std::string telegram_token;
  std::string telegram_username;
  std::string telegram_secret;
  std::string slack_client_id;
  std::string slack_client_secret;
  std::string slack_signing_secret;
  std::string discord_app_id;
  std::string discord_public_key;
  std::string discord_bot_token;
  std::string discord_client_secret;
};

struct Options {
  bool allow_private = false;  // outgoing requests may go to private and reserved addresses
  Duration timeout = std::chrono::seconds(10);  // base time-out of outgoing calls
  std::function<std::chrono::system_clock::time_point()> now;  // the system clock when unset
  std::string app_url;  // base address of the web application, for note links
  std::string telegram_api;
  std::string discord_api;
  std::string api_url;
  std::string slack_api;
  webhooks::Bots bots;
  std::string fireflies_api;
  std::string granola_api;
  std::string meet_geek_api;
};

class Service {
 public:
  // Without a client, outgoing calls go through the guarded libcurl client built from opts
  // (twice Timeout per call, private addresses refused unless allow_private).
  explicit Service(Options opts, std::shared_ptr<webhooks::Notes> notes = nullptr,
                   std::shared_ptr<Searcher> search = nullptr, std::shared_ptr<apiclient::Doer> client = nullptr);

  const Options opts;
  const std::shared_ptr<apiclient::Doer> client;
  const std::shared_ptr<webhooks::Notes> notes;
  const std::shared_ptr<Searcher> search;
};

// Every failed check of an inbound request.
class Unverified : public errors::Error {
 public:
  Unverified() : errors::Error("unverified") {}
};
class NotFound : public errors::Error {
 public:
  NotFound() : errors::Error("webhook not found") {}
};

// What a parse gives: a command, or an answer to send in its place (then the command is empty).
struct Parsed {
  Command cmd;
  std::optional<nlohmann::json> immediate;
};

// The request as an adapter sees it: method, target (path and query), headers, context. The raw
// body comes beside it, as the signatures cover its exact bytes.
using Request = apiclient::Request;
// The answer an adapter writes: status, headers, body.
using ResponseWriter = apiclient::Response;

// parse throws Unverified when a signature, token or key check fails or a chat body is unreadable.
struct adapter {
  Parsed (*parse)(const Service&, const hook&, const Request&, std::string_view body);
  void (*reply)(const Service&, const hook&, ResponseWriter&, const Command&, const webhooks::Reply&);
};
// The 25 kinds with an adapter.
const std::unordered_map<Kind, adapter>& adapters();
const adapter* adapter_for(std::string_view kind);

// Content-Type application/json, the status, then the value as JSON and a line break: object
// members in key order, and "<", ">" and "&" written as \u003c, \u003e and \u0026.
void write_json(ResponseWriter& w, int status, const nlohmann::json& v);

// The web address of a note: app_url without trailing "/", "/vault/", the vault id, "/", and each
// path segment percent-escaped; empty when app_url is.
std::string note_url(const Service& s, const std::string& vault_id, const std::string& path);
std::chrono::system_clock::time_point now(const Service& s);
// Constant-time comparison; false when a is empty or the lengths differ.
bool equal(std::string_view a, std::string_view b);
std::string cmp_or(std::initializer_list<std::string_view> texts);
// The words of the text joined with single blanks.
std::string one_line(std::string_view text);
// The last path element without its extension.
std::string title_of(std::string_view path);

// The address prefixes that outgoing calls never reach unless allow_private is set, in the order
// the product lists them (the standard private and local ranges are refused besides).
const std::vector<std::string>& blocked_prefixes();

// Builds the adapter table, patterns and replacers, and the start-up values of the server packages
// this component builds on. The program calls it once at start; nothing else of it runs there.
void init();

}  // namespace korvel::webhooks
