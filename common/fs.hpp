#pragma once
// Small file helpers shared by both programs. Failures throw std::system_error whose what() is the
// system's own text (callers that must pass "system errors" through use e.code().message()).
#include <dirent.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::fs {

namespace stdfs = std::filesystem;

// Prefix of every temporary file either program writes beside a file it replaces. The desktop
// program follows it with 32 hexadecimal digits, the companion with 12, so each can tell its own.
inline constexpr std::string_view kTempFilePrefix = "~$korvel-";

// Owns one file descriptor and closes it when it goes (the one descriptor wrapper of both
// programs). -1 holds nothing.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes what it holds (its result is lost) and takes fd.
  void reset(int fd = -1);
  // Closes now: 0, or -1 with errno set (a write's failure can show only here).
  int close();

 private:
  int fd_ = -1;
};

// The write lock of a vault folder, shared by both programs: every change that checks a note and
// then replaces it (the companion's MCP writes, the desktop's expecting writes) holds it from the
// check to the rename, so one program's check and replacement never interleave with the other's;
// the desktop's moves and removals hold it too, so they never fall between such a check and rename.
// It is an exclusive flock on the folder itself (nothing is added to the folder) and waits for a
// holder to finish. Advisory: programs that do not take it are not held back. On a file system that
// cannot lock folders it is not held and the change goes ahead as it would without it.
class FolderLock {
 public:
  explicit FolderLock(const stdfs::path& folder);
  FolderLock(FolderLock&&) = default;
  FolderLock& operator=(FolderLock&&) = default;
  // Whether the lock is held (false only where the file system cannot lock the folder).
  bool held() const { return static_cast<bool>(fd_); }

 private:
  UniqueFd fd_;  // the folder, open while locked; closing it lets the lock go
};

// One folder's entries, read one at a time in the order the system gives them, without "." and
// "..". The folder is closed when the listing goes (the one folder-reading loop of both programs).
class DirListing {
 public:
  struct Entry {
    std::string_view name;  // valid until the next call of next()
    unsigned char type;     // DT_DIR, DT_REG, ... or DT_UNKNOWN when the file system does not say
  };
  // Opens `path` (following a link to a folder).
  explicit DirListing(const stdfs::path& path);
  // Takes over the descriptor of an open folder (an empty one gives a failed listing).
  explicit DirListing(UniqueFd folder);
  DirListing(const DirListing&) = delete;
  DirListing& operator=(const DirListing&) = delete;
  ~DirListing();

  // Whether the folder could be opened; otherwise error() says why.
  explicit operator bool() const { return dir_ != nullptr; }
  // The errno of a failed open, or of a read that ended the listing early; 0 otherwise.
  int error() const { return error_; }
  // The open folder's descriptor, for looking at entries relative to it (owned by the listing).
  int fd() const;
  // The next entry, or nothing at the end (or on a failed read: see error()).
  std::optional<Entry> next();

 private:
  struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::unique_ptr<DIR, DirCloser> dir_;
  int error_ = 0;
};

// A folder that can be listed and holds no entry at all.
bool is_empty_folder(const stdfs::path& path);

// Writes every byte, going on after short writes and signals. 0, or the errno of the failure.
// A socket whose peer went away gives EPIPE without raising SIGPIPE.
int write_all(int fd, std::string_view bytes);
// Reads to the end, appending to `out`, going on after signals. 0, or the errno of the failure;
// EFBIG when there are more than `limit` bytes (then `out` holds the first limit + 1 of them).
// `size` is what fstat gave for a regular file: then a single read of one byte more normally
// finds the whole file (a short read is its end), and only a file that changed meanwhile is read
// on in pieces.
int read_all(int fd, std::string& out, std::size_t limit = std::numeric_limits<std::size_t>::max(),
             std::optional<std::size_t> size = std::nullopt);
// The same into a buffer that is used again and again: the bytes go to `buf` from byte `at` on and
// `end` is where they stop. buf grows when needed but is never cut, so what lies past `end` is left
// from earlier reads (and a buffer read into again costs no clearing).
int read_into(int fd, std::string& buf, std::size_t at, std::size_t& end,
              std::size_t limit = std::numeric_limits<std::size_t>::max(), std::optional<std::size_t> size = std::nullopt);

// A small file of ours whole (settings, registry): only a regular file, or a link to one, is read,
// and at most max_bytes of it. A FIFO never blocks the caller and a device (/dev/zero) never feeds
// it without end. Throws std::system_error: EISDIR, EINVAL for anything that is not a regular
// file, EFBIG when it is larger.
std::string read_small_file(const stdfs::path& path, std::size_t max_bytes);
std::optional<std::string> try_read_small_file(const stdfs::path& path, std::size_t max_bytes);

// Whole file as bytes; throws std::system_error.
std::string read_file(const stdfs::path& path);
// Whole file, or nothing when it cannot be read for any reason.
std::optional<std::string> try_read_file(const stdfs::path& path);

// Create or truncate, then write every byte; no temporary file, no flush to disk.
void write_in_place(const stdfs::path& path, std::string_view bytes, int mode = 0644);

// Flushes a folder's entries to stable storage, so that a rename or a new file in it survives a
// power cut. 0, or the errno of the failure (a file system that cannot flush folders is no failure).
int sync_folder(int folder_fd);
int sync_folder(const stdfs::path& folder);

// Write through a temporary file beside the target (named by make_temp_name, called with the
// target's folder), fsync it, then rename it over the target and, with fsync_file, flush the folder
// too: without that a power cut can bring back the old file. On any failure before the rename the
// temporary file is removed and the target is left as it was.
struct AtomicWriteOptions {
  int mode = 0644;
  bool fsync_file = true;
  // Runs once the new content is written in full, just before the rename; throwing from it stops
  // the write (the temporary file is removed and the target left as it was).
  std::function<void()> before_rename;
};
void write_atomic(const stdfs::path& target, std::string_view bytes, const std::string& temp_name,
                  AtomicWriteOptions options = {});

// Renames a file that is about to be replaced but could not be read as what it should hold to
// "<name>.invalid-<UTC time>" (with "-1", "-2"... when taken), so the user's data is kept.
// Returns the new path, or nothing when the file is gone; throws std::system_error.
std::optional<stdfs::path> set_aside(const stdfs::path& file);

// mkdir -p with a mode for the folders it creates (existing ones are left alone).
void create_dirs(const stdfs::path& dir, int mode = 0755);

// The message text of an errno value, as the system words it ("No such file or directory").
std::string errno_text(int err);
// The desktop's form of a system error: the system's text, " (os error ", the code and ")".
std::string os_error_text(int err);
// The same for a caught std::system_error (or any exception: then its what()).
std::string os_error_text(const std::exception& e);

}  // namespace korvel::fs
