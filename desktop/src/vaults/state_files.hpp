#pragma once
// The web interface's per-vault state, one file per vault id in the folder "vault-state".
#include <filesystem>
#include <string_view>

#include "desktop/src/lib/app.hpp"

namespace korvel::desktop {

// The state folder, created when missing; throws CommandError.
std::filesystem::path vault_state_dir(const App& app);

// The state file of a vault id; throws CommandError("unknown vault") for an id that must not
// name a file (see rnd::is_file_safe_id).
std::filesystem::path vault_state_file(const std::filesystem::path& state_dir, std::string_view id);

}  // namespace korvel::desktop
