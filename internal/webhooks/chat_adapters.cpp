// The chat platforms: each request is authenticated with the secret stored on the hook, its message
// read into a command, and the answer written in the platform's own markup.
#include <map>

#include "common/encoding.hpp"
#include "internal/webhooks/adapters.hpp"
#include "internal/webhooks/json.hpp"
#include "internal/webhooks/text.hpp"

namespace korvel::webhooks {
namespace {

// --- payloads ---

struct NameField {
  std::string name;
  // visit ties each JSON name to its member, here and in the structs below. A new member also
  // needs an entry in visit, or it stays at its default.
  template <class V> void visit(V& v) { v("name", name); }
};
struct IdField {
  std::string id;
  template <class V> void visit(V& v) { v("id", id); }
};
struct SlackChannel {
  std::string id, name;
  template <class V> void visit(V& v) { v("id", id); v("name", name); }
};
struct SlackMessage {
  std::string text;
  template <class V> void visit(V& v) { v("text", text); }
};
// A message action ("shortcut" on a message) arrives as JSON in the form field "payload".
struct SlackAction {
  std::string type;
  SlackMessage message;
  NameField user;
  IdField team;
  SlackChannel channel;
  std::string response_url;
  template <class V> void visit(V& v) {
    v("type", type); v("message", message); v("user", user); v("team", team); v("channel", channel);
    v("response_url", response_url);
  }
};

struct DiscordOption {
  std::string name, value;
  template <class V> void visit(V& v) { v("name", name); v("value", value); }
};
struct DiscordContent {
  std::string content;
  template <class V> void visit(V& v) { v("content", content); }
};
struct DiscordResolved {
  // Keyed by message id; read_discord looks up target_id here to find the message a command was
  // used on.
  std::map<std::string, DiscordContent> messages;
  template <class V> void visit(V& v) { v("messages", messages); }
};
struct DiscordData {
  std::string name, target_id;
  std::vector<DiscordOption> options;
  DiscordResolved resolved;
  template <class V> void visit(V& v) {
    v("name", name); v("target_id", target_id); v("options", options); v("resolved", resolved);
  }
};
struct DiscordUser {
  std::string username;
  template <class V> void visit(V& v) { v("username", username); }
};
struct DiscordMember {
  DiscordUser user;
  template <class V> void visit(V& v) { v("user", user); }
};
struct DiscordInteraction {
  int64_t type = 0;
  std::string guild_id, channel_id;
  DiscordData data;
  // The sender can arrive inside member or directly in user; read_discord takes the first name
  // that is not empty.
  DiscordMember member;
  DiscordUser user;
  template <class V> void visit(V& v) {
    v("type", type); v("guild_id", guild_id); v("channel_id", channel_id); v("data", data); v("member", member);
    v("user", user);
  }
};

struct TelegramChat {
  // Telegram chat ids can exceed 32 bits, and those of groups are negative.
  int64_t id = 0;
  std::string type, title, username, first_name;
  template <class V> void visit(V& v) {
    v("id", id); v("type", type); v("title", title); v("username", username); v("first_name", first_name);
  }
};
struct TelegramFrom {
  std::string first_name, last_name, username;
  template <class V> void visit(V& v) { v("first_name", first_name); v("last_name", last_name); v("username", username); }
};
struct telegramMessage {
  int64_t message_id = 0;
  std::string text;
  TelegramChat chat;
  TelegramFrom from;
  template <class V> void visit(V& v) { v("message_id", message_id); v("text", text); v("chat", chat); v("from", from); }
};
struct TelegramUpdate {
  // Optional, so that a missing message can be told from one without text.
  std::optional<telegramMessage> message, channel_post;
  template <class V> void visit(V& v) { v("message", message); v("channel_post", channel_post); }
};

struct TeamsActivity {
  std::string text;
  NameField from;
  template <class V> void visit(V& v) { v("text", text); v("from", from); }
};

struct ZulipMessage {
  std::string sender_full_name;
  template <class V> void visit(V& v) { v("sender_full_name", sender_full_name); }
};
struct ZulipOutgoing {
  std::string token, data;
  ZulipMessage message;
  template <class V> void visit(V& v) { v("token", token); v("data", data); v("message", message); }
};

// --- Slack ---

void verify_slack(const Service& s, const hook& h, const Request& r, std::string_view body) {
  // The timestamp is used exactly as sent, since it is part of the signed text.
  const std::string ts = header(r, "X-Slack-Request-Timestamp");
  // An empty secret is refused before any signature is computed, because an HMAC with an empty key
  // can be produced by anyone.
  if (h.in.signing_secret.empty() || !within_window(s, ts)) throw Unverified();
  // For the timestamp 1700000000 and the body "text=help" the signed text is
  // "v0:1700000000:text=help". The body must be the bytes as received; decoding and re-encoding
  // the form would change the signature.
  const std::string want =
      "v0=" + hex_encode(hmac_sha256(h.in.signing_secret, "v0:" + ts + ":" + std::string(body)));
  if (!equal(header(r, "X-Slack-Signature"), want)) throw Unverified();
}

// Runs after verify_slack. A form with a payload is a message action, whose text is captured
// without looking for a verb; any other form is a typed command that goes through parse_chat. A
// body that cannot be read is refused like a bad signature.
Command read_slack(std::string_view body) {
  Form form = parse_form(body);
  if (!form.ok) throw Unverified();
  const std::string payload = form.get("payload");
  Command c;
  if (!payload.empty()) {
    SlackAction action;
    if (!read_json(payload, action)) throw Unverified();
    c.action = action_capture;
    c.text = action.message.text;
    c.author = action.user.name;
    return c;
  }
  c = parse_chat(form.get("text"));
  c.author = form.get("user_name");
  return c;
}

// --- Discord ---

void verify_discord(const Service& s, const hook& h, const Request& r, std::string_view body) {
  auto key = hex_decode(h.in.public_key);
  auto sig = hex_decode(header(r, "X-Signature-Ed25519"));
  const std::string ts = header(r, "X-Signature-Timestamp");
  // An Ed25519 public key is 32 bytes, so the hook must hold 64 hexadecimal digits; a missing or
  // malformed key ends here.
  if (!key || key->size() != 32 || !sig) throw Unverified();
  // The timestamp is signed with the body, so an old request can be refused as a replay.
  if (!within_window(s, ts)) throw Unverified();
  // Timestamp and body are joined with nothing between them, and the body must be unchanged.
  if (!ed25519_verify(*key, ts + std::string(body), *sig)) throw Unverified();
}

// Maps the command name and its named options straight to a Command, without parse_chat, since
// Discord has already split the input. The names compared here must match the registered commands
// exactly; any other name gives the help.
Parsed read_discord(std::string_view body) {
  DiscordInteraction in;
  if (!read_json(body, in)) throw Unverified();
  Parsed out;
  // This type carries no command. The answer goes into immediate and cmd stays empty.
  if (in.type == 1) {
    out.immediate = nlohmann::json{{"type", 1}};
    return out;
  }
  std::map<std::string, std::string> opt;
  // If an option name is repeated, the last value wins.
  for (const auto& o : in.data.options) opt[o.name] = o.value;
  auto option = [&](const char* name) {
    auto it = opt.find(name);
    // An option that was left out reads as an empty string, the same as one left blank.
    return it == opt.end() ? std::string() : it->second;
  };
  Command& c = out.cmd;
  const std::string& name = in.data.name;
  if (name == "note") {
    c.action = action_create;
    c.title = option("title");
    c.text = option("text");
  } else if (name == "read") {
    c.action = action_read;
    c.note = option("note");
  } else if (name == "link") {
    // The code goes to the product's own bot beside the command, not into it.
    c.action = action_link;
  } else if (name == "list") {
    c.action = action_list;
    // The same trimming as for "list" in parse_chat, so both ways of asking give the same folder.
    c.note = trim_chars(option("folder"), "/ ");
    c.folder = true;
  } else if (name == "daily") {
    c.action = action_daily;
    c.text = option("text");
  } else if (name == "append") {
    c.action = action_append;
    c.note = option("note");
    c.text = option("text");
  } else if (name == "search") {
    c.action = action_search;
    c.query = option("query");
  } else if (name == "unlink") {
    c.action = action_unlink;
  } else if (name == "capture") {
    c.action = action_capture;
    c.text = option("text");
  } else if (name == "Save to Korvel") {
    c.action = action_capture;
    // The command names its message only by id, and the content sits in resolved. If the id is not
    // there, the text stays empty.
    auto it = in.data.resolved.messages.find(in.data.target_id);
    if (it != in.data.resolved.messages.end()) c.text = it->second.content;
  } else {
    c.action = action_help;
  }
  c.author = cmp_or({in.member.user.username, in.user.username});
  return out;
}

// --- shared by the body-token chats ---

Command chat_from(std::string_view text, std::string author) {
  Command c = parse_chat(text);
  c.author = std::move(author);
  return c;
}

// Leaves immediate unset, which marks the result as a command still to be carried out.
Parsed command_only(Command c) {
  Parsed p;
  p.cmd = std::move(c);
  return p;
}

// The reply's message, or its error as one plain span.
message reply_message(const Reply& r) {
  // The error replaces the text entirely. As a span it passes through the same escaping as any
  // other message, so characters from a note name cannot turn into markup.
  if (!r.error.empty()) return {span{r.error, false, ""}};
  return r.text;
}

}  // namespace

// --- parse operations ---

Parsed parse_slack(const Service& s, const hook& h, const Request& r, std::string_view body) {
  // Verification comes first and works on the raw body; read_slack relies on that and checks
  // nothing itself.
  verify_slack(s, h, r, body);
  return command_only(read_slack(body));
}

Parsed parse_discord(const Service& s, const hook& h, const Request& r, std::string_view body) {
  verify_discord(s, h, r, body);
  return read_discord(body);
}

Parsed parse_telegram(const Service&, const hook& h, const Request& r, std::string_view body) {
  // Telegram sends back the secret registered with the webhook in this header. It does not cover
  // the body, so there is no signature to compute.
  if (!equal(header(r, "X-Telegram-Bot-Api-Secret-Token"), h.in.key)) throw Unverified();
  TelegramUpdate u;
  if (!read_json(body, u)) throw Unverified();
  Parsed ignored;
  // Genuine updates that this hook has no use for, such as a photo without text or a message from
  // another chat, get an empty JSON object and are not refused.
  ignored.immediate = nlohmann::json::object();
  // A direct or group message is preferred to a channel post. The pointer refers into u, which
  // lives until the end of the function.
  const telegramMessage* m = u.message ? &*u.message : u.channel_post ? &*u.channel_post : nullptr;
  if (!m || m->text.empty()) return ignored;
  const std::string& want = h.tgt.chat_id;
  // The hook may name its chat by number or by "@" and user name, the latter compared in exact
  // case. Without the check for an empty name, a chat_id of just "@" would match every chat that
  // has no user name.
  const bool same_chat = want == std::to_string(m->chat.id) ||
                         (!m->chat.username.empty() && want == "@" + m->chat.username);
  if (!same_chat) return ignored;
  // Joining and trimming copes with a missing last name; with both names missing, the result is
  // empty and the user name is taken.
  return command_only(
      chat_from(m->text, cmp_or({trim(m->from.first_name + " " + m->from.last_name), m->from.username})));
}

Parsed parse_teams(const Service&, const hook& h, const Request& r, std::string_view body) {
  // The stored token is Base64, and the decoded bytes are the key, not the text itself.
  auto key = encoding::std_encoding().decode(h.in.token);
  // An empty key would let anyone compute the signature.
  if (!key || key->empty()) throw Unverified();
  // The signature covers the raw body alone and is sent as Base64 after "HMAC ". No timestamp is
  // signed, so there is no time window to check here.
  const std::string want = "HMAC " + encoding::std_encoding().encode(hmac_sha256(*key, body));
  if (!equal(header(r, "Authorization"), want)) throw Unverified();
  TeamsActivity a;
  if (!read_json(body, a)) throw Unverified();
  // The HTML has to be cleaned before parse_chat sees it, because a mention in front would be
  // taken for the verb.
  return command_only(chat_from(teams_text(a.text), a.from.name));
}

Parsed parse_zulip(const Service&, const hook& h, const Request&, std::string_view body) {
  ZulipOutgoing z;
  // The token is inside the body, so the body must be parsed before the sender can be checked.
  // Nothing from it is used until both tests pass.
  if (!read_json(body, z) || !equal(z.token, h.in.token)) throw Unverified();
  std::string data = z.data;
  // Removes the mention that addresses the bot, so that the first word left is the verb.
  RE2::GlobalReplace(&data, patterns().zulip_mention, "");
  return command_only(chat_from(data, z.message.sender_full_name));
}

// Reads either format into one map of strings, so that the token check and the trigger handling
// are written once.
Parsed parse_token_chat(const Service&, const hook& h, const Request& r, std::string_view body) {
  std::map<std::string, std::string> f;
  // Only the start is compared, so "application/json; charset=utf-8" counts as JSON too. Any other
  // type is read as a form.
  if (header(r, "Content-Type").starts_with("application/json")) {
    auto v = jsonread::parse(body);
    if (!v || !v->is_object()) throw Unverified();
    for (const auto& [k, item] : v->items()) {
      // Values that are not strings are skipped, so a numeric token counts as missing and not as
      // its digits.
      if (item.is_string()) f[k] = item.get<std::string>();
    }
  } else {
    Form form = parse_form(body);
    if (!form.ok) throw Unverified();
    for (const auto& [k, values] : form.values) {
      // Of a repeated form field, only the first value is kept.
      if (!values.empty()) f[k] = values.front();
    }
  }
  // Looking up a missing field adds it as an empty string, so a request without a token is
  // compared as an empty one.
  if (!equal(f["token"], h.in.token)) throw Unverified();
  std::string text = f["text"];
  // The trigger word is part of the text the server sends. With the trigger "!k", the text "!k
  // note Plan" becomes "note Plan", so that "note" is read as the verb. text is a copy, so cutting
  // it leaves the map alone.
  if (const std::string& trigger = f["trigger_word"]; !trigger.empty()) {
    if (text.starts_with(trigger)) text.erase(0, trigger.size());
    text = trim(text);
  }
  return command_only(chat_from(text, cmp_or({f["user_name"], f["user_id"]})));
}

// The order of the steps matters. Mentions go before the general tag removal, which would leave
// their names behind; "<br>" becomes a line break before it would be stripped as a tag; and
// entities are decoded last, so that a typed "&lt;b&gt;" ends as the text "<b>" and is not
// removed.
std::string teams_text(std::string_view html) {
  const auto& p = patterns();
  std::string t(html);
  RE2::GlobalReplace(&t, p.teams_mention, "");
  t = replace_all(t, "<br>", "\n");
  RE2::GlobalReplace(&t, p.any_tag, "");
  // One pass, so "&amp;lt;" becomes "&lt;" and not "<".
  static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"&nbsp;", " "}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}};
  std::string out;
  // A view into t, which must not change during the loop.
  std::string_view rest = t;
  while (!rest.empty()) {
    bool replaced = false;
    for (const auto& [from, to] : kEntities) {
      if (rest.starts_with(from)) {
        out += to;
        rest.remove_prefix(from.size());
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      // Copies a single byte. Characters of several bytes pass through unharmed, because every
      // entity starts with "&", a byte that does not occur inside them in UTF-8.
      out += rest.front();
      rest.remove_prefix(1);
    }
  }
  return out;
}

