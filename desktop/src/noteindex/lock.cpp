/*
 * Gives the index commands a locked, opened database and adapts the vault layer's file functions
 * to the callbacks that the index core takes. lock_note_index looks up the vault, checks the id,
 * takes the mutex and then finds or opens the index in the shared map. vault_files wraps the walk,
 * the lookup and the read of a single file, turning their results into WalkedFile values or text.
 */
#include "desktop/src/noteindex/lock.hpp"

#include "common/fs.hpp"
#include "common/random.hpp"
#include "desktop/src/lib/app_folders.hpp"
#include "desktop/src/lib/command.hpp"
#include "desktop/src/vaults/files.hpp"
#include "desktop/src/vaults/paths.hpp"

namespace korvel::desktop {

LockedNoteIndex lock_note_index(Vaults& vaults, const App& app, std::string_view id) {
  LockedNoteIndex locked;
  locked.folder = find_vault(vaults, app, id);
  // A registry edited by hand could hold any id; only safe ones may name the database file.
  if (!rnd::is_file_safe_id(id)) throw CommandError("invalid vault id");

  // Taken before the map is searched, so two callers cannot both miss the entry and open the same
  // file twice.
  locked.lock = std::unique_lock(vaults.indexes_mutex);
  auto it = vaults.indexes.find(std::string(id));
  if (it == vaults.indexes.end()) {
    // The index holds the words of every note: its folder is the user's alone, like the rest.
    const auto file = app_folder(app, "index") / (std::string(id) + ".sqlite");
    std::shared_ptr<NoteIndex> opened;
    try {
      opened = noteindex::open_note_index(file);
    } catch (const noteindex::DbError& e) {
      throw CommandError(e.what());
    }
    // Reached only once the open has succeeded; a throw above leaves the map without an entry, and
    // the next call tries again.
    it = vaults.indexes.emplace(std::string(id), std::move(opened)).first;
  }
  if (!it->second) throw CommandError("index not open");
  // A shared pointer, so the caller's index stays alive even if the map entry is dropped.
  locked.index = it->second;
  return locked;
}

noteindex::VaultFiles vault_files() {
  noteindex::VaultFiles files;
  files.walk = [](const std::filesystem::path& folder) {
    std::vector<noteindex::WalkedFile> out;
    auto entries = walk_vault_files(folder);
    out.reserve(entries.size());
    for (auto& e : entries) out.push_back({std::move(e.name), e.size, e.mtime_ms});
    return out;
  };
  files.find = [](const std::filesystem::path& folder, const std::string& name) -> std::optional<noteindex::WalkedFile> {
    auto e = find_vault_file(folder, name);
    if (!e) return std::nullopt;
    return noteindex::WalkedFile{std::move(e->name), e->size, e->mtime_ms};
  };
  files.read = [](const std::filesystem::path& folder, const std::string& name) -> std::optional<std::string> {
    try {
      return fs::try_read_small_file(resolve_vault_path(folder, name), noteindex::kMaxNoteBytes);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  return files;
}

}  // namespace korvel::desktop
