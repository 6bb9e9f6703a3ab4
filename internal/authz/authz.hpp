#pragma once
// Who a request of the server runs for, and the permission action each API-token scope grants.
#include <map>
#include <string>
#include <vector>

#include "internal/apiclient/values.hpp"

namespace korvel::authz {

using Scope = std::string;
using Action = std::string;

struct Principal {
  std::string kind;
  apiclient::Uuid id;
  std::vector<apiclient::Uuid> groups;
  bool token = false;
  std::vector<Scope> scopes;
  std::vector<apiclient::Uuid> vaults;
  apiclient::Uuid session_id;
  bool mcp = false;
};

// API-token scope to the action it grants ("notes:create" to "note.create" and so on).
const std::map<Scope, Action>& scope_actions();

// Builds the package's table; the program calls it once at start (first use builds it otherwise).
void init();

}  // namespace korvel::authz
