#pragma once
// The managed state of the vault subsystem: the cached registry, the folder watchers of open
// vaults and the open note-index databases, each behind a lock of its own.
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

class VaultWatcher;  // the folder watcher of an open vault (vaults/watch)
class NoteIndex;     // the open index database of a vault (noteindex)

struct Vaults {
  std::mutex registry_mutex;
  std::optional<std::vector<LocalVault>> registry;  // absent until first use

  std::mutex watchers_mutex;
  std::map<std::string, std::shared_ptr<VaultWatcher>> watchers;

  // Held for the whole of every index command: index work of all vaults runs one call at a time.
  std::mutex indexes_mutex;
  std::map<std::string, std::shared_ptr<NoteIndex>> indexes;
};

}  // namespace korvel::desktop
