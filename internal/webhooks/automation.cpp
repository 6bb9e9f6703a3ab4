// Automation tools and custom code: one JSON action per request, authenticated by the
// integration's action key.
#include "internal/webhooks/adapters.hpp"
#include "internal/webhooks/json.hpp"
#include "internal/webhooks/text.hpp"

namespace korvel::webhooks {
namespace {

// The fields a request may carry, bound to their JSON names in visit. path and note, like content
// and text, are alternatives that parse_automation settles. An empty field counts there as not
// given.
struct AutomationBody {
  std::string action, title, path, note, content, text, query, to, folder;
  template <class V> void visit(V& v) {
    v("action", action); v("title", title); v("path", path); v("note", note); v("content", content);
    v("text", text); v("query", query); v("to", to); v("folder", folder);
  }
};

nlohmann::json note_json(const Service& s, const hook& h, const Note& n, bool with_url) {
  nlohmann::json j = {{"id", n.id.str()}, {"path", n.path}, {"title", title_of(n.path)}};
  if (with_url) j["url"] = note_url(s, h.vault_id.str(), n.path);
  return j;
}

}  // namespace

// The first place with a non-empty key wins, and a wrong key there is not followed by a try at the
// next place. "Bearer " is 7 characters long, so the header counts only if something follows it.
// The scheme is matched in exact case.
std::string automation_key(const Request& r) {
  const std::string auth = r.header("Authorization").value_or("");
  if (auth.starts_with("Bearer ") && auth.size() > 7) return auth.substr(7);
  if (auto k = r.header("X-Korvel-Key"); k && !k->empty()) return *k;
  return parse_form(query_of(r.url)).get("key");
}

Parsed parse_automation(const Service&, const hook& h, const Request& r, std::string_view body) {
  // The key is checked before the body is read, so a caller without it learns nothing about the
  // body.
  if (!equal(automation_key(r), h.in.key)) throw Unverified();
  Parsed out;
  Command& c = out.cmd;
  AutomationBody b;
  if (!read_json(body, b)) {
    // An unreadable body becomes a command of its own and not an exception, unlike a wrong key.
    c.action = action_invalid;
    return out;
  }
  c.action = lower(b.action);
  c.title = b.title;
  c.note = cmp_or({b.path, b.note});
  c.text = cmp_or({b.content, b.text});
  c.query = b.query;
  c.to = b.to;
  // The folder becomes the target only when neither path nor note is given.
  if (!b.folder.empty() && b.path.empty() && b.note.empty()) {
    c.note = b.folder;
    c.folder = true;
  }
  if (c.action == action_create) {
    // Trimming the slashes makes "/Ideas/" and "Plan" into "Ideas/Plan". Without any title, the
    // path "Ideas/Plan.md" supplies "Plan".
    if (!b.folder.empty() && !b.title.empty()) c.title = trim_chars(b.folder, "/") + "/" + b.title;
    if (c.title.empty() && !b.path.empty()) c.title = title_of(b.path);
  }
  return out;
}

void reply_automation(const Service& s, const hook& h, ResponseWriter& w, const Command& c, const Reply& r) {
  if (!r.error.empty()) {
    // The status depends on the wording of the error, so rewording a message can change it.
    // "turned off" is tested first: "No note & turned off" gives 403, not 404.
    int status = r.error.find("turned off") != std::string::npos ? 403 : r.error.starts_with("No note") ? 404 : 400;
    write_json(w, status, {{"ok", false}, {"error", r.error}});
    return;
  }
  nlohmann::json j = {{"ok", true}, {"action", c.action}};
  if (r.note) {
    // The link is left out after a delete.
    nlohmann::json n = note_json(s, h, *r.note, c.action != action_delete);
    n["version_id"] = r.note->version_id.str();
    if (c.action == action_read && r.note->content) n["content"] = *r.note->content;
    j["note"] = std::move(n);
  }
  if (r.list) {
    j["folder"] = r.list->folder;
    nlohmann::json notes = nlohmann::json::array();
    for (const auto& n : r.list->notes) notes.push_back(note_json(s, h, n, true));
    j["notes"] = std::move(notes);
    // Other actions that return a listing, such as daily, get a count in place of the folders.
    if (c.action == action_list) {
      j["folders"] = r.list->folders.empty() ? nlohmann::json::array() : nlohmann::json(r.list->folders);
    } else {
      j["count"] = r.list->notes.size();
    }
  }
  if (c.action == action_search) {
    nlohmann::json results = nlohmann::json::array();
    for (const auto& hit : r.hits) {
      results.push_back({{"path", hit.path},
                         {"title", title_of(hit.path)},
                         {"snippet", hit.snippet},
                         {"url", note_url(s, h.vault_id.str(), hit.path)}});
    }
    j["results"] = std::move(results);
  }
  if (c.action == action_help) j["text"] = plain(r.text);
  write_json(w, 200, j);
}

}  // namespace korvel::webhooks