// --- renderers ---

std::string slack_text(const message& m) {
  std::string out;
  for (const auto& s : m) {
    // The text is escaped before any marks are added, otherwise the marks would be escaped too. A
    // bold "Plan" with the link L becomes "<L|*Plan*>".
    std::string t = slack_escape(s.text);
    if (s.bold) t = "*" + t + "*";
    if (!s.link.empty()) t = "<" + s.link + "|" + t + ">";
    out += t;
  }
  return out;
}

std::string markdown(const message& m) {
  std::string out;
  for (const auto& s : m) {
    std::string t = markdown_escape(s.text);
    if (s.bold) t = "**" + t + "**";
    // A closing parenthesis would end the link target early, so a link ending in "a(1).md" is
    // written with "a%281%29.md". The bold marks go inside the brackets, as in "[**Plan**](L)".
    if (!s.link.empty()) t = "[" + t + "](" + replace_all(replace_all(s.link, "(", "%28"), ")", "%29") + ")";
    out += t;
  }
  return out;
}

std::string telegram_html(const message& m) {
  std::string out;
  for (const auto& s : m) {
    std::string t = html_escape(s.text);
    if (s.bold) t = "<b>" + t + "</b>";
    // The link is escaped as well, because it sits inside an HTML attribute, where an "&" in an
    // address must be encoded.
    if (!s.link.empty()) t = "<a href=\"" + html_escape(s.link) + "\">" + t + "</a>";
    out += t;
  }
  return out;
}

