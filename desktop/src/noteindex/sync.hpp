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

// The most that is read of one note. A larger note is indexed by its name alone (no text, tags or
// links), so a note of gigabytes is still listed without being held in memory.
inline constexpr std::uint64_t kMaxNoteBytes = std::uint64_t{16} << 20;

// How the index reaches a vault's files: the vault walk (sorted, never failing), the entry the
// walk would give for one vault-relative path (found without walking; nothing when the walk would
// not list it), and the checked read of one file by its vault-relative path (nothing when it
// cannot be read or holds more than kMaxNoteBytes). A sync of many notes calls `read` from helper
// threads, several at a time.
struct VaultFiles {
  std::function<std::vector<WalkedFile>(const std::filesystem::path& folder)> walk;
  std::function<std::optional<WalkedFile>(const std::filesystem::path& folder, const std::string& name)> find;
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
