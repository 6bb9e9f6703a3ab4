/*
 * Gives failures and records the forms that callers and clients see. The predicates look through
 * an exception's chain of causes for one error type, and wrap adds context in front of a failure
 * while keeping that chain, so a wrapped error is still recognised. The to_json overloads fix key
 * order by filling an ordered_json object, and NoteInfo's goes through format_time for its
 * timestamp. Nothing here keeps state.
 */
#include "internal/mcp/backend.hpp"

#include <cstdio>
#include <ctime>

namespace korvel::mcp {

// The base class is initialised before current_, so the message has copied the version before the
// string is moved away.
ConflictError::ConflictError(std::string current)
    : errors::Error("the note changed since base_version_id (it is now at version " + current +
                   "); read it again and retry"),
      current_(std::move(current)) {}

bool is_not_found(const std::exception& e) { return errors::find_cause<NotFoundError>(e) != nullptr; }
bool is_already_exists(const std::exception& e) { return errors::find_cause<AlreadyExistsError>(e) != nullptr; }
bool is_not_available(const std::exception& e) { return errors::find_cause<NotAvailableError>(e) != nullptr; }
const ConflictError* as_conflict(const std::exception& e) { return errors::find_cause<ConflictError>(e); }

errors::Error wrap(const std::string& text, std::exception_ptr cause) {
  std::string inner;
  // Rethrowing is how the text is got out of an exception_ptr, so cause must not be null.
  try {
    std::rethrow_exception(cause);
  } catch (const std::exception& e) {
    inner = e.what();
  } catch (...) {
    inner = "unknown error";
  }
  return errors::Error(text + ": " + inner, cause);
}

std::string format_time(Time t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  int64_t secs = ns / 1000000000;
  int64_t frac = ns % 1000000000;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder. One
  // nanosecond before the epoch gives secs 0 and frac -1, corrected to -1 and 999999999, which
  // prints as 23:59:59.999999999 on 1969-12-31.
  if (frac < 0) {
    frac += 1000000000;
    --secs;
  }
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out = buf;
  if (frac != 0) {
    char fb[16];
    // Padding to nine digits keeps leading zeros: 120 ms becomes ".120000000", then ".12". A
    // non-zero frac guarantees a digit that stops the trimming.
    std::snprintf(fb, sizeof fb, ".%09lld", static_cast<long long>(frac));
    std::string f = fb;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out + "Z";
}

void to_json(nlohmann::ordered_json& j, const Vault& v) { j = nlohmann::ordered_json{{"id", v.id}, {"name", v.name}}; }

void to_json(nlohmann::ordered_json& j, const NoteInfo& n) {
  j = nlohmann::ordered_json::object();
  j["path"] = n.path;
  j["version"] = n.version;
  j["size"] = n.size;
  j["updated_at"] = format_time(n.updated_at);
}

void to_json(nlohmann::ordered_json& j, const Hit& h) {
  j = nlohmann::ordered_json::object();
  j["path"] = h.path;
  j["title"] = h.title;
  if (!h.snippet.empty()) j["snippet"] = h.snippet;
  if (h.line != 0) j["line"] = h.line;
}

void to_json(nlohmann::ordered_json& j, const TagCount& t) { j = nlohmann::ordered_json{{"tag", t.tag}, {"notes", t.notes}}; }

void to_json(nlohmann::ordered_json& j, const DriveReference& d) {
  j = nlohmann::ordered_json::object();
  j["id"] = d.id;
  j["title"] = d.title;
  j["mime_type"] = d.mime_type;
  j["url"] = d.url;
  j["state"] = d.state;
}

void to_json(nlohmann::ordered_json& j, const DriveText& d) {
  j = nlohmann::ordered_json::object();
  j["reference"] = d.reference;
  j["format"] = d.format;
  j["text"] = d.text;
  j["truncated"] = d.truncated;
}

void to_json(nlohmann::ordered_json& j, const Passage& p) {
  j = nlohmann::ordered_json::object();
  j["vault_id"] = p.vault_id;
  j["path"] = p.path;
  j["title"] = p.title;
  // Empty or zero means the passage has no such detail, so the key is left out.
  if (!p.type.empty()) j["type"] = p.type;
  if (!p.heading_path.empty()) j["heading_path"] = p.heading_path;
  if (p.start_line != 0) j["start_line"] = p.start_line;
  if (p.end_line != 0) j["end_line"] = p.end_line;
  if (p.page != 0) j["page"] = p.page;
  j["text"] = p.text;
  j["score"] = p.score;
}

}  // namespace korvel::mcp
