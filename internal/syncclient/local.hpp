#pragma once
// The local side of syncing: scanning the sync folder, hashing, atomic writes, removal with
// pruning of empty folders, and the names of conflict copies.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel::syncclient {

using TimePoint = std::chrono::system_clock::time_point;

struct LocalFile {
  std::string disk;  // relative to the sync folder as spelled on disk, "/" separators
  std::string path;  // Normalize(disk)
  std::string key;   // Key(path)
  std::string hash;  // SHA-256, 64 lower-case hex digits
  int64_t size = 0;
  TimePoint mtime{};
};

struct ScanResult {
  std::map<std::string, LocalFile> newest;                 // by key: the newest file
  std::map<std::string, std::vector<LocalFile>> multiple;  // keys held by more than one file, newest first
  // Keys of files that a path allows but whose content could not be read. Such a file is neither
  // synced nor taken for deleted: its server copy is left alone.
  std::set<std::string> unreadable;
  // Files (disk paths) left out because the vault path rules refuse their names, but for names
  // beginning with "~$": those are temporary or lock files, never meant to be synced.
  std::vector<std::string> refused;
  // This program's own temporary files (disk paths, see is_own_temp_name) with their last-modified
  // times: those older than a run were left by one killed mid-write. Never synced.
  std::vector<std::pair<std::string, TimePoint>> temps;
};

// What a person should hear about refused files (ScanResult::refused): one sentence for each
// reason with the count and the first few names, quoted; nothing when the list is empty.
std::vector<std::string> describe_refused(std::vector<std::string> refused);

// Tests only: called with each file's absolute path before it is hashed; throwing makes the scan
// treat the file as unreadable (root can read any file, so permissions cannot show this).
extern std::function<void(const std::string& path)> scan_read_hook;

// Walks dir in lexical order without following links; regular files only; skip (absolute) is not
// entered. A folder that cannot be read fails the scan (so nothing is taken for deleted).
// on_file, when set, is called after each file read with the count so far.
ScanResult scan(const std::string& dir, const std::string& skip,
                const std::function<void(int64_t files)>& on_file = nullptr);

std::string hash_bytes(std::string_view bytes);
struct FileHash {
  std::string hash;
  int64_t size = 0;
};
// Streams the file; throws errors::Error with the system's text.
FileHash hash_file(const std::string& path);

// Through "~$korvel-" + 12 random hex digits beside the target, created exclusively with perm,
// flushed, then renamed over the target. The temporary file never outlives a failure.
void write_atomic(const std::string& target, std::string_view bytes, int perm);

// Whether a file name is one of this program's temporary files: "~$korvel-" and 12 lower-case
// hexadecimal digits, as write_atomic makes them.
bool is_own_temp_name(std::string_view name);
// Deletes this program's temporary files in dir (not in its folders) last changed before `before`
// (left by a run that was killed mid-write). Failures are ignored; the files are only litter. The
// sync folder's own are found by its scan (ScanResult::temps).
void remove_stale_temps(const std::string& dir, TimePoint before);

// Deletes root/slash_path (a missing file counts as deleted), then prunes emptied folders.
void remove_file(const std::string& root, const std::string& slash_path);
// From the folder of slash_path upwards, deletes empty folders; never root itself.
void prune_empty_dirs(const std::string& root, const std::string& slash_path);

// "dir/stem (conflict DEVICE YYYY-MM-DD HHMM).ext", then " 2", " 3", ... before the extension
// while taken(Key(candidate)) holds. The stamp is in the local time zone.
std::string conflict_name(const std::string& path, const std::string& device, TimePoint when,
                         const std::function<bool(const std::string& key)>& taken);

// One of the program's own files (state, credentials) whole: only a regular file, or a link to one,
// of at most cap bytes. A FIFO, a device or a huge file in its place fails with an error naming it
// as `what` ("syncclient: state file") instead of hanging or running out of memory. Nothing when
// the file does not exist.
std::optional<std::string> read_own_file(const std::string& what, const std::string& path, size_t cap);

// path lies strictly inside root.
bool is_within(const std::string& root, const std::string& path);

}  // namespace korvel::syncclient
