#pragma once
// One vault folder on this machine, read and changed on every call straight from the disk, so
// answers always reflect what other programs did meanwhile. The one thing kept between calls is
// the link index behind backlinks (linkindex.hpp), which the folder's change events keep exact.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fs.hpp"
#include "internal/mcp/backend.hpp"
#include "internal/mcp/linkindex.hpp"

namespace korvel::mcp {

// Whether a folder, by its lower-case name (simple case mapping), is one the service never lists,
// enters or changes.
bool is_ignored_folder(std::string_view lower);

// Whether a folder below the root (a relative path) is one that walks never enter, and so is
// left unwatched: hidden names and the ignored folders.
bool skip_watch_dir(std::string_view relative_dir);

// The most that is read of one note: searches, tags and link scans pass over larger files (they
// are still listed), and read_note refuses them rather than holding gigabytes in memory.
inline constexpr int64_t kMaxNoteBytes = int64_t{16} << 20;

class Local : public Backend {
 public:
  // Opens the folder (made absolute, symbolic links resolved); throws when it is not a folder.
  static std::shared_ptr<Local> new_local(const std::string& dir);

  const std::string& id() const { return id_; }
  const std::string& name() const { return name_; }
  const std::filesystem::path& root() const { return root_; }
  void set_id(std::string id) { id_ = std::move(id); }
  void set_name(std::string name) { name_ = std::move(name); }
  // The clock behind the time stamps of trashed names (tests pin it).
  void set_clock(std::function<Time()> now) { now_ = std::move(now); }

  struct Resolved {
    std::string path;             // normalised vault path
    std::filesystem::path disk;   // where it lives on disk
  };
  // Checks a client's vault path and finds its place on disk; throws the path refusals.
  Resolved full(const std::string& p) const;

  struct LocalFile {
    std::string path;  // vault path as spelled on disk
    int64_t size = 0;
    Time mtime{};
  };
  // Every visible regular file of the vault in lexical walk order; never fails.
  std::vector<LocalFile> walk() const;
  // The vault paths of walk(), found without looking at each file's details (quicker).
  std::vector<std::string> walk_paths() const;
  // The vault paths of walk() at the vault path rel: the file itself, or every file below the
  // folder ("" is the root), in walk order; nothing when walk() would not list it.
  std::vector<std::string> walk_paths_under(const std::string& rel) const;
  // The bytes of a walked file for a scan over many notes, held in a buffer of the calling thread
  // until its next call; nothing when the file cannot be read or holds more than kMaxNoteBytes.
  std::optional<std::string_view> scan_read(const std::string& path) const;

  static std::string version(std::string_view bytes);
  // The NoteInfo of a walked file (read now for its version); throws when it cannot be read.
  NoteInfo info(const LocalFile& f) const;

  void check_vault(const std::string& vault) const;

  // The notes that may link to path, and a resolver over every path, from the link index kept
  // between calls (made on first use). Nothing when the folder's changes cannot be followed
  // (a network or FUSE file system, no watch to be had): callers then read every note.
  std::optional<LinkSources> kept_link_sources(const std::string& path) const;

  // Backend
  NoteInfo create_note(const std::string& vault, const std::string& path, const std::string& content) override;
  int64_t delete_folder(const std::string& vault, const std::string& path) override;
  void delete_note(const std::string& vault, const std::string& path, const std::string& expected) override;
  std::string kind() const override { return "local"; }
  std::vector<std::string> link_sources(const std::string& vault, const std::string& path) override;
  std::vector<DriveReference> list_drive_references(const std::string& vault) override;
  std::vector<NoteInfo> list_notes(const std::string& vault, const ListFilter& filter) override;
  std::vector<Vault> list_vaults() override;
  int64_t move_folder(const std::string& vault, const std::string& path, const std::string& new_path) override;
  NoteInfo move_note(const std::string& vault, const std::string& path, const std::string& new_path,
                    const std::string& expected) override;
  std::vector<std::string> paths(const std::string& vault) override;
  DriveText read_drive_reference(const std::string& vault, const std::string& ref) override;
  Note read_note(const std::string& vault, const std::string& path) override;
  std::vector<Hit> search(const std::string& vault, const std::string& query, int limit) override;
  std::vector<Passage> search_knowledge_base(const std::vector<std::string>& vaults, const std::string& query,
                                           int limit) override;
  std::vector<TagCount> tags(const std::string& vault) override;
  NoteInfo update_note(const std::string& vault, const std::string& path, const std::string& content,
                      const std::string& expected) override;

 private:
  Local() = default;
  // read_note's checks and answer; without content only the version is taken, read in pieces.
  Note read_checked(const std::string& vault, const std::string& path, bool content) const;
  bool exists(const Resolved& r) const;
  Note check_base(const std::string& vault, const std::string& path, const std::string& expected);
  struct Folder {
    Resolved where;
    int64_t count = 0;
  };
  Folder folder(const std::string& vault, const std::string& p) const;
  // A folder of the vault held open and a name in it: changes happen relative to the folder, so
  // nothing swapped in after a path was checked can lead them out of the vault.
  struct Place {
    fs::UniqueFd dir;
    std::string name;
    std::string disk;  // for messages
  };
  // The folder that holds vault path p (normalised), opened from the root one level at a time
  // without following links; with make, missing folders are made. Throws NotAFolderOnTheWay (in
  // local.cpp) when a level is a link or not a folder.
  Place place(const std::string& p, bool make) const;
  // place(), with a level that is a link or not a folder refused as "the path %q leaves the vault".
  Place place_in_vault(const std::string& p, bool make) const;
  Place trash_place(const std::string& vault_path, bool stamp_before_ext) const;
  void move_in_vault(const Place& from, const Place& to) const;
  void write_atomic(const Resolved& r, std::string_view bytes) const;
  std::string stamp() const;

  std::filesystem::path root_;
  std::string id_ = "local";
  std::string name_;
  std::function<Time()> now_;
  mutable std::mutex index_mu_;  // guards index_ (the index guards its own contents)
  mutable std::shared_ptr<LinkIndex> index_;
  std::mutex write_mu_;  // held by every change from its first check to its rename, with the folder's lock (local.cpp)
};

// The remote MCP server's host, named in the knowledge-base refusal.
std::string remote_host();

}  // namespace korvel::mcp
