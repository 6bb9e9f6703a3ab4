#pragma once
// The managed state of the vault subsystem: the cached registry, the folder watchers of open
// vaults and the open note-index databases, each behind a lock of its own.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvel::desktop {

struct LocalVault {
  std::string id;
  std::string name;
  std::string path;
  std::optional<std::string> remote_id;
  bool managed = false;

  bool operator==(const LocalVault&) const = default;
};

class App;
class VaultWatcher;  // the folder watcher of an open vault (vaults/watch)
class NoteIndex;     // the open index database of a vault (noteindex)

struct Vaults {
  std::mutex registry_mutex;
  std::optional<std::vector<LocalVault>> registry;  // guarded by registry_mutex; absent until first use
  // Set (under registry_mutex) when an unexpected failure escaped while the lock was held; from
  // then on registry reads and cache updates fail with "poisoned lock: another task failed inside".
  bool registry_poisoned = false;
  // Set (under registry_mutex) when vaults.json was there but could not be read or was invalid:
  // the next save first moves it aside under a timestamped name instead of overwriting it.
  bool registry_file_bad = false;
  // Serialises whole read-change-save sequences (sync, create, link, forget...) so that two
  // threads cannot overwrite each other's change or register one folder twice; held through a
  // RegistryChanges (vaults/registry), taken once per sequence. Always taken before
  // registry_mutex, never while holding it.
  std::mutex registry_changes_mutex;
  // Called once after a sequence that saved the registry ends, without any lock held; the
  // start-up installs the MCP restart here so the served vaults follow the registry. May be empty.
  // It may read the registry or start a change of its own.
  std::function<void(const App&)> on_registry_saved;

  std::mutex watchers_mutex;
  std::map<std::string, std::shared_ptr<VaultWatcher>> watchers;  // guarded by watchers_mutex

  // Held for the whole of every index command: index work of all vaults runs one call at a time.
  std::mutex indexes_mutex;
  std::map<std::string, std::shared_ptr<NoteIndex>> indexes;  // guarded by indexes_mutex
};

}  // namespace korvel::desktop
