// The chat command grammar: "note Groceries", "search budget", "move Old | Archive/Old", or plain
// text, which is captured.
#include <unordered_map>

#include "internal/platform/errs/errs.hpp"
#include "internal/webhooks/adapters.hpp"
#include "internal/webhooks/text.hpp"

namespace korvel::webhooks {
namespace {

namespace errs = cplatform::errs;

// Link and Start accept the same codes but differ when the argument is not one, so they stay
// separate.
enum class Verb { Create, Append, Update, Read, Search, List, Move, Delete, Daily, Capture, Link, Start, Unlink, Help };

// The keys must be in lower case, because parse_chat lowers the typed word before the lookup. They
// point at string literals, so they stay valid as long as the map does.
const std::unordered_map<std::string_view, Verb>& verbs() {
  static const std::unordered_map<std::string_view, Verb> m = {
      {"help", Verb::Help},       {"new", Verb::Create},     {"note", Verb::Create},      {"create", Verb::Create},
      {"add", Verb::Append},      {"append", Verb::Append},  {"set", Verb::Update},       {"update", Verb::Update},
      {"replace", Verb::Update},  {"get", Verb::Read},       {"read", Verb::Read},        {"open", Verb::Read},
      {"show", Verb::Read},       {"find", Verb::Search},    {"search", Verb::Search},    {"ls", Verb::List},
      {"list", Verb::List},       {"folder", Verb::List},    {"mv", Verb::Move},          {"move", Verb::Move},
      {"rename", Verb::Move},     {"rm", Verb::Delete},      {"remove", Verb::Delete},    {"delete", Verb::Delete},
      {"daily", Verb::Daily},     {"today", Verb::Daily},    {"journal", Verb::Daily},    {"capture", Verb::Capture},
      {"save", Verb::Capture},    {"inbox", Verb::Capture},  {"link", Verb::Link},        {"connect", Verb::Link},
      {"start", Verb::Start},     {"unlink", Verb::Unlink},  {"disconnect", Verb::Unlink},
  };
  return m;
}

// Removes at most one character: "a//" becomes "a/".
std::string_view cut_suffix(std::string_view s, char c) { return s.ends_with(c) ? s.substr(0, s.size() - 1) : s; }

}  // namespace

// A line break wins over a bar that stands earlier, so "Plan | B" followed by a line "text" gives
// "Plan | B" and "text". The bar needs a space on both sides to separate.
std::pair<std::string, std::string> split_first(std::string_view text) {
  size_t nl = text.find('\n');
  if (nl != std::string_view::npos) return {trim(text.substr(0, nl)), trim(text.substr(nl + 1))};
  size_t bar = text.find(" | ");
  if (bar != std::string_view::npos) return {trim(text.substr(0, bar)), trim(text.substr(bar + 3))};
  return {trim(text), ""};
}

// Takes the first word as the verb and the rest as its argument. When the verb is unknown, or its
// argument does not fit, the whole trimmed message is captured, so ordinary sentences are kept as
// notes.
Command parse_chat(std::string_view text) {
  const std::string msg = trim(text);
  // word and rest are views into msg, which must stay unchanged while they are in use.
  std::string_view word = msg, rest;
  if (size_t sp = msg.find(' '); sp != std::string::npos) {
    word = std::string_view(msg).substr(0, sp);
    rest = std::string_view(msg).substr(sp + 1);
  }
  // The first space may lie beyond a line break. With "note" on one line and "Plan B" on the next,
  // the word is first cut as "note" plus "Plan", then shortened to "note", and rest starts over as
  // "Plan B".
  if (size_t nl = word.find('\n'); nl != std::string_view::npos) {
    word = word.substr(0, nl);
    rest = std::string_view(msg).substr(nl + 1);
  }
  if (word.starts_with('/')) word.remove_prefix(1);
  std::string verb = lower(word);
  // "/note@bot" becomes "note". A leading "@" is left alone, so "@bot hi" is no verb and gets
  // captured.
  if (size_t at = verb.find('@'); at != std::string::npos && at > 0) verb.resize(at);
  const std::string arg = trim(rest);

  Command c;
  auto capture = [&] {
    c.action = action_capture;
    c.text = msg;
  };
  // Reached by an empty message and by a lone "/".
  if (verb.empty()) {
    c.action = action_help;
    return c;
  }
  auto it = verbs().find(verb);
  if (it == verbs().end()) {
    capture();
    return c;
  }
  switch (it->second) {
    case Verb::Help: c.action = action_help; break;
    case Verb::Create: {
      c.action = action_create;
      std::tie(c.title, c.text) = split_first(arg);
      break;
    }
    case Verb::Append:
    case Verb::Update: {
      c.action = it->second == Verb::Append ? action_append : action_update;
      std::tie(c.note, c.text) = split_first(arg);
      break;
    }
    case Verb::Read:
      c.action = action_read;
      c.note = arg;
      break;
    case Verb::Search:
      c.action = action_search;
      c.query = arg;
      break;
    case Verb::List:
      c.action = action_list;
      // "/Projects/" becomes "Projects"; a bare "list" leaves the note empty.
      c.note = trim_chars(arg, "/ ");
      c.folder = true;
      break;
    case Verb::Move: {
      auto [from, to] = split_first(arg);
      c.action = action_move;
      // A slash at the end marks a folder and has to be read before it is cut: "Old/ |
      // Archive/Old/" moves the folder "Old" to "Archive/Old".
      c.folder = from.ends_with('/');
      c.note = std::string(cut_suffix(from, '/'));
      c.to = trim_chars(to, "/");
      break;
    }
    case Verb::Delete:
      c.action = action_delete;
      c.folder = arg.ends_with('/');
      c.note = std::string(cut_suffix(arg, '/'));
      break;
    case Verb::Daily:
      c.action = action_daily;
      c.text = arg;
      break;
    case Verb::Capture:
      c.action = action_capture;
      c.text = arg;
      break;
    case Verb::Link:
    case Verb::Start:
      // The whole argument must be a code. Otherwise "link" followed by other words is captured as
      // text, while "start" shows the help.
      if (RE2::FullMatch(arg, patterns().link_code)) {
        c.action = action_link;
        c.text = arg;
      } else if (it->second == Verb::Start) {
        c.action = action_help;
      } else {
        capture();
      }
      break;
    case Verb::Unlink:
      // With words after it, as in "disconnect the printer", the message is a note and not a
      // request to unlink.
      if (arg.empty()) {
        c.action = action_unlink;
      } else {
        capture();
      }
      break;
  }
  return c;
}

std::string user_error(const std::exception& e) {
  // Looks through the causes too, so a structured error wrapped in another one still gives its own
  // message.
  const errs::Error* se = errors::find_cause<errs::Error>(e);
  if (!se || se->kind == errs::Kind::Internal) return "Something went wrong in Korvel. Try again in a moment.";
  if (!se->fields.empty()) return se->fields.front().detail;
  return se->what();
}

// e must hold an exception, as std::rethrow_exception requires. Something thrown that is not a
// std::exception is replaced by an unstructured error and so ends in the apology.
std::string user_error(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return user_error(ex);
  } catch (...) {
    return user_error(errors::Error("unknown error"));
  }
}

}  // namespace korvel::webhooks
