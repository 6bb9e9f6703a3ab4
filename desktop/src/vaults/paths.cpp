#include "desktop/src/vaults/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <functional>
#include <limits>
#include <system_error>

#include "common/fs.hpp"
#include "common/random.hpp"
#include "desktop/src/vaults/files.hpp"
#include "desktop/src/vaults/registry.hpp"

namespace korvel::desktop {
namespace stdfs = std::filesystem;

namespace {

[[noreturn]] void invalid_path() { throw CommandError("invalid path"); }
[[noreturn]] void os_error(int err) { throw CommandError(fs::os_error_text(err)); }

// A vault-relative part read as "letter, colon" names a drive on Windows; refusing it here too
// keeps a vault's files portable between the platforms the notes are synced to.
bool looks_like_drive(std::string_view part) {
  if (part.size() < 2 || part[1] != ':') return false;
  const char c = part[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Makes `path` hold `bytes` through a temporary file in its folder (which must exist).
void replace_file(const stdfs::path& path, std::string_view bytes, int mode, std::function<void()> before_rename) {
  try {
    fs::write_atomic(path, bytes, new_temp_file_name(),
                     fs::AtomicWriteOptions{.mode = mode, .fsync_file = true, .before_rename = std::move(before_rename)});
  } catch (const CommandError&) {
    throw;
  } catch (const std::exception& e) {
    throw CommandError(fs::os_error_text(e));
  }
}

// The whole content of a resolved path: only a regular file, opened without blocking, so that a
// FIFO or device placed in a vault can neither hang the caller nor feed it endless bytes. Without
// `missing`, a missing file is the system error; with it, a missing file sets it and gives "".
std::string read_resolved(const stdfs::path& path, bool* missing = nullptr) {
  const fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    if (missing && errno == ENOENT) {
      *missing = true;
      return {};
    }
    os_error(errno);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) os_error(errno);
  if (S_ISDIR(st.st_mode)) os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) throw CommandError("not a file");
  std::string out;
  constexpr auto kNoLimit = std::numeric_limits<std::size_t>::max();
  if (const int err = fs::read_all(fd.get(), out, kNoLimit, static_cast<std::size_t>(st.st_size)); err != 0) os_error(err);
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw CommandError("SHA-256 is not available");
  }
  return rnd::to_hex(std::string_view(reinterpret_cast<const char*>(digest), size));
}

// Refuses the write unless the file at `path` holds what was expected.
void check_expected(const stdfs::path& path, const ExpectedFile& expected) {
  bool missing = false;
  const std::string now = read_resolved(path, &missing);
  const bool same = missing ? !expected.sha256 : expected.sha256 && sha256_hex(now) == *expected.sha256;
  if (!same) throw CommandError(std::string(kVaultFileChanged));
}

// `lock`: the vault folder whose write lock the rename happens under, or none (the program's own
// files, which only this program writes).
void write_vault_file_mode(const stdfs::path& folder, std::string_view name, std::string_view bytes,
                           std::optional<int> mode, const stdfs::path* lock = nullptr,
                           const std::optional<ExpectedFile>& expected = std::nullopt) {
  const stdfs::path target = resolve_vault_path(folder, name);
  const stdfs::path parent = target.parent_path();
  if (parent.empty()) invalid_path();
  try {
    fs::create_dirs(parent);
  } catch (const std::exception& e) {
    throw CommandError(fs::os_error_text(e));
  }
  int file_mode = 0644;
  if (mode) {
    file_mode = *mode;
  } else {
    // Replacing a file keeps its permissions: a note the user made private stays private.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) file_mode = static_cast<int>(st.st_mode & 07777);
  }
  // Written and flushed before the lock is taken: the lock is held only from the check to the rename.
  std::optional<fs::FolderLock> held;
  std::function<void()> before_rename;
  if (lock) {
    before_rename = [&] {
      held.emplace(*lock);
      if (expected) check_expected(target, *expected);
    };
  }
  replace_file(target, bytes, file_mode, std::move(before_rename));
}

}  // namespace

// The parts of a path that name something: the root and every non-empty name other than ".".
std::vector<stdfs::path> components(const stdfs::path& p) {
  std::vector<stdfs::path> out;
  for (const auto& part : p) {
    if (part.empty() || part == ".") continue;
    out.push_back(part);
  }
  return out;
}


bool path_within(const stdfs::path& folder, const stdfs::path& path) {
  const auto base = components(folder);
  const auto full = components(path);
  if (full.size() < base.size()) return false;
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (base[i] != full[i]) return false;
  }
  return true;
}

std::string new_temp_file_name() { return std::string(fs::kTempFilePrefix) + rnd::uuid_v4_simple(); }

std::string error_text(const std::exception& e) {
  if (dynamic_cast<const CommandError*>(&e)) return e.what();
  return fs::os_error_text(e);
}

stdfs::path find_vault(Vaults& vaults, const App& app, std::string_view id) {
  const LocalVault record = find_vault_record(vaults, app, id);
  return check_vault_folder(record.path);
}

stdfs::path resolve_vault_path(const stdfs::path& folder, std::string_view name) {
  if (name.empty() || name.size() > kMaxVaultPathBytes) invalid_path();
  if (name.find('\0') != std::string_view::npos || name.find('\\') != std::string_view::npos) invalid_path();
  stdfs::path path = folder;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    const std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == ".." || looks_like_drive(part)) invalid_path();
    path /= stdfs::path(std::string(part));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }

  // The nearest item that exists decides: once it is known to lie inside the folder (links
  // resolved), whatever is created below it does too.
  for (stdfs::path probe = path;;) {
    struct stat st {};
    if (::stat(probe.c_str(), &st) == 0) {
      std::error_code ec;
      const stdfs::path canonical = stdfs::canonical(probe, ec);
      if (ec) os_error(ec.value());
      if (!path_within(folder, canonical)) throw CommandError("path leaves the vault");
      break;
    }
    stdfs::path parent = probe.parent_path();
    if (parent.empty() || parent == probe) break;
    probe = std::move(parent);
  }
  return path;
}

std::string read_vault_file(const stdfs::path& folder, std::string_view name) {
  return read_resolved(resolve_vault_path(folder, name));
}

void write_vault_file(const stdfs::path& folder, std::string_view name, std::string_view bytes,
                      const std::optional<ExpectedFile>& expected) {
  write_vault_file_mode(folder, name, bytes, std::nullopt, &folder, expected);
}

void write_app_file(const stdfs::path& path, std::string_view bytes, int mode) {
  const stdfs::path parent = path.parent_path();
  if (parent.empty() || !path.has_filename()) throw CommandError("bad path");
  const stdfs::path folder = check_vault_folder(parent);
  const std::string file = path.filename().string();
  if (utf8_error(file)) throw CommandError("bad path");
  write_vault_file_mode(folder, file, bytes, mode);
}

}  // namespace korvel::desktop