// --- reply operations ---

void reply_slack(const Service&, const hook&, ResponseWriter& w, const Command&, const Reply& r) {
  // "ephemeral" shows the answer only to the person who gave the command. Errors also go out with
  // status 200, here and in the other chat replies, because the platform is to display them as a
  // message.
  write_json(w, 200, {{"response_type", "ephemeral"}, {"text", slack_text(reply_message(r))}});
}

void reply_discord(const Service&, const hook&, ResponseWriter& w, const Command&, const Reply& r) {
  write_json(w, 200,
            {{"type", 4},
             {"data",
              {{"content", markdown(reply_message(r))},
               {"flags", 64},
               {"allowed_mentions", {{"parse", nlohmann::json::array()}}}}}});
}

void reply_telegram(const Service&, const hook& h, ResponseWriter& w, const Command&, const Reply& r) {
  // Telegram carries out a method named in the answer to its webhook, so no separate call is
  // needed to send the message. The chat is the one stored on the hook, which parse_telegram has
  // already matched with the sender's. The HTML mode relies on the escaping done by telegram_html.
  write_json(w, 200,
            {{"method", "sendMessage"},
             {"chat_id", h.tgt.chat_id},
             {"text", telegram_html(reply_message(r))},
             {"parse_mode", "HTML"},
             {"link_preview_options", {{"is_disabled", true}}}});
}

