#pragma once
// The sync state file of one sync folder: the cursor into the server's change feed and every file
// of the remote vault as it was last in step with the folder.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "internal/apiclient/values.hpp"

namespace korvel::syncclient {

struct Entry {
  apiclient::Uuid file_id;
  apiclient::Uuid version_id;
  std::string path;
  std::string hash;  // empty when deleted
  bool deleted = false;
  bool operator==(const Entry&) const = default;
};

// What the sync folder is, as the file system knows it: its device, inode and time of birth (in
// nanoseconds; 0 where the file system keeps none). A folder deleted and made again (which may get
// the freed inode number back), or a mount point where a drive is not mounted, is another folder,
// however alike their names.
struct FolderId {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint64_t born = 0;
  bool operator==(const FolderId&) const = default;
};

struct State {
  apiclient::Uuid vault_id;
  int64_t cursor = 0;
  std::map<std::string, Entry> files;  // by file id text
  std::optional<apiclient::Uuid> device;
  // The sync folder that this state was last in step with; absent in files of older versions.
  std::optional<FolderId> folder;
  // Server versions that the folder could not hold when they came (by file id), tried again at
  // the start of every sync until one of the file's versions is written.
  std::map<std::string, Entry> skipped;

  // Compact JSON: vault_id, cursor, files (by id, ascending), device_id when present, then folder
  // ({"dev":..,"ino":..,"born":..}) when known and skipped (as files) when not empty.
  std::string encode() const;
  // Folder created 0700, file written 0600 through a temporary file.
  void save(const std::string& path) const;
  bool operator==(const State&) const = default;
};

// A state file holds some 200 bytes a file: this is room for a vault of a million files, and keeps
// a stray huge file from being read whole.
inline constexpr size_t kMaxStateBytes = size_t{256} << 20;

// A missing file gives a fresh state for the vault; one that is not a regular file, or is larger
// than kMaxStateBytes, fails naming it; another vault's file fails with
// "syncclient: state file belongs to another vault"; a file whose content is not a state fails
// with "syncclient: state file PATH is not valid: " and what is wrong, naming the keys as the file
// spells them.
State load_state(const std::string& path, const apiclient::Uuid& vault);
State decode_state(std::string_view text);

// One sync folder's state file as this program last read or wrote it. Saving a state equal to
// that, to a file that is still the one read or written (same device, inode, size and times),
// writes nothing: a sync that finds nothing new would otherwise write and flush the whole file
// after the change feed's page and again at its end. A file removed or replaced meanwhile is
// written again.
class StateFile {
 public:
  StateFile() = default;
  explicit StateFile(std::string path) : path_(std::move(path)) {}

  // load_state of the file.
  State load(const apiclient::Uuid& vault);
  // State::save of st, unless the file already holds it.
  void save(const State& st);

 private:
  struct Stamp {
    uint64_t dev = 0, ino = 0;
    int64_t size = 0;
    int64_t mtime_ns = 0, ctime_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  // The file's stamp now; nothing when it cannot be looked at.
  std::optional<Stamp> stamp() const;

  std::string path_;
  std::optional<State> held_;   // what the file holds, as last read or written
  std::optional<Stamp> stamp_;  // the file's stamp then
};

}  // namespace korvel::syncclient
