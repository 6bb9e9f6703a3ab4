/*
 * Maps each integration kind to its display name and its parse and reply functions, and holds the
 * small helpers adapters share for JSON answers, note links, secret comparison and titles. A
 * caller gets the functions from adapter_for, runs parse on the request and later hands the
 * outcome to reply, with the Service supplying options, client, notes and search. The tables are
 * function-local statics that are built once and only read afterwards; init() builds them at
 * start-up.
 */
#include "internal/webhooks/webhooks.hpp"

#include <openssl/crypto.h>

#include "internal/apiclient/client.hpp"
#include "internal/auth/auth.hpp"
#include "internal/authz/authz.hpp"
#include "internal/blob/blob.hpp"
#include "internal/drive/drive.hpp"
#include "internal/kb/kb.hpp"
#include "internal/mail/mail.hpp"
#include "internal/oauth/oauth.hpp"
#include "internal/opsnotify/opsnotify.hpp"
#include "internal/platform/errs/errs.hpp"
#include "internal/vault/vault.hpp"
#include "internal/webhooks/adapters.hpp"
#include "internal/webhooks/json.hpp"
#include "internal/webhooks/outbound.hpp"
#include "internal/webhooks/text.hpp"

namespace korvel::webhooks {
namespace {

// A name here does not imply an adapter: "ntfy" and "google_chat" have none. The keys are views of
// string literals, so they stay valid for the whole run.
const std::unordered_map<std::string_view, std::string_view>& display_names() {
  static const std::unordered_map<std::string_view, std::string_view> m = {
      {"slack", "Slack"},
      {"discord", "Discord"},
      {"telegram", "Telegram"},
      {"teams", "Microsoft Teams"},
      {"mattermost", "Mattermost"},
      {"rocket_chat", "Rocket.Chat"},
      {"zulip", "Zulip"},
      {"n8n", "n8n"},
      {"pipedream", "Pipedream"},
      {"zapier", "Zapier"},
      {"make", "Make"},
      {"ifttt", "IFTTT"},
      {"activepieces", "Activepieces"},
      {"power_automate", "Power Automate"},
      {"shortcuts", "Apple Shortcuts"},
      {"webhook", "Webhook"},
      {"read_ai", "Read.ai"},
      {"fathom", "Fathom"},
      {"fireflies", "Fireflies"},
      {"tldv", "tl;dv"},
      {"otter", "Otter"},
      {"granola", "Granola"},
      {"circleback", "Circleback"},
      {"avoma", "Avoma"},
      {"meetgeek", "MeetGeek"},
      {"ntfy", "ntfy"},
      {"google_chat", "Google Chat"},
  };
  return m;
}

}  // namespace

std::string name(std::string_view kind) {
  auto it = display_names().find(kind);
  if (it != display_names().end()) return std::string(it->second);
  std::string out(kind);
  // Only an ASCII letter is changed, so a kind that starts with a multi-byte character is returned
  // intact.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// Bold marks and link addresses are dropped; the pieces are joined with nothing between them.
std::string plain(const message& m) {
  std::string out;
  for (const auto& s : m) out += s.text;
  return out;
}

// The client is built from opts, not from o, which has been moved from by then, so opts must stay
// declared before client in the class. A time-out of zero falls back to the default 10 s and gives
// the client 20 s. A client passed in is used as it is, without applying allow_private or timeout
// to it.
Service::Service(Options o, std::shared_ptr<webhooks::Notes> n, std::shared_ptr<Searcher> s,
                 std::shared_ptr<apiclient::Doer> c)
    : opts(std::move(o)),
      // A zero or negative base time-out would give every outgoing call an expired deadline.
      client(c ? std::move(c)
               : new_outbound_client({.allow_private = opts.allow_private,
                                      .timeout = 2 * (opts.timeout > Duration::zero() ? opts.timeout
                                                                                       : Options{}.timeout)})),
      notes(std::move(n)),
      search(std::move(s)) {}

const std::unordered_map<Kind, adapter>& adapters() {
  static const std::unordered_map<Kind, adapter> table = [] {
    std::unordered_map<Kind, adapter> t;
    // Room for 7 chat platforms, 9 automation tools and 9 note-takers, the entries filled in
    // below.
    t.reserve(25);
    t["slack"] = {parse_slack, reply_slack};
    t["discord"] = {parse_discord, reply_discord};
    t["telegram"] = {parse_telegram, reply_telegram};
    t["teams"] = {parse_teams, reply_teams};
    // Two kinds share one parse but answer differently.
    t["mattermost"] = {parse_token_chat, reply_mattermost};
    t["rocket_chat"] = {parse_token_chat, reply_rocket_chat};
    t["zulip"] = {parse_zulip, reply_zulip};
    for (const char* k : {"n8n", "pipedream", "zapier", "make", "ifttt", "activepieces", "power_automate", "shortcuts",
                          "webhook"}) {
      // The functions are the same for the whole group; the hook they receive carries the kind in
      // row.kind.
      t[k] = {parse_automation, reply_automation};
    }
    for (const char* k : {"read_ai", "fathom", "fireflies", "tldv", "otter", "granola", "circleback", "avoma",
                          "meetgeek"}) {
      t[k] = {parse_notetaker, reply_notetaker};
    }
    return t;
  }();
  return table;
}

// Matches the kind exactly, including case, and gives null for an unknown one. The pointer stays
// valid because the table does not change once built.
const adapter* adapter_for(std::string_view kind) {
  auto it = adapters().find(std::string(kind));
  return it == adapters().end() ? nullptr : &it->second;
}

void write_json(ResponseWriter& w, int status, const nlohmann::json& v) {
  apiclient::set_header(w.headers, "Content-Type", "application/json");
  w.status = status;
  w.body = encode_json(v) + "\n";
}

std::string note_url(const Service& s, const std::string& vault_id, const std::string& path) {
  if (s.opts.app_url.empty()) return "";
  std::string base = s.opts.app_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string escaped;
  size_t i = 0;
  for (;;) {
    size_t j = path.find('/', i);
    // Segments are escaped one at a time so that the "/" between them survives as a separator. For
    // "a/b.md", j is 1 and yields "a"; then j is npos and the rest, "b.md", ends the loop.
    escaped += apiclient::path_escape(std::string_view(path).substr(i, j == std::string::npos ? j : j - i));
    if (j == std::string::npos) break;
    escaped += '/';
    i = j + 1;
  }
  return base + "/vault/" + vault_id + "/" + escaped;
}

// Going through opts.now lets the tests' fixed clock replace the system time.
std::chrono::system_clock::time_point now(const Service& s) {
  return s.opts.now ? s.opts.now() : std::chrono::system_clock::now();
}

bool equal(std::string_view a, std::string_view b) {
  // An empty expected value never matches, so a secret that is not set cannot be met by sending an
  // empty one. CRYPTO_memcmp takes a single length, so the sizes must agree first.
  if (a.empty() || a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Gives the first text that is not empty, or "" if there is none. Text of blanks alone counts as
// not empty.
std::string cmp_or(std::initializer_list<std::string_view> texts) {
  for (auto t : texts) {
    if (!t.empty()) return std::string(t);
  }
  return "";
}

// Line breaks and tabs count as white space too, so "a\n  b" becomes "a b", and text of white
// space alone becomes empty.
std::string one_line(std::string_view text) {
  std::string out;
  for (const auto& w : fields(text)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

std::string title_of(std::string_view path) {
  // The last element, as a slash-separated base name is taken.
  std::string_view base = path;
  if (base.empty()) {
    base = ".";
  } else {
    while (base.size() > 1 && base.back() == '/') base.remove_suffix(1);
    // A path made only of slashes has shrunk to "/" and is kept as its own name.
    if (base != "/") {
      size_t slash = base.rfind('/');
      if (slash != std::string_view::npos) base.remove_prefix(slash + 1);
    }
  }
  // The extension: from the last "." of the whole path, not past a "/".
  std::string_view ext;
  // For "notes/a.b.md" the scan stops at the last dot, so ".md" is cut and "a.b" remains. A path
  // ending in "/" stops it at once: "x.d/" keeps the title "x.d". A name such as ".md" is all
  // extension and gives an empty title.
  for (size_t i = path.size(); i-- > 0 && path[i] != '/';) {
    if (path[i] == '.') {
      ext = path.substr(i);
      break;
    }
  }
  if (!ext.empty() && base.ends_with(ext)) base.remove_suffix(ext.size());
  return std::string(base);
}

const std::vector<std::string>& blocked_prefixes() {
  // IPv4 and IPv6 prefixes share one list as text, each with its length in bits after the slash.
  static const std::vector<std::string> v = {
      "0.0.0.0/8",    "100.64.0.0/10",  "192.0.0.0/24", "198.18.0.0/15", "240.0.0.0/4",   "64:ff9b::/96",
      "64:ff9b:1::/48", "::/96",        "2002::/16",    "2001::/32",     "2001:db8::/32",
  };
  return v;
}

void init() {
  cplatform::errs::init();
  authz::init();
  blob::init();
  vault::init();
  oauth::init();
  mail::init();
  opsnotify::init();
  auth::init();
  drive::init();
  kb::init();
  // The results are discarded: these calls make the static tables and patterns exist before the
  // first request, which would otherwise bear the cost of building them.
  display_names();
  adapters();
  patterns();
  blocked_prefixes();
  outbound_init();
}

}  // namespace korvel::webhooks
