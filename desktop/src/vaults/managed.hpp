#pragma once
// The managed-vaults root: the folder "Korvel" in the user's Documents folder, where every folder
// directly inside is a vault of its own.
#include <filesystem>
#include <string_view>
#include <vector>

#include "desktop/src/lib/app.hpp"
#include "desktop/src/vaults/vaults.hpp"

namespace korvel::desktop {

class RegistryChanges;  // vaults/registry

inline constexpr std::string_view kManagedRootName = "Korvel";
inline constexpr std::string_view kFirstVaultName = "Notes";

// The root's canonical path, created when missing; throws CommandError.
std::filesystem::path managed_vaults_root(const App& app);

// True when the path's parent folder is `root`, compared component by component, exactly.
bool is_managed_path(const std::filesystem::path& root, std::string_view path);

// Not empty, not beginning with "." and not beginning with "~$".
bool is_listed_name(std::string_view name);

// The names of the vault folders of the root (real folders, not links; valid UTF-8 listed
// names), in ascending byte order. Throws CommandError when the root cannot be listed.
std::vector<std::string> managed_vault_folders(const std::filesystem::path& root);

// Brings the registry in step with the root: forgets managed vaults whose folder has gone,
// recomputes `managed`, registers new folders, creates "Notes" when there is nothing at all, and
// saves only when something changed. Gives the registry in registry order; throws CommandError.
// The first form is a sequence of its own, the second runs inside the caller's.
std::vector<LocalVault> sync_managed_vaults(Vaults& vaults, const App& app);
std::vector<LocalVault> sync_managed_vaults(RegistryChanges& changes);

}  // namespace korvel::desktop
