#pragma once
// Keeping a vault's index in step with its folder: a whole-folder sync that skips unchanged
// notes, and an update of given paths. Both commit all their changes or none.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/noteindex/database.hpp"

namespace korvel::desktop::noteindex {

// One file of a vault as the vault walk reports it.
struct WalkedFile {
  std::string name;  // vault-relative, "/" separators
  std::uint64_t size = 0;
  double mtime_ms = 0;
};

// How the index reaches a vault's files: the vault walk (sorted, never failing) and the checked
// read of one file by its vault-relative path (nothing when it cannot be read). A sync of many
// notes calls `read` from a helper thread, one call at a time.
struct VaultFiles {
  std::function<std::vector<WalkedFile>(const std::filesystem::path& folder)> walk;
  std::function<std::optional<std::string>(const std::filesystem::path& folder, const std::string& name)> read;
};

struct IndexSyncReport {
  std::uint64_t indexed = 0;
  std::uint64_t removed = 0;
  std::uint64_t total = 0;
  std::uint64_t ms = 0;
};

IndexSyncReport sync_index(NoteIndex& db, const std::filesystem::path& folder, const VaultFiles& files);
std::uint64_t update_index(NoteIndex& db, const std::filesystem::path& folder, const VaultFiles& files,
                           const std::vector<std::string>& paths);

}  // namespace korvel::desktop::noteindex
