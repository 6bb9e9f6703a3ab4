#include "desktop/src/noteindex/sync.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "common/utf8.hpp"
#include "desktop/src/noteindex/parse.hpp"
#include "desktop/src/noteindex/text.hpp"

namespace korvel::desktop::noteindex {

namespace {

// The stored rows' paths, times and sizes, sorted by path in byte order (the walk's order). The
// paths share one buffer: a vault of 100,000 notes would otherwise cost as many allocations.
class StoredRows {
 public:
  struct Row {
    std::size_t at, length;
    double mtime;
    std::int64_t size;
  };

  explicit StoredRows(NoteIndex& db) {
    Statement select(db.handle(), "SELECT path, mtime, size FROM notes");
    while (select.step()) {
      // Rows that cannot be read as text, number and integer are left out (and so re-indexed).
      if (select.column_type(0) != SQLITE_TEXT) continue;
      const int mtime_type = select.column_type(1);
      if (mtime_type != SQLITE_FLOAT && mtime_type != SQLITE_INTEGER) continue;
      if (select.column_type(2) != SQLITE_INTEGER) continue;
      const std::string_view path = select.column_text(0);
      if (!utf8::is_valid(path)) continue;
      rows_.push_back({paths_.size(), path.size(), select.column_double(1), select.column_int64(2)});
      paths_.append(path);
    }
    auto less = [&](const Row& a, const Row& b) { return path(a) < path(b); };
    // A vault indexed in one go is stored in walk order already.
    if (!std::is_sorted(rows_.begin(), rows_.end(), less)) std::sort(rows_.begin(), rows_.end(), less);
  }

  const std::vector<Row>& rows() const { return rows_; }
  std::string_view path(const Row& r) const { return std::string_view(paths_).substr(r.at, r.length); }

 private:
  std::string paths_;
  std::vector<Row> rows_;
};

}  // namespace

namespace {

// One note read and parsed ahead of its write.
struct PreparedNote {
  std::optional<std::string> text;  // nothing when the file could not be read
  ParsedNote parsed;
  std::exception_ptr error;
};

PreparedNote prepare_note(const VaultFiles& files, const std::filesystem::path& folder, const WalkedFile& file) {
  PreparedNote out;
  try {
    if (file.size > kMaxNoteBytes) {
      // Listed by its name, its content left unread.
      out.text.emplace();
      out.parsed = parse_note(file.name, "");
    } else if (auto bytes = files.read(folder, file.name)) {
      out.text = utf8::lossy(*bytes);
      out.parsed = parse_note(file.name, *out.text);
    }
  } catch (...) {
    out.error = std::current_exception();
  }
  return out;
}

// Reads and parses notes on a thread of its own, in order, a bounded number ahead of the
// writer: the database writes (which must stay on the caller's thread and connection) overlap
// with the file reads and parsing of the next notes.
class NotePrefetch {
 public:
  NotePrefetch(const VaultFiles& files, const std::filesystem::path& folder, const std::vector<const WalkedFile*>& work)
      : files_(files), folder_(folder), work_(work), thread_([this] { run(); }) {}

  ~NotePrefetch() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  PreparedNote next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty(); });
    PreparedNote note = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return note;
  }

 private:
  static constexpr size_t kAhead = 32;

  void run() {
    for (const WalkedFile* file : work_) {
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || ready_.size() < kAhead; });
        if (stop_) return;
      }
      PreparedNote note = prepare_note(files_, folder_, *file);
      {
        std::lock_guard lock(mutex_);
        ready_.push_back(std::move(note));
      }
      changed_.notify_all();
    }
  }

  const VaultFiles& files_;
  const std::filesystem::path& folder_;
  const std::vector<const WalkedFile*>& work_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<PreparedNote> ready_;  // guarded by mutex_
  bool stop_ = false;               // guarded by mutex_
  std::thread thread_;  // last: it starts once everything above exists
};

// Below this many notes to read, a thread of its own costs more than it saves.
constexpr size_t kPrefetchFrom = 16;
// From this many notes written into an empty index, the whole index is loaded in bulk.
constexpr size_t kBulkLoadFrom = 256;

}  // namespace

IndexSyncReport sync_index(NoteIndex& db, const std::filesystem::path& folder, const VaultFiles& files) {
  IndexSyncReport report;
  const auto started = std::chrono::steady_clock::now();
  const std::vector<WalkedFile> walked = files.walk(folder);
  const StoredRows stored(db);

  // The walk and the stored rows are both in byte order of path, so one pass over both finds the
  // notes that are new or changed (in walk order) and the rows whose file is gone.
  std::vector<const WalkedFile*> work;
  std::vector<std::string_view> gone;
  const auto& rows = stored.rows();
  std::size_t k = 0;
  for (const auto& file : walked) {
    if (!is_note_path(file.name)) continue;
    ++report.total;
    for (; k < rows.size() && stored.path(rows[k]) < file.name; ++k) gone.push_back(stored.path(rows[k]));
    if (k < rows.size() && stored.path(rows[k]) == file.name) {
      const auto& row = rows[k++];
      if (row.mtime == file.mtime_ms && row.size == static_cast<std::int64_t>(file.size)) continue;
    }
    work.push_back(&file);
  }
  for (; k < rows.size(); ++k) gone.push_back(stored.path(rows[k]));

  std::optional<BulkLoad> bulk;
  if (rows.empty() && work.size() >= kBulkLoadFrom) bulk.emplace(db);
  Transaction tx(db);

  auto write = [&](const WalkedFile& file, PreparedNote&& note) {
    if (note.error) std::rethrow_exception(note.error);
    if (!note.text) return;  // unreadable: skipped, its rows stay as they were
    write_note_rows(db, file.name, file.mtime_ms, static_cast<std::int64_t>(file.size), *note.text, note.parsed);
    ++report.indexed;
  };
  if (work.size() >= kPrefetchFrom) {
    NotePrefetch prefetch(files, folder, work);
    for (const WalkedFile* file : work) write(*file, prefetch.next());
  } else {
    for (const WalkedFile* file : work) write(*file, prepare_note(files, folder, *file));
  }

  for (const auto path : gone) {
    if (remove_note(db, path)) ++report.removed;
  }
  tx.commit();

  report.ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return report;
}

std::uint64_t update_index(NoteIndex& db, const std::filesystem::path& folder, const VaultFiles& files,
                           const std::vector<std::string>& paths) {
  Transaction tx(db);
  // Each path is looked up as the walk would list it, without walking the whole vault.
  std::unordered_map<std::string, std::optional<WalkedFile>> found;
  for (const auto& path : paths) {
    if (is_note_path(path) && !found.count(path)) found.emplace(path, files.find(folder, path));
  }

  std::uint64_t count = 0;
  for (const auto& path : paths) {
    if (!is_note_path(path)) continue;
    if (const auto& file = found.at(path)) {
      PreparedNote note = prepare_note(files, folder, *file);
      if (note.error) std::rethrow_exception(note.error);
      if (!note.text) continue;
      write_note_rows(db, path, file->mtime_ms, static_cast<std::int64_t>(file->size), *note.text, note.parsed);
    } else {
      remove_note(db, path);
    }
    ++count;
  }
  tx.commit();
  return count;
}

}  // namespace korvel::desktop::noteindex
