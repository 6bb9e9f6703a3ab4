#include "desktop/src/vaults/files.hpp"
#include "common/ascii.hpp"
#include "common/utf8.hpp"
#include "common/fs.hpp"
#include "common/json_text.hpp"
#include "common/vault_names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <variant>

#include "desktop/src/lib/command.hpp"
#include "desktop/src/vaults/paths.hpp"
#include "desktop/src/vaults/registry.hpp"

namespace korvel::desktop {
namespace stdfs = std::filesystem;

namespace {

// The name after full Unicode lower-casing, as far as the walk's fixed names need it: ASCII
// letters, plus the Kelvin sign, the one non-ASCII character whose lower case is an ASCII letter
// ('k', which "desktop.ini" contains). Any other non-ASCII character keeps the name from matching
// an all-ASCII name, so it is kept as it is.
std::string fixed_name_key(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (name.compare(i, 3, "\xE2\x84\xAA") == 0) {
      out.push_back('k');
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

double mtime_ms_from_unix(std::int64_t seconds, std::int64_t nanoseconds) {
  if (seconds < 0) return 0;
  const double s = static_cast<double>(seconds);
  const double n = static_cast<double>(nanoseconds);
  return (n / 1'000'000'000.0 + s) * 1000.0;
}

namespace {

// One entry of a folder as the walk sees it.
struct FolderEntry {
  std::string name;
  bool folder = false;  // a folder to enter, else a regular file to list
};

// The order of a folder's entries that makes a depth-first walk give every path in byte order: a
// folder sorts as its name followed by "/", since everything inside it begins that way.
bool walk_order(const FolderEntry& a, const FolderEntry& b) {
  const std::size_t n = std::min(a.name.size(), b.name.size());
  if (const int c = a.name.compare(0, n, b.name, 0, n); c != 0) return c < 0;
  auto at = [n](const FolderEntry& e) -> int {
    if (e.name.size() > n) return static_cast<unsigned char>(e.name[n]);
    return e.folder ? '/' : -1;  // -1: the name ends here
  };
  return at(a) < at(b);
}

bool skipped_name(std::string_view name, bool folder) {
  if (!folder && vault_names::is_temp_name(name)) return true;
  // Names longer than the longest fixed name (with a Kelvin sign) cannot match one.
  if (name.size() > 13) return false;
  const std::string key = fixed_name_key(name);
  return folder ? vault_names::is_skipped_folder(key) : vault_names::is_skipped_file(key);
}

// The entries of the folder open at dfd that the walk lists or enters, in walk order: names that
// are not valid UTF-8, skipped names, links, FIFOs, sockets and devices are left out.
std::vector<FolderEntry> list_folder(int dfd) {
  std::vector<FolderEntry> out;
  fs::DirListing listing{fs::UniqueFd(::dup(dfd))};  // the listing closes the descriptor it is given
  while (const auto ent = listing.next()) {
    const std::string_view name = ent->name;
    if (!utf8::is_valid(name)) continue;
    unsigned char type = ent->type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(dfd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type != DT_DIR && type != DT_REG) continue;
    if (skipped_name(name, type == DT_DIR)) continue;
    out.push_back({std::string(name), type == DT_DIR});
  }
  std::sort(out.begin(), out.end(), walk_order);
  return out;
}

std::string child_path(const std::string& prefix, const std::string& name) {
  return prefix.empty() ? name : prefix + "/" + name;
}

// A folder entered through the folder open at dfd; O_NOFOLLOW: a folder that was swapped for a
// link since it was listed is not entered.
fs::UniqueFd open_folder(int dfd, const std::string& name) {
  return fs::UniqueFd(::openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The listing entry of a regular file of the folder open at dfd, or nothing.
std::optional<LocalEntry> file_entry(int dfd, const std::string& name, std::string path) {
  struct stat st {};
  if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return LocalEntry{std::move(path), static_cast<std::uint64_t>(st.st_size),
                    mtime_ms_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)};
}

// One folder of a walk: its files and sub-folders in walk order, each sub-folder listed by a task
// of its own (possibly on another thread).
struct FolderTask {
  fs::UniqueFd fd;
  std::string prefix;  // the folder's vault path, "" for the root
  std::vector<std::variant<LocalEntry, FolderTask*>> items;
};

// Walks a vault on a few threads, one folder at a time: most of a walk is the stat of every file,
// which spreads well over folders.
class ParallelWalk {
 public:
  std::vector<LocalEntry> run(fs::UniqueFd root) {
    FolderTask* top = add(std::move(root), "");
    const std::size_t n = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), 8);
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < n; ++t) helpers.emplace_back([this] { work(); });
    work();
    for (auto& t : helpers) t.join();
    std::vector<LocalEntry> out;
    out.reserve(files_);
    flatten(*top, out);
    return out;
  }

 private:
  FolderTask* add(fs::UniqueFd fd, std::string prefix) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::make_unique<FolderTask>(FolderTask{std::move(fd), std::move(prefix), {}}));
    queue_.push_back(tasks_.back().get());
    ++pending_;
    ready_.notify_one();
    return tasks_.back().get();
  }

  void work() {
    for (;;) {
      FolderTask* task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || pending_ == 0; });
        if (queue_.empty()) return;
        task = queue_.front();
        queue_.pop_front();
      }
      std::size_t files = 0;
      for (const auto& e : list_folder(task->fd.get())) {
        std::string path = child_path(task->prefix, e.name);
        if (e.folder) {
          if (auto child = open_folder(task->fd.get(), e.name)) task->items.emplace_back(add(std::move(child), std::move(path)));
        } else if (auto file = file_entry(task->fd.get(), e.name, std::move(path))) {
          task->items.emplace_back(std::move(*file));
          ++files;
        }
      }
      task->fd.reset();
      std::lock_guard lock(mutex_);
      files_ += files;
      if (--pending_ == 0) ready_.notify_all();
    }
  }

  static void flatten(FolderTask& task, std::vector<LocalEntry>& out) {
    for (auto& item : task.items) {
      if (auto* file = std::get_if<LocalEntry>(&item)) {
        out.push_back(std::move(*file));
      } else {
        flatten(*std::get<FolderTask*>(item), out);
      }
    }
  }

  std::mutex mutex_;  // guards the members below
  std::condition_variable ready_;
  std::vector<std::unique_ptr<FolderTask>> tasks_;
  std::deque<FolderTask*> queue_;
  std::size_t pending_ = 0;  // tasks queued or running
  std::size_t files_ = 0;
};

