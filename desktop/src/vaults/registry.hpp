#pragma once
// The registry of local vaults: `vaults.json` in the application's folder, cached in `Vaults`
// after its first use. Failures throw CommandError with the text that reaches the page.
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/lib/app.hpp"
#include "desktop/src/lib/app_folders.hpp"
#include "desktop/src/lib/command.hpp"
#include "desktop/src/vaults/vaults.hpp"

namespace korvel::desktop {

inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";
inline constexpr std::string_view kUnknownVaultText = "unknown vault";
// A folder's path as the registry stores it: its bytes, with anything that is not UTF-8 replaced by
// U+FFFD.
std::string stored_path_text(const std::filesystem::path& p);
// The path of vaults.json, creating the application's folder when it is missing.
std::filesystem::path vault_registry_path(const App& app);

// One whole read-change-save sequence of the registry, holding Vaults::registry_changes_mutex from
// construction to destruction. Functions that take one run inside the caller's sequence and do
// not lock again (the lock is not re-entrant). When the sequence saved the registry, the saved
// hook runs as it ends, after the lock is released.
class RegistryChanges {
 public:
  RegistryChanges(Vaults& vaults, const App& app);
  ~RegistryChanges();
  RegistryChanges(const RegistryChanges&) = delete;
  RegistryChanges& operator=(const RegistryChanges&) = delete;

  Vaults& vaults() const { return vaults_; }
  const App& app() const { return app_; }

 private:
  friend void save_vault_registry(RegistryChanges& changes, std::vector<LocalVault> list);

  Vaults& vaults_;
  const App& app_;
  std::unique_lock<std::mutex> lock_;
  bool saved_ = false;
};

// A copy of the registry, in registry order. The first successful call reads the file; a missing,
// unreadable or invalid file reads as an empty registry.
std::vector<LocalVault> load_vault_registry(Vaults& vaults, const App& app);

// Writes the list as the new registry (atomically) and then makes it the cache. An invalid
// vaults.json that was never read successfully is first set aside under a timestamped name. The
// first form is a sequence of its own.
void save_vault_registry(Vaults& vaults, const App& app, std::vector<LocalVault> list);
void save_vault_registry(RegistryChanges& changes, std::vector<LocalVault> list);

// A copy of the first record with this id (byte for byte), or "unknown vault".
LocalVault find_vault_record(Vaults& vaults, const App& app, std::string_view id);

// The canonical form of a path that names an existing folder; the system error's text, or
// "not a folder".
std::filesystem::path check_vault_folder(const std::filesystem::path& path);

// The compact JSON text of a record, for command results.
std::string write_local_vault(const LocalVault& vault);

// A new vault id: a random version 4 UUID, lower case with hyphens.
std::string vault_id_text();

// The written form of vaults.json (two-space indent, no line break at the end).
std::string vault_registry_text(const std::vector<LocalVault>& list);

// Reads vaults.json bytes by the registry's strict rules; nothing when they break a rule.
std::optional<std::vector<LocalVault>> parse_vault_registry(std::string_view bytes);

}  // namespace korvel::desktop
