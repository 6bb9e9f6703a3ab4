#pragma once
// The JSON forms of the index commands' replies, keys in their fixed order.
#include <nlohmann/json.hpp>

#include <vector>

#include "desktop/src/noteindex/links.hpp"
#include "desktop/src/noteindex/search.hpp"
#include "desktop/src/noteindex/sync.hpp"

namespace korvel::desktop::noteindex {

nlohmann::ordered_json to_json(const IndexSyncReport& report);
nlohmann::ordered_json to_json(const std::vector<SearchHit>& hits);
nlohmann::ordered_json to_json(const std::vector<NoteLinks>& notes);

}  // namespace korvel::desktop::noteindex
