#pragma once
// Helpers of the note tools that tests and the folder tools use too.
#include <string>
#include <vector>

#include "internal/mcp/server.hpp"

namespace korvel::mcp {

struct Backlink {
  std::string path;  // the linking note
  int line = 0;      // 1-based
  std::string text;  // that line, trimmed
};

// The notes whose links resolve exactly to path, in the backend's order of link sources.
// Sources are read in parallel; one that cannot be read is skipped.
std::vector<Backlink> backlinks_of(Backend& b, const std::string& vault, const std::string& path);

class Local;
// The local folder behind a vault id of a local backend, or nullptr (remote, or an unknown vault).
const Local* local_for(Backend& b, const std::string& vault);

// Parses an RFC 3339 time (fraction of a second allowed); nothing when it does not parse.
std::optional<Time> parse_rfc3339(const std::string& s);

}  // namespace korvel::mcp
