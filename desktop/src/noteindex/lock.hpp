#pragma once
// The common start of the index commands: find the vault, take the index lock of Vaults and open
// the vault's database on first use. The lock stays held until the returned value goes away.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "desktop/src/lib/app.hpp"
#include "desktop/src/noteindex/database.hpp"
#include "desktop/src/noteindex/sync.hpp"
#include "desktop/src/vaults/vaults.hpp"

namespace korvel::desktop {

struct LockedNoteIndex {
  std::unique_lock<std::mutex> lock;  // Vaults::indexes_mutex
  std::filesystem::path folder;       // the vault's canonical folder
  std::shared_ptr<NoteIndex> index;
};

// Throws CommandError: find_vault's texts, "invalid vault id" for an id that cannot name a file,
// "unknown path" without a data folder, the system error's text when the index folder cannot be
// made, the database's text when the file cannot be opened. Nothing is cached on failure. The
// database is <data folder>/index/<id>.sqlite, its folder created private (app_folder).
LockedNoteIndex lock_note_index(Vaults& vaults, const App& app, std::string_view id);

// The vault walk and checked file read of the vault layer, in the form the index core takes.
noteindex::VaultFiles vault_files();

}  // namespace korvel::desktop
