/*
 * Builds the JSON replies for a sync report, search hits and note links. Each overload copies its
 * fields in the order written here, and the ordered JSON type keeps that order; the plain type
 * would sort the keys.
 */
#include "desktop/src/noteindex/replies.hpp"

namespace korvel::desktop::noteindex {

nlohmann::ordered_json to_json(const IndexSyncReport& report) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["indexed"] = report.indexed;
  out["removed"] = report.removed;
  out["total"] = report.total;
  out["ms"] = report.ms;
  return out;
}

nlohmann::ordered_json to_json(const std::vector<SearchHit>& hits) {
  // Created as an array from the start, so no hits gives [] and not null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& hit : hits) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["path"] = hit.path;
    item["score"] = hit.score;
    item["snippet"] = hit.snippet;
    item["line"] = hit.line;
    out.push_back(std::move(item));
  }
  return out;
}

nlohmann::ordered_json to_json(const std::vector<NoteLinks>& notes) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& note : notes) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["path"] = note.path;
    // The list of strings converts to a JSON array, empty when the note has no links.
    item["links"] = note.links;
    item["tags"] = note.tags;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace korvel::desktop::noteindex
