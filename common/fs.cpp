/*
 * Wraps POSIX descriptors, folder reading, locking and whole-file reads and writes. The low-level
 * loops return an errno value, and the path-based functions above them turn it into a
 * std::system_error naming the path. Reads open a file, look at it with fstat and pass its size
 * down as a hint, while the limit is enforced on the bytes that really arrive. Replacing a file
 * goes through a temporary file, a rename and a flush of the folder, in that order.
 */
#include "common/fs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <ctime>
#include <cstring>
#include <system_error>

namespace korvel::fs {
namespace {

[[noreturn]] void throw_errno(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

// The size to read a file by: only a regular file's size says how much it holds.
std::optional<std::size_t> regular_size(const struct stat& st) {
  // Without a size, read_into goes straight to reading in pieces until the end.
  if (!S_ISREG(st.st_mode) || st.st_size < 0) return std::nullopt;
  return static_cast<std::size_t>(st.st_size);
}

}  // namespace

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::close() {
  // Given up before the call, so the destructor cannot close the same number again, even when
  // ::close reports a failure. An empty wrapper gives 0.
  const int fd = release();
  return fd >= 0 ? ::close(fd) : 0;
}

DirListing::DirListing(const stdfs::path& path) : dir_(::opendir(path.c_str())) {
  if (!dir_) error_ = errno;
}

DirListing::DirListing(UniqueFd folder) {
  if (!folder) {
    error_ = EBADF;
    return;
  }
  // fdopendir takes the descriptor over only when it succeeds. After a failure `folder` still owns
  // it and closes it on return, so release() must come after the check.
  dir_.reset(::fdopendir(folder.get()));
  if (!dir_) {
    error_ = errno;
    return;
  }
  folder.release();  // closedir closes it from now on
}

DirListing::~DirListing() = default;

int DirListing::fd() const { return dir_ ? ::dirfd(dir_.get()) : -1; }

std::optional<DirListing::Entry> DirListing::next() {
  if (!dir_) return std::nullopt;
  for (;;) {
    // readdir returns null both at the end and on a failure, and only errno tells them apart. It
    // is cleared before each call so that an older value is not taken for a read error.
    errno = 0;
    const dirent* ent = ::readdir(dir_.get());
    if (ent == nullptr) {
      error_ = errno;
      return std::nullopt;
    }
    const std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    return Entry{name, ent->d_type};
  }
}

bool is_empty_folder(const stdfs::path& path) {
  // One entry settles the answer, so a large folder is not read through. A path that cannot be
  // opened as a folder gives false.
  DirListing listing(path);
  return listing && !listing.next();
}

int write_all(int fd, std::string_view bytes) {
  bool socket = true;  // until the first send says otherwise
  while (!bytes.empty()) {
    // send is tried first because MSG_NOSIGNAL works only there. On a file or pipe it fails with
    // ENOTSOCK without writing anything, and the same pass then falls through to write, which
    // serves all later passes.
    ssize_t n = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : -1;
    if (socket && n < 0 && errno == ENOTSOCK) socket = false;
    if (!socket) n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Bytes land at `end`, which moves on with each read, so end - at is the count so far. That count
// is at most `limit` whenever the loop computes the remaining room, so the subtraction cannot
// wrap.
int read_into(int fd, std::string& buf, std::size_t at, std::size_t& end, std::size_t limit,
              std::optional<std::size_t> size) {
  constexpr std::size_t kPiece = 64 << 10;
  end = at;
  // Reads at most `room` more bytes: the count, 0 at the end, or -1 with errno set.
  const auto read_more = [&](std::size_t room) {
    if (buf.size() < end + room) buf.resize(end + room);
    ssize_t n;
    do {
      n = ::read(fd, buf.data() + end, room);
    } while (n < 0 && errno == EINTR);
    if (n > 0) end += static_cast<std::size_t>(n);
    return n;
  };
  // One byte past the limit tells a file that is too large from one that is exactly full.
  if (size) {
    // Asking for one byte more than expected lets a single read also prove the end. With size 100
    // and a larger limit it asks for 101: getting 100 finishes here, getting 101 means the file
    // grew and the loop goes on.
    const ssize_t n = read_more(std::min(*size, limit) + 1);
    if (n < 0) return errno;
    if (end - at > limit) return EFBIG;
    if (end - at == *size || n == 0) return 0;
  }
  for (;;) {
    // The 1 is added after taking the smaller value, so a limit of the largest size_t does not
    // overflow. Each piece is at most 64 KiB.
    const ssize_t n = read_more(std::min(limit - (end - at), kPiece - 1) + 1);
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (end - at > limit) return EFBIG;
  }
}

int read_all(int fd, std::string& out, std::size_t limit, std::optional<std::size_t> size) {
  std::size_t end = 0;
  const int err = read_into(fd, out, out.size(), end, limit, size);
  // Cuts off the room that was grown but not filled. It runs after a failure too, so the caller
  // keeps just the bytes that were read.
  out.resize(end);
  return err;
}

std::string errno_text(int err) { return std::generic_category().message(err); }

std::string os_error_text(int err) { return errno_text(err) + " (os error " + std::to_string(err) + ")"; }

std::string os_error_text(const std::exception& e) {
  if (const auto* se = dynamic_cast<const std::system_error*>(&e)) return os_error_text(se->code().value());
  return e.what();
}

std::string read_file(const stdfs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw_errno(errno, path.string());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw_errno(errno, path.string());
  // Opening a folder read-only succeeds, so it has to be refused here.
  if (S_ISDIR(st.st_mode)) throw_errno(EISDIR, path.string());
  std::string out;
  if (const int err = read_all(fd.get(), out, std::numeric_limits<std::size_t>::max(), regular_size(st)); err != 0) {
    throw_errno(err, path.string());
  }
  return out;
}

std::string read_small_file(const stdfs::path& path, std::size_t max_bytes) {
  // Not blocking: opening a FIFO would otherwise wait for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) throw_errno(errno, path.string());
  struct stat st {};
  // The checks look at the open descriptor and not at the path, so what is checked is what gets
  // read even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &st) != 0) throw_errno(errno, path.string());
  if (S_ISDIR(st.st_mode)) throw_errno(EISDIR, path.string());
  if (!S_ISREG(st.st_mode)) throw_errno(EINVAL, path.string());
  // Refuses early, before any reading. read_all gets the cap as well, since the file can grow
  // after fstat.
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > max_bytes) throw_errno(EFBIG, path.string());
  std::string out;
  if (const int err = read_all(fd.get(), out, max_bytes, regular_size(st)); err != 0) throw_errno(err, path.string());
  return out;
}

std::optional<std::string> try_read_small_file(const stdfs::path& path, std::size_t max_bytes) {
  try {
    return read_small_file(path, max_bytes);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

std::optional<std::string> try_read_file(const stdfs::path& path) {
  try {
    return read_file(path);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

void write_in_place(const stdfs::path& path, std::string_view bytes, int mode) {
  // The mode counts only when the file is created, less the umask. Old content is gone from here
  // on, so a later failure leaves the file empty or partly written.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (!fd) throw_errno(errno, path.string());
  if (const int err = write_all(fd.get(), bytes); err != 0) throw_errno(err, path.string());
  if (fd.close() != 0) throw_errno(errno, path.string());
}

void write_atomic(const stdfs::path& target, std::string_view bytes, const std::string& temp_name,
                  AtomicWriteOptions options) {
  // In the target's own folder, because rename cannot cross file systems.
  const stdfs::path temp = target.parent_path() / temp_name;
  // O_EXCL refuses a name already in use. That throw happens outside the try block, so the cleanup
  // never removes a file this call did not create.
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode));
  if (!fd) throw_errno(errno, temp.string());
  try {
    if (const int err = write_all(fd.get(), bytes); err != 0) throw_errno(err, temp.string());
    // Flushed before the rename; otherwise a power cut could leave the target's name on content
    // that never reached the disk.
    if (options.fsync_file && ::fsync(fd.get()) != 0) throw_errno(errno, temp.string());
    if (fd.close() != 0) throw_errno(errno, temp.string());
    if (options.before_rename) options.before_rename();
    if (::rename(temp.c_str(), target.c_str()) != 0) throw_errno(errno, target.string());
  } catch (...) {
    fd.close();
    ::unlink(temp.c_str());
    throw;
  }
  if (!options.fsync_file) return;
  const stdfs::path folder = target.has_parent_path() ? target.parent_path() : stdfs::path(".");
  // The rename is done by now: a throw from here means the target already holds the new bytes, but
  // their survival of a power cut is not assured.
  if (const int err = sync_folder(folder); err != 0) throw_errno(err, folder.string());
}

int sync_folder(int folder_fd) {
  if (::fsync(folder_fd) == 0 || errno == EINVAL) return 0;
  return errno;
}

int sync_folder(const stdfs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errno;
  return sync_folder(fd.get());
}

FolderLock::FolderLock(const stdfs::path& folder)
    : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (!fd_) return;
  // The lock belongs to this open of the folder, so closing fd_ frees it. A signal only restarts
  // the wait; any other error drops the descriptor, which makes held() false.
  while (::flock(fd_.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      fd_.reset();
      return;
    }
  }
}

std::optional<stdfs::path> set_aside(const stdfs::path& file) {
  struct stat st {};
  // lstat looks at a link itself, as the rename below moves the link and not the file it points
  // to.
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw_errno(errno, file.string());
  }
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  const std::string base = file.filename().string() + ".invalid-" + stamp;
  stdfs::path aside = file.parent_path() / base;
  // rename would silently replace an existing file, so a free name is looked for first. The stamp
  // counts whole seconds: a second file set aside within the same one gets "-1", the next "-2".
  for (int n = 1; ::lstat(aside.c_str(), &st) == 0; ++n) aside = file.parent_path() / (base + "-" + std::to_string(n));
  if (::rename(file.c_str(), aside.c_str()) != 0) throw_errno(errno, file.string());
  return aside;
}

void create_dirs(const stdfs::path& dir, int mode) {
  if (dir.empty()) return;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    throw_errno(ENOTDIR, dir.string());
  }
  // Parents come first: for "a/b/c" with only "a" present, the call for "a/b" finds "a", makes
  // "b", and then "c" is made here. The root is its own parent, which the comparison guards
  // against.
  if (dir.has_parent_path() && dir.parent_path() != dir) create_dirs(dir.parent_path(), mode);
  // Another process may create the folder between the stat and this call, so EEXIST is accepted.
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) throw_errno(errno, dir.string());
}

}  // namespace korvel::fs