void reply_teams(const Service&, const hook&, ResponseWriter& w, const Command&, const Reply& r) {
  write_json(w, 200, {{"type", "message"}, {"text", markdown(reply_message(r))}});
}

void reply_mattermost(const Service&, const hook&, ResponseWriter& w, const Command&, const Reply& r) {
  write_json(w, 200, {{"response_type", "ephemeral"}, {"text", markdown(reply_message(r))}});
}

void reply_rocket_chat(const Service&, const hook&, ResponseWriter& w, const Command&, const Reply& r) {
  write_json(w, 200, {{"text", markdown(reply_message(r))}});
}

void reply_zulip(const Service&, const hook&, ResponseWriter& w, const Command&, const Reply& r) {
  write_json(w, 200, {{"content", markdown(reply_message(r))}});
}

// --- time window shared by the signing schemes that sign a timestamp ---

bool within_window(const Service& s, std::string_view timestamp) {
  auto ts = parse_int64(timestamp);
  // A missing header arrives as an empty string and is refused here, like any text that is not a
  // whole number.
  if (!ts) return false;
  // In 128 bits, so a timestamp near the ends of the 64-bit range cannot overflow the difference.
  const __int128 now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now(s).time_since_epoch()).count();
  __int128 diff = now_ns - static_cast<__int128>(*ts) * 1000000000;
  // The distance counts in both directions, so a sender whose clock runs slightly fast is accepted
  // too.
  if (diff < 0) diff = -diff;
  return diff <= static_cast<__int128>(300) * 1000000000;
}

}  // namespace korvel::webhooks
