#include "common/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstring>
#include <system_error>

namespace korvel::fs {
namespace {

[[noreturn]] void throw_errno(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  int close() {
    int rc = 0;
    if (fd_ >= 0) rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

void write_all(int fd, std::string_view bytes, const std::string& what) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, what);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

std::string errno_text(int err) { return std::generic_category().message(err); }

std::string os_error_text(int err) { return errno_text(err) + " (os error " + std::to_string(err) + ")"; }

std::string os_error_text(const std::exception& e) {
  if (const auto* se = dynamic_cast<const std::system_error*>(&e)) return os_error_text(se->code().value());
  return e.what();
}

std::string read_file(const stdfs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw_errno(errno, path.string());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw_errno(errno, path.string());
  if (S_ISDIR(st.st_mode)) throw_errno(EISDIR, path.string());
  std::string out;
  if (st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, path.string());
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::optional<std::string> try_read_file(const stdfs::path& path) {
  try {
    return read_file(path);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

void write_in_place(const stdfs::path& path, std::string_view bytes, int mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) throw_errno(errno, path.string());
  write_all(fd.get(), bytes, path.string());
  if (fd.close() != 0) throw_errno(errno, path.string());
}

void write_atomic(const stdfs::path& target, std::string_view bytes, const std::string& temp_name,
                  AtomicWriteOptions options) {
  const stdfs::path temp = target.parent_path() / temp_name;
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode));
  if (fd.get() < 0) throw_errno(errno, temp.string());
  try {
    write_all(fd.get(), bytes, temp.string());
    if (options.fsync_file && ::fsync(fd.get()) != 0) throw_errno(errno, temp.string());
    if (fd.close() != 0) throw_errno(errno, temp.string());
    if (::rename(temp.c_str(), target.c_str()) != 0) throw_errno(errno, target.string());
  } catch (...) {
    fd.close();
    ::unlink(temp.c_str());
    throw;
  }
}

std::optional<stdfs::path> set_aside(const stdfs::path& file) {
  struct stat st {};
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
  if (dir.has_parent_path() && dir.parent_path() != dir) create_dirs(dir.parent_path(), mode);
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) throw_errno(errno, dir.string());
}

}  // namespace korvel::fs
