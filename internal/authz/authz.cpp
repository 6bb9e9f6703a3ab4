/*
 * Keeps one fixed table from API-token scopes to permission actions, built at the first call of
 * scope_actions() and shared afterwards.
 */
#include "internal/authz/authz.hpp"

namespace korvel::authz {

const std::map<Scope, Action>& scope_actions() {
  static const std::map<Scope, Action> m = {
      {"notes:create", "note.create"},     {"notes:edit", "note.edit"},         {"folders:create", "folder.create"},
      {"folders:edit", "folder.edit"},     {"templates:edit", "template.edit"},
  };
  return m;
}

void init() { scope_actions(); }

}  // namespace korvel::authz