// Whether names in the folder open at dfd may be looked up without regard to case (a folder with
// case folding, or a file system that folds case or may: FAT, exFAT, NTFS, HFS+, SMB, FUSE).
bool lookup_may_fold_case(int dfd) {
  struct statfs fsinfo {};
  if (::fstatfs(dfd, &fsinfo) == 0) {
    switch (static_cast<unsigned long>(fsinfo.f_type)) {
      case 0x4d44UL:      // FAT
      case 0x2011BAB0UL:  // exFAT
      case 0x5346544eUL:  // NTFS
      case 0x482bUL:      // HFS+
      case 0xFF534D42UL:  // CIFS
      case 0xFE534D42UL:  // SMB2
      case 0x517BUL:      // SMB
      case 0x65735546UL:  // FUSE
        return true;
      default:
        break;
    }
  }
  int flags = 0;
  return ::ioctl(dfd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
}

// Whether the folder open at dfd lists an entry spelled exactly `name`.
bool lists_exactly(int dfd, const std::string& name) {
  fs::DirListing listing{fs::UniqueFd(::dup(dfd))};
  while (const auto ent = listing.next()) {
    if (name == ent->name) return true;
  }
  return false;
}

}  // namespace

namespace {

fs::UniqueFd open_vault_folder(const stdfs::path& root) {
  return fs::UniqueFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

std::vector<LocalEntry> walk_vault_files(const stdfs::path& root) {
  fs::UniqueFd top = open_vault_folder(root);
  if (!top) return {};
  // Each folder's entries are in walk order and its files are gathered in place, so the listing
  // comes out in byte order without sorting it whole.
  return ParallelWalk().run(std::move(top));
}

std::vector<LocalEntry> list_vault_files(const stdfs::path& root) {
  fs::UniqueFd top = open_vault_folder(root);
  if (!top) throw CommandError(fs::os_error_text(errno));
  return ParallelWalk().run(std::move(top));
}

std::optional<std::string> vault_folder_problem(const stdfs::path& folder) {
  try {
    if (!open_vault_folder(check_vault_folder(folder))) return fs::os_error_text(errno);
  } catch (const CommandError& e) {
    return e.what();
  }
  return std::nullopt;
}

std::optional<LocalEntry> find_vault_file(const stdfs::path& root, std::string_view name) {
  // Each part must be one the walk would enter or list, reached the way the walk reaches it.
  fs::UniqueFd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir || name.empty()) return std::nullopt;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    const std::string part(name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    const bool last = slash == std::string_view::npos;
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos || !utf8::is_valid(part) ||
        skipped_name(part, !last)) {
      return std::nullopt;
    }
    // Where lookups ignore case another spelling would be found; the walk gives only the real one.
    if (lookup_may_fold_case(dir.get()) && !lists_exactly(dir.get(), part)) return std::nullopt;
    if (last) return file_entry(dir.get(), part, std::string(name));
    auto child = open_folder(dir.get(), part);
    if (!child) return std::nullopt;
    dir = std::move(child);
    start = slash + 1;
  }
}

