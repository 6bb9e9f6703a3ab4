#pragma once
// The sync client: keeps one local folder (the sync folder) in step with one remote vault, in
// rounds of pulling the server's change feed, applying it to the folder, collecting the local
// changes as commit operations, uploading missing contents and committing.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/apiclient/types.hpp"
#include "internal/cancel/context.hpp"
#include "internal/syncclient/local.hpp"
#include "internal/syncclient/log.hpp"
#include "internal/syncclient/remote.hpp"
#include "internal/syncclient/state.hpp"

namespace korvel::syncclient {

struct WatchOptions;

struct Options {
  std::string dir;         // absolute sync folder
  std::string state_path;
  std::string device_name;  // in conflict-copy names; "device" when empty
  std::optional<apiclient::Uuid> device_id;
  std::function<TimePoint()> now;
};

// One version of a file as the change feed or the tree gives it.
struct RemoteVersion {
  apiclient::Uuid file_id;
  apiclient::Uuid version_id;
  std::string path;
  std::string hash;  // empty when absent
  bool deleted = false;
};

// One local change to commit: the operation the server is sent, and what it changes in the state
// once the server accepts it.
struct PendingOp {
  enum class Kind { Create, Update, Rename, Delete };
  Kind kind = Kind::Create;
  apiclient::Uuid file_id;          // the entry's (zero for Create)
  apiclient::Uuid base_version_id;  // the entry's version (none for Create)
  std::string path;  // the path to record (Create, Rename) or the entry's path (Update, Delete)
  std::string hash;  // the content to record and upload (Create, Update)
  std::string disk;  // the local file to read that content from (Create, Update)
  int64_t size = 0;  // its size (Create, Update)

  // A new file, a content change (or revival) of an entry, a move of one, or its removal.
  static PendingOp create(const LocalFile& f);
  static PendingOp update(const Entry& e, const LocalFile& f);
  static PendingOp rename(const Entry& e, const std::string& to);
  static PendingOp remove(const Entry& e);
  // The operation as the server is sent it.
  apiclient::CommitOp commit_op() const;
};

// How far a Sync has come, for a progress display.
struct Progress {
  enum class Stage { Reading, Downloading, Uploading } stage = Stage::Reading;
  // Reading: files read so far; Downloading: changes still to apply; Uploading: files still to
  // upload in this Sync, over all its commits.
  int64_t files = 0;
  int64_t bytes = 0;  // bytes downloaded and uploaded by this Sync so far
  bool last = false;  // the stage's final count (the folder read whole): worth showing at once
};

// A conflict copy made by a Sync: the copy's vault path, and the path whose local version it keeps.
struct ConflictCopy {
  std::string copy;
  std::string of;
};

class Client {
 public:
  // Loads the state for the remote's vault and creates the folder when needed. A folder that is
  // missing although it was synced before is not re-created: it may be an unmounted drive, and an
  // empty folder would read as "every file deleted".
  static std::unique_ptr<Client> create(std::shared_ptr<Remote> remote, const std::string& dir,
                                     const std::string& state_path, const std::string& device_name,
                                     std::optional<apiclient::Uuid> device_id,
                                     std::function<TimePoint()> now = nullptr);

  // Vault paths touched on disk by the last Sync, ascending byte order.
  std::vector<std::string> changed() const;
  // Files of the folder that the last scan left out because the vault path rules refuse their
  // names (see ScanResult::refused).
  const std::vector<std::string>& refused() const { return refused_; }

  // Rounds until nothing is left to commit. A round that pulls nothing and gets nothing committed
  // (a refused commit with no news from the server) counts against a limit of 10; after that,
  // "syncclient: sync is stuck; changes keep conflicting". Rounds that move on do not count, so a
  // first sync of any number of files finishes in one run.
  void sync(const cancel::Context& ctx);

  // Watch mode (watch.cpp): syncs at start, after a quiet period following file events, on
  // realtime signals and on the fallback period; returns when ctx ends.
  void watch(const cancel::Context& ctx, const WatchOptions& opts);

  const State& state() const { return st_; }
  const Options& options() const { return opt_; }
  const std::string& skip() const { return skip_; }
  const Remote& remote() const { return *remote_; }