std::string local_entries_json(const std::vector<LocalEntry>& entries) {
  // Written straight to text, byte for byte as the JSON library writes the same list (its number
  // format included): a listing of a large vault is megabytes.
  std::string out;
  out.reserve(entries.size() * 96 + 2);
  out.push_back('[');
  char number[64];
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (i) out.push_back(',');
    out += "{\"name\":";
    json_text::append_quoted(out, e.name);
    out += ",\"size\":";
    out.append(number, std::to_chars(number, number + sizeof number, e.size).ptr);
    out += ",\"mtimeMs\":";
    if (std::isfinite(e.mtime_ms)) {
      out.append(number, nlohmann::detail::to_chars(number, number + sizeof number, e.mtime_ms));
    } else {
      out += "null";
    }
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

void remove_empty_parents(const stdfs::path& root, const stdfs::path& start) {
  stdfs::path dir = start;
  for (;;) {
    if (!path_within(root, dir) || path_within(dir, root)) return;
    if (::rmdir(dir.c_str()) != 0) return;
    stdfs::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) return;
    dir = std::move(parent);
  }
}

std::optional<std::string> utf8_error(std::string_view v) {
  const auto fault = utf8::first_fault(v);
  if (!fault) return std::nullopt;
  if (fault->len == 0) return "incomplete utf-8 byte sequence from index " + std::to_string(fault->at);
  return "invalid utf-8 sequence of " + std::to_string(fault->len) + " bytes from index " + std::to_string(fault->at);
}

std::optional<std::string> optional_request_header(const std::map<std::string, std::string>& headers,
                                                   std::string_view name) {
  const std::string* value = nullptr;
  for (const auto& [key, v] : headers) {
    if (ascii::iequals(key, name)) {
      value = &v;
      break;
    }
  }
  if (!value) return std::nullopt;
  for (char ch : *value) {
    const auto c = static_cast<unsigned char>(ch);
    if (!(c == '\t' || (c >= 32 && c <= 126))) throw CommandError("failed to convert header to a str");
  }
  auto out = ascii::percent_decode(*value, /*strict=*/true);
  if (!out) throw CommandError("invalid digit found in string");
  if (auto err = utf8_error(*out)) throw CommandError(*err);
  return std::move(*out);
}

std::string request_header(const std::map<std::string, std::string>& headers, std::string_view name) {
  auto value = optional_request_header(headers, name);
  if (!value) throw CommandError("missing " + std::string(name));
  return std::move(*value);
}

}  // namespace korvel::desktop