  // The steps of a round, open to tests.
  void pull(const cancel::Context& ctx);
  void resnapshot(const cancel::Context& ctx);
  void apply_remote(const cancel::Context& ctx, const RemoteVersion& r);
  // apply_remote, but a version that the sync folder refuses to hold is reported and skipped:
  // false then.
  bool apply_or_skip(const cancel::Context& ctx, const RemoteVersion& r);
  std::vector<PendingOp> collect();
  void upload_missing(const cancel::Context& ctx, const std::vector<PendingOp>& records);
  // Gives the number of results recorded in the state.
  size_t apply_results(const apiclient::CommitResult& result, const std::vector<PendingOp>& records);

  // Conflict copies made by the last Sync, in the order made.
  const std::vector<ConflictCopy>& conflict_copies() const { return conflicts_; }
  // Called as a Sync goes on (often: the receiver decides how often to show it).
  void set_progress(std::function<void(const Progress&)> fn) { progress_ = std::move(fn); }

  // Where warnings go (standard error at Info unless set).
  void set_logger(std::shared_ptr<Logger> log) { log_ = std::move(log); }

  // Tests only: commits of at most this many operations instead of 1000.
  void set_commit_batch_for_test(size_t ops) { commit_batch_ = ops; }
  void rescan();

 private:
  Client() = default;

  std::string full(const std::string& vault_path) const { return opt_.dir + "/" + vault_path; }
  std::map<std::string, const Entry*> live_by_key() const;
  bool taken(const std::string& key) const;
  std::string read_local(const LocalFile& f) const;
  void write_local(const std::string& path, const std::string& bytes);
  // write_local for server content: any file at the path that this client does not hold as the
  // tracked local file `keep` is moved aside as a conflict copy first.
  void write_downloaded(const std::string& path, const std::string& bytes, const LocalFile* keep);
  void remove_local(const std::string& disk);
  void to_conflict_copy(const LocalFile& f);
  // The cases of apply_remote: a deletion, a file new here, and a known file changed, moved or
  // back (whose local file follow_remote_move moves along, giving the current one).
  void apply_remote_delete(Entry& e, const RemoteVersion& r);
  void apply_remote_new(const cancel::Context& ctx, const RemoteVersion& r);
  void apply_remote_change(const cancel::Context& ctx, Entry& e, const RemoteVersion& r);
  std::optional<LocalFile> follow_remote_move(const Entry& e, const RemoteVersion& r);
  // The steps of collect: live entries (changed, moved or gone here), the check that a folder
  // whose files all look deleted is still the folder that was synced, revivals of deleted
  // entries, and new files.
  size_t collect_live(const std::vector<const Entry*>& entries, const std::vector<const LocalFile*>& untracked,
                      std::set<std::string>& claimed, std::vector<PendingOp>& ops) const;
  void check_folder_before_deleting(size_t live, size_t deletes);
  void collect_revivals(const std::vector<const Entry*>& entries, const std::map<std::string, const Entry*>& live,
                        std::set<std::string>& claimed, std::vector<PendingOp>& ops) const;
  void resolve_both_changed(const cancel::Context& ctx, const Entry& e, const LocalFile& c, const RemoteVersion& r);
  bool folder_is_empty() const;
  // What the sync folder is now; nothing when it cannot be looked at.
  std::optional<FolderId> folder_id() const;
  // remote_->download, counted in the progress.
  std::string download(const cancel::Context& ctx, const std::string& hash);
  void report(Progress::Stage stage, int64_t files, bool last = false) const;
  // Renames the file at path, which the client does not hold in `local`, to a conflict copy.
  void move_aside(const std::string& path);
  // Whether a folder on the way to vault_path is a symbolic link (or not a folder).
  bool leads_through_link(const std::string& vault_path) const;
  // Throws when it does.
  void ensure_no_link(const std::string& vault_path) const;

  Options opt_;
  std::shared_ptr<Remote> remote_;
  State st_;
  StateFile state_file_;
  std::map<std::string, LocalFile> local_;
  std::set<std::string> unreadable_;
  // Keys of server files that this Sync could not write here: not taken for deleted.
  std::set<std::string> unwritable_;
  std::vector<std::string> refused_;
  std::vector<ConflictCopy> conflicts_;
  std::function<void(const Progress&)> progress_;
  int64_t moved_ = 0;  // bytes downloaded and uploaded by the current Sync
  bool show_reading_ = false;  // the next scan is the first of the current Sync
  int64_t upload_total_ = 0;   // files with content to commit, by the last collect (before batching)
  std::string skip_;
  std::set<std::string> changed_;
  size_t commit_batch_ = 1000;
  // When this client was made: temporary files of ours older than that are left by a killed run.
  TimePoint started_{};
  std::shared_ptr<Logger> log_;
};

}  // namespace korvel::syncclient
