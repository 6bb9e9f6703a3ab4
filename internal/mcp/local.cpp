#include "internal/mcp/local.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <system_error>
#include <thread>
#include <variant>

#include "common/fs.hpp"
#include "common/random.hpp"
#include "common/utf8.hpp"
#include "internal/mcp/parallel.hpp"
#include "internal/search/extract.hpp"
#include "internal/search/query.hpp"
#include "internal/text/quote.hpp"
#include "internal/vaultpath/vaultpath.hpp"

#ifndef KORVEL_API_HOST
#define KORVEL_API_HOST "api.korvel.app"
#endif

namespace korvel::mcp {
namespace stdfs = std::filesystem;

// Tool folders (version control, editors' settings, packages) are no part of what the MCP
// service lists or changes: a wider set than the folders the sync and the desktop's walk skip
// (common/vault_names.hpp), because an assistant should see notes, not tooling.
bool is_ignored_folder(std::string_view lower) {
  return lower == ".git" || lower == ".obsidian" || lower == ".korvel" || lower == ".trash" ||
         lower == "node_modules";
}

bool skip_watch_dir(std::string_view relative_dir) {
  auto slash = relative_dir.rfind('/');
  std::string_view name = slash == std::string_view::npos ? relative_dir : relative_dir.substr(slash + 1);
  if (!name.empty() && name[0] == '.') return true;
  return is_ignored_folder(vaultpath::lower_simple(name));
}

namespace {

using text::quote;

// What a walk makes of one entry of a folder, by its name and type.
enum class Seen { No, File, Folder };
Seen seen_by_walk(const std::string& name, bool is_dir, bool is_file) {
  // Names that are not valid UTF-8 cannot be named by any client and would break JSON answers.
  if (!utf8::is_valid(name)) return Seen::No;
  if (is_dir) return skip_watch_dir(name) ? Seen::No : Seen::Folder;
  if (!is_file) return Seen::No;  // links, FIFOs, sockets and devices are never notes
  if (name[0] == '.' || name.starts_with("~$")) return Seen::No;
  return Seen::File;
}

[[noreturn]] void throw_path_error(const std::string& op, const std::string& path, int err) {
  throw errors::Error(errors::path_error_text(op, path, err));
}

Time to_time(const struct timespec& ts) {
  return Time(std::chrono::duration_cast<Time::duration>(std::chrono::seconds(ts.tv_sec) +
                                                          std::chrono::nanoseconds(ts.tv_nsec)));
}

std::optional<std::string> real_path(const stdfs::path& p) {
  char buf[PATH_MAX];
  if (::realpath(p.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

bool under_or_equal(const std::string& path, const std::string& dir) {
  return path == dir || (path.starts_with(dir) && path.size() > dir.size() &&
                         (dir.back() == '/' || path[dir.size()] == '/'));
}

// How read_file went: err 0, an errno value with the step that failed ("open", "stat", "read";
// EFBIG when the file holds more than the limit), or kNotRegular.
constexpr int kNotRegular = -1;
struct ReadResult {
  int err = 0;
  const char* op = "";
};

// Held by every change from its first check to its rename: the Local's mutex keeps this process's
// requests apart, and the vault folder's lock keeps them apart from other programs' checked writes
// (the desktop program's saves), which take the same folder lock. Taken in that order.
class WriteLock {
 public:
  WriteLock(std::mutex& mu, const stdfs::path& folder) : mine_(mu), folder_(folder) {}

 private:
  std::lock_guard<std::mutex> mine_;
  fs::FolderLock folder_;
};

// A part on the way to a changed file that is a symbolic link or not a folder (see Local::place).
struct NotAFolderOnTheWay {
  std::string disk;  // the part's disk path
  bool link = false;
};

// Reads a regular file without following a final symbolic link and without blocking on FIFOs or
// devices (which a walk never lists but a client can still name). The bytes are the first `length`
// of buf, which only grows (a buffer used again is not cleared first).
ReadResult read_file(const char* path, std::string& buf, size_t& length, int64_t limit, struct stat* st_out = nullptr) {
  length = 0;
  fs::UniqueFd f(::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!f) return {errno, "open"};
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) return {errno, "stat"};
  if (st_out) *st_out = st;
  if (S_ISDIR(st.st_mode)) return {EISDIR, "read"};
  if (!S_ISREG(st.st_mode)) return {kNotRegular, "read"};
  if (st.st_size > limit) return {EFBIG, "read"};
  const int err = fs::read_into(f.get(), buf, 0, length, static_cast<size_t>(limit), static_cast<size_t>(st.st_size));
  if (err != 0) return {err, "read"};
  return {};
}

// The bytes of a walked file for a scan of the vault, in a buffer of the calling thread that the
// next call reuses; nothing when the file cannot be read or holds more than a note may.
std::optional<std::string_view> read_for_scan(const stdfs::path& p) {
  static thread_local std::string buffer;
  size_t length = 0;
  if (read_file(p.c_str(), buffer, length, kMaxNoteBytes).err != 0) return std::nullopt;
  return std::string_view(buffer.data(), length);
}

// The version of a note too large for read_note: made from what the file system says of it, since
// hashing gigabytes for every listing costs seconds and its bytes can never be read anyway. Size and
// time of change alone miss a change that keeps the size and sets the time back (cp -p, rsync -t,
// tar do): the inode's change time, which no one can set back, and its number (a file put in its
// place) are part of it too.
std::string size_time_version(const struct stat& st) {
  auto time = [](const struct timespec& t) { return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec); };
  return "stat:" + std::to_string(st.st_size) + "-" + time(st.st_mtim) + "-" + time(st.st_ctim) + "-" +
         std::to_string(st.st_ino);
}

// The version of a file and its size: the digest of its bytes, read in pieces so that a note up to
// the read cap costs only a buffer, or past the cap one made without reading it; throws like a read.
std::pair<std::string, int64_t> stream_version(const stdfs::path& p, struct stat* st_out = nullptr) {
  fs::UniqueFd f(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!f) throw_path_error("open", p.string(), errno);
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) throw_path_error("stat", p.string(), errno);
  if (S_ISDIR(st.st_mode)) throw_path_error("read", p.string(), EISDIR);
  if (!S_ISREG(st.st_mode)) throw errors::Error("read " + p.string() + ": not a regular file");
  if (st_out) *st_out = st;
  if (st.st_size > kMaxNoteBytes) return {size_time_version(st), st.st_size};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw errors::Error("sha256 unavailable");
  static thread_local std::string buffer(256 * 1024, '\0');
  int64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(f.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_path_error("read", p.string(), errno);
    }
    if (n == 0) break;
    check_cancelled();
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n));
    total += n;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  return {"sha256:" + rnd::to_hex(std::string_view(reinterpret_cast<const char*>(digest), 8)), total};
}

// Renames `from_name` in one open folder to `to_name` in another without ever replacing what is at
// the target; falls back to a checked plain rename on file systems that cannot refuse
// replacement themselves. `shown` names the two for messages.
void rename_noreplace(int from_dir, const std::string& from_name, int to_dir, const std::string& to_name,
                      const std::string& shown) {
  if (::renameat2(from_dir, from_name.c_str(), to_dir, to_name.c_str(), RENAME_NOREPLACE) == 0) return;
  int err = errno;
  if (err == EINVAL || err == ENOSYS || err == ENOTSUP) {
    struct stat st {};
    if (::fstatat(to_dir, to_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) throw_path_error("rename", shown, EEXIST);
    if (::renameat(from_dir, from_name.c_str(), to_dir, to_name.c_str()) == 0) return;
    err = errno;
  }
  throw_path_error("rename", shown, err);
}

std::string trim_slashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

// Lists the open folder `folder` (taken over) in lexical order, calling
// on_file(LocalFile) for each visible regular file and on_folder(descriptor, vault path) for each
// folder to enter. Entries are looked at relative to their folder's descriptor, which is quicker
// than resolving every path from the root and never steps through a link that replaced a folder
// meanwhile. Without `details` the entry types of the directory listing decide (no stat per file)
// and sizes and times stay zero.
template <class OnFile, class OnFolder>
void list_dir(fs::UniqueFd folder, const std::string& rel, bool details, OnFile&& on_file, OnFolder&& on_folder) {
  fs::DirListing listing(std::move(folder));
  const int dfd = listing.fd();
  struct Entry {
    std::string name;
    unsigned char type;
  };
  std::vector<Entry> entries;
  while (const auto e = listing.next()) entries.push_back({std::string(e->name), e->type});
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (const auto& [n, type] : entries) {
    if (!utf8::is_valid(n)) continue;
    struct stat st {};
    bool is_dir = type == DT_DIR, is_file = type == DT_REG;
    if (details || type == DT_UNKNOWN) {
      if (::fstatat(dfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      is_dir = S_ISDIR(st.st_mode);
      is_file = S_ISREG(st.st_mode);
    }
    const Seen seen = seen_by_walk(n, is_dir, is_file);
    if (seen == Seen::No) continue;
    std::string child_rel = rel.empty() ? n : rel + "/" + n;
    if (seen == Seen::Folder) {
      fs::UniqueFd child(::openat(dfd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (child) on_folder(std::move(child), std::move(child_rel));
      continue;
    }
    on_file(Local::LocalFile{std::move(child_rel), static_cast<int64_t>(st.st_size), to_time(st.st_mtim)});
  }
}

void walk_dir(fs::UniqueFd folder, const std::string& rel, bool details, std::vector<Local::LocalFile>& out) {
  list_dir(
      std::move(folder), rel, details, [&](Local::LocalFile f) { out.push_back(std::move(f)); },
      [&](fs::UniqueFd child, const std::string& child_rel) { walk_dir(std::move(child), child_rel, details, out); });
}

// The whole walk from the root: the top folders are walked on a few threads at once and their
// files joined in walk order.
std::vector<Local::LocalFile> walk_tree(const stdfs::path& root, bool details) {
  struct Folder {
    fs::UniqueFd fd;
    std::string rel;
    std::vector<Local::LocalFile> files;
  };
  std::vector<std::variant<Local::LocalFile, Folder>> pieces;
  fs::UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd) return {};
  list_dir(
      std::move(root_fd), "", details, [&](Local::LocalFile f) { pieces.emplace_back(std::move(f)); },
      [&](fs::UniqueFd child, std::string child_rel) {
        pieces.emplace_back(Folder{std::move(child), std::move(child_rel), {}});
      });
  std::vector<Folder*> folders;
  for (auto& p : pieces) {
    if (auto* f = std::get_if<Folder>(&p)) folders.push_back(f);
  }
  parallel_for(folders.size(), [&](size_t i) { walk_dir(std::move(folders[i]->fd), folders[i]->rel, details, folders[i]->files); }, 1);
  std::vector<Local::LocalFile> out;
  for (auto& p : pieces) {
    if (auto* file = std::get_if<Local::LocalFile>(&p)) {
      out.push_back(std::move(*file));
    } else {
      auto& files = std::get<Folder>(p).files;
      std::move(files.begin(), files.end(), std::back_inserter(out));
    }
  }
  return out;
}

}  // namespace

std::string remote_host() { return KORVEL_API_HOST; }

std::shared_ptr<Local> Local::new_local(const std::string& dir) {
  std::error_code ec;
  stdfs::path abs = stdfs::absolute(dir, ec);
  if (ec) throw errors::Error(errors::errno_text(ec.value()));
  auto resolved = real_path(abs);
  if (!resolved) throw_path_error("lstat", abs.string(), errno);
  struct stat st {};
  if (::stat(resolved->c_str(), &st) != 0) throw_path_error("stat", *resolved, errno);
  if (!S_ISDIR(st.st_mode)) throw errors::Error(dir + " is not a folder");
  std::shared_ptr<Local> l(new Local());
  l->root_ = *resolved;
  l->name_ = l->root_.filename().string();
  if (l->name_.empty()) l->name_ = l->root_.string();
  return l;
}

void Local::check_vault(const std::string& vault) const {
  if (vault.empty() || vault == id_) return;
  throw errors::Error("unknown vault " + quote(vault) + "; this server has only the vault " + quote(id_));
}

std::string Local::version(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return "sha256:" + rnd::to_hex(std::string_view(reinterpret_cast<const char*>(digest), 8));
}

Local::Resolved Local::full(const std::string& p) const {
  auto norm = vaultpath::try_normalize(p);
  if (!norm) throw errors::Error("the path " + quote(p) + " is not allowed");
  std::string_view rest = *norm;
  for (;;) {
    size_t slash = rest.find('/');
    if (is_ignored_folder(vaultpath::lower_simple(rest.substr(0, slash)))) {
      throw errors::Error("the path " + quote(p) + " is inside a folder Korvel does not touch");
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  const std::string root = root_.string();
  stdfs::path disk = root_ / *norm;

  // The nearest folder that exists must resolve inside the vault; new folders are skipped.
  stdfs::path dir = disk.parent_path();
  std::string resolved;
  for (;;) {
    if (auto r = real_path(dir)) {
      resolved = *r;
      break;
    }
    if (dir.string() == root || dir == dir.parent_path()) {
      resolved = dir.string();
      break;
    }
    dir = dir.parent_path();
  }
  if (!under_or_equal(resolved, root)) throw errors::Error("the path " + quote(p) + " leaves the vault");

  struct stat st {};
  if (::lstat(disk.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    throw errors::Error("the path " + quote(p) + " is a symbolic link");
  }
  return {*norm, disk};
}

std::vector<Local::LocalFile> Local::walk() const { return walk_tree(root_, true); }

std::vector<std::string> Local::walk_paths() const {
  std::vector<LocalFile> files = walk_tree(root_, false);
  std::vector<std::string> out;
  out.reserve(files.size());
  for (auto& f : files) out.push_back(std::move(f.path));
  return out;
}

std::vector<std::string> Local::walk_paths_under(const std::string& rel) const {
  if (rel.empty()) return walk_paths();
  fs::UniqueFd dir(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string_view rest = rel;
  for (size_t slash; dir && (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1)) {
    const std::string part(rest.substr(0, slash));
    if (seen_by_walk(part, true, false) != Seen::Folder) return {};
    dir = fs::UniqueFd(::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  const std::string name(rest);
  struct stat st {};
  if (!dir || name.empty() || ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  switch (seen_by_walk(name, S_ISDIR(st.st_mode), S_ISREG(st.st_mode))) {
    case Seen::File:
      return {rel};
    case Seen::Folder: {
      std::vector<LocalFile> files;
      fs::UniqueFd folder(::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (folder) walk_dir(std::move(folder), rel, false, files);
      std::vector<std::string> out;
      out.reserve(files.size());
      for (auto& f : files) out.push_back(std::move(f.path));
      return out;
    }
    case Seen::No:
      break;
  }
  return {};
}

std::optional<std::string_view> Local::scan_read(const std::string& path) const { return read_for_scan(root_ / path); }

std::optional<LinkSources> Local::kept_link_sources(const std::string& path) const {
  std::shared_ptr<LinkIndex> index;
  {
    std::lock_guard lock(index_mu_);
    if (!index_) {
      index_ = LinkIndex::open(*this);
      if (!index_) return std::nullopt;
    }
    index = index_;
  }
  auto sources = index->sources_for(path);
  if (!sources) {
    // The index lost track of the folder: the next call starts a new one.
    std::lock_guard lock(index_mu_);
    if (index_ == index) index_.reset();
  }
  return sources;
}

NoteInfo Local::info(const LocalFile& f) const {
  NoteInfo ni;
  ni.path = f.path;
  ni.version = stream_version(root_ / f.path).first;
  ni.size = f.size;
  ni.updated_at = f.mtime;
  return ni;
}

std::vector<Vault> Local::list_vaults() { return {Vault{id_, name_}}; }

std::vector<NoteInfo> Local::list_notes(const std::string& vault, const ListFilter& f) {
  check_vault(vault);
  std::vector<LocalFile> files = walk();
  const std::string folder = trim_slashes(f.folder);
  const std::string folder_key = folder.empty() ? "" : vaultpath::key(folder) + "/";
  std::string tag(f.tag);
  if (!tag.empty() && tag.front() == '#') tag.erase(0, 1);
  tag = search::fold(tag);

  std::vector<std::string> keys(files.size());
  std::vector<size_t> kept;
  kept.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& lf = files[i];
    if (f.since && lf.mtime < *f.since) continue;
    if (!tag.empty() && vaultpath::Kind(lf.path) == "binary") continue;
    keys[i] = vaultpath::key(lf.path);
    if (!folder_key.empty() && !keys[i].starts_with(folder_key)) continue;
    kept.push_back(i);
  }
  if (!tag.empty()) {
    std::vector<char> pass(kept.size(), 0);
    parallel_for(kept.size(), [&](size_t k) {
      try {
        auto bytes = read_for_scan(root_ / files[kept[k]].path);
        if (!bytes) return;
        for (const auto& t : search::tags(*bytes)) {
          if (search::fold(t) == tag) {
            pass[k] = 1;
            return;
          }
        }
      } catch (...) {
      }
    });
    std::vector<size_t> tagged;
    for (size_t k = 0; k < kept.size(); ++k) {
      if (pass[k]) tagged.push_back(kept[k]);
    }
    kept = std::move(tagged);
  }
  if (f.newest_first) {
    std::sort(kept.begin(), kept.end(), [&](size_t a, size_t b) {
      if (files[a].mtime != files[b].mtime) return files[a].mtime > files[b].mtime;
      return keys[a] < keys[b];
    });
  } else {
    std::sort(kept.begin(), kept.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  }
  size_t offset = f.offset > 0 ? static_cast<size_t>(f.offset) : 0;
  size_t end = kept.size();
  if (offset > end) offset = end;
  if (f.limit > 0) end = std::min(end, offset + static_cast<size_t>(f.limit));
  std::vector<NoteInfo> out;
  for (size_t k = offset; k < end; ++k) {
    try {
      out.push_back(info(files[kept[k]]));
    } catch (const std::exception&) {
      // gone or unreadable now: the page is just shorter
    }
  }
  return out;
}

Note Local::read_checked(const std::string& vault, const std::string& path, bool content) const {
  check_vault(vault);
  Resolved r = full(path);
  if (vaultpath::Kind(r.path) == "binary") {
    throw errors::Error(r.path + " is not a note (only text files can be read)");
  }
  Note n;
  n.path = r.path;
  struct stat st {};  // of the file actually read, so time and bytes belong together
  if (content) {
    size_t length = 0;
    const ReadResult read = read_file(r.disk.c_str(), n.content, length, kMaxNoteBytes, &st);
    n.content.resize(length);
    if (read.err == ENOENT && std::string_view(read.op) == "open") throw NotFoundError();
    if (read.err == EFBIG) {
      throw errors::Error(r.path + " is too large to read (" + std::to_string(st.st_size) +
                         " bytes; notes of up to 16 MiB can be read)");
    }
    if (read.err == kNotRegular) throw errors::Error("read " + r.disk.string() + ": not a regular file");
    if (read.err != 0) throw_path_error(read.op, r.disk.string(), read.err);
    n.version = version(n.content);
    n.size = static_cast<int64_t>(n.content.size());
  } else {
    try {
      std::tie(n.version, n.size) = stream_version(r.disk, &st);
    } catch (const errors::Error&) {
      struct stat probe {};
      if (::lstat(r.disk.c_str(), &probe) != 0 && errno == ENOENT) throw NotFoundError();
      throw;
    }
  }
  n.updated_at = to_time(st.st_mtim);
  return n;
}

Note Local::read_note(const std::string& vault, const std::string& path) { return read_checked(vault, path, true); }

std::vector<std::string> Local::paths(const std::string& vault) {
  check_vault(vault);
  return walk_paths();
}

std::vector<std::string> Local::link_sources(const std::string& vault, const std::string&) {
  std::vector<std::string> out;
  for (auto& p : paths(vault)) {
    if (vaultpath::Kind(p) == "markdown") out.push_back(std::move(p));
  }
  return out;
}

std::vector<TagCount> Local::tags(const std::string& vault) {
  check_vault(vault);
  std::vector<std::string> files;
  for (auto& p : walk_paths()) {
    if (vaultpath::Kind(p) == "markdown") files.push_back(std::move(p));
  }
  std::vector<std::vector<std::string>> per_file(files.size());
  parallel_for(files.size(), [&](size_t i) {
    try {
      if (auto bytes = read_for_scan(root_ / files[i])) per_file[i] = search::tags(*bytes);
    } catch (...) {
    }
  });
  std::map<std::string, int64_t> counts;  // byte order
  for (const auto& tags : per_file) {
    for (const auto& t : tags) ++counts[t];
  }
  std::vector<TagCount> out;
  for (auto& [t, n] : counts) out.push_back({t, n});
  return out;
}

std::vector<Hit> Local::search(const std::string& vault, const std::string& text, int limit) {
  check_vault(vault);
  search::Query q = search::parse(text);
  if (q.empty()) throw errors::Error("enter something to search for");
  std::vector<std::string> files;
  for (auto& p : walk_paths()) {
    if (vaultpath::Kind(p) == "markdown") files.push_back(std::move(p));
  }
  // Each thread keeps its best `limit` notes with their text and folded text; only the hits that
  // are answered get a snippet, from the very bytes they were scored on.
  struct Candidate {
    int score;
    size_t file;
    std::string text;
    search::FoldedText folded;
  };
  auto better = [&](const Candidate& a, const Candidate& b) {
    if (a.score != b.score) return a.score > b.score;
    return files[a.file] < files[b.file];
  };
  const size_t keep = limit > 0 ? static_cast<size_t>(limit) : files.size();
  std::vector<std::vector<Candidate>> best(parallel_workers(files.size()));  // heaps, worst on top
  parallel_for(files.size(), [&](size_t i, size_t worker) {
    try {
      static thread_local search::FoldedText folded;
      auto bytes = read_for_scan(root_ / files[i]);
      if (!bytes) return;
      auto score = search::score_note(q, files[i], *bytes, folded);
      if (!score) return;
      auto& heap = best[worker];
      Candidate c{*score, i, {}, {}};
      if (heap.size() == keep) {
        if (!better(c, heap.front())) return;
        std::pop_heap(heap.begin(), heap.end(), better);
        heap.pop_back();
      }
      c.text = std::string(*bytes);
      c.folded = folded;
      heap.push_back(std::move(c));
      std::push_heap(heap.begin(), heap.end(), better);
    } catch (...) {
    }
  });
  std::vector<Candidate> hits;
  for (auto& heap : best) std::move(heap.begin(), heap.end(), std::back_inserter(hits));
  std::sort(hits.begin(), hits.end(), better);
  if (hits.size() > keep) hits.resize(keep);
  std::vector<Hit> out;
  out.reserve(hits.size());
  for (const auto& h : hits) {
    const std::string& path = files[h.file];
    auto snip = search::snippet_of(h.text, q, h.folded);
    out.push_back(Hit{path, search::title(path), std::move(snip.snippet), snip.line});
  }
  return out;
}

std::vector<Passage> Local::search_knowledge_base(const std::vector<std::string>&, const std::string&, int) {
  throw wrap("the knowledge base is only on the remote server (" + remote_host() + ")",
             std::make_exception_ptr(NotAvailableError()));
}

std::vector<DriveReference> Local::list_drive_references(const std::string&) {
  throw wrap("drive references are only on the remote server", std::make_exception_ptr(NotAvailableError()));
}

DriveText Local::read_drive_reference(const std::string&, const std::string&) {
  throw wrap("drive references are only on the remote server", std::make_exception_ptr(NotAvailableError()));
}

// ---- writes ----

Local::Place Local::place(const std::string& p, bool make) const {
  Place out;
  out.dir = fs::UniqueFd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!out.dir) throw_path_error("open", root_.string(), errno);
  stdfs::path disk = root_;
  std::string_view rest = p;
  for (size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1)) {
    const std::string part(rest.substr(0, slash));
    disk /= part;
    for (int attempt = 0;; ++attempt) {
      const int fd = ::openat(out.dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        out.dir = fs::UniqueFd(fd);
        break;
      }
      const int err = errno;
      if (err == ELOOP || err == ENOTDIR) {
        struct stat st {};
        const bool link = ::fstatat(out.dir.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        throw NotAFolderOnTheWay{disk.string(), link};
      }
      if (err != ENOENT || !make || attempt > 0) throw_path_error(make ? "mkdir" : "open", disk.string(), err);
      if (::mkdirat(out.dir.get(), part.c_str(), 0755) != 0 && errno != EEXIST) throw_path_error("mkdir", disk.string(), errno);
    }
  }
  out.name = std::string(rest);
  out.disk = (disk / out.name).string();
  return out;
}

Local::Place Local::place_in_vault(const std::string& p, bool make) const {
  try {
    return place(p, make);
  } catch (const NotAFolderOnTheWay&) {
    throw errors::Error("the path " + quote(p) + " leaves the vault");
  }
}

void Local::write_atomic(const Resolved& r, std::string_view bytes) const {
  // The file is written and renamed inside the folder opened here, so a folder swapped for a link
  // after the path was checked can never take the note (or its temporary file) elsewhere.
  const Place at = place_in_vault(r.path, true);
  const std::string temp = std::string(fs::kTempFilePrefix) + rnd::hex(6);
  fs::UniqueFd fd(::openat(at.dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) throw_path_error("write", at.disk, errno);
  int err = fs::write_all(fd.get(), bytes);
  // Flushed before the rename so that a crash never leaves an empty note behind.
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  if (err == 0 && fd.close() != 0) err = errno;
  if (err == 0 && ::renameat(at.dir.get(), temp.c_str(), at.dir.get(), at.name.c_str()) != 0) err = errno;
  if (err != 0) {
    fd.reset();
    ::unlinkat(at.dir.get(), temp.c_str(), 0);
    throw_path_error("write", at.disk, err);
  }
  // And the folder, so that a power cut cannot bring the old note back.
  if (const int e = fs::sync_folder(at.dir.get()); e != 0) throw_path_error("write", at.disk, e);
}

bool Local::exists(const Resolved& r) const {
  struct stat st {};
  if (::lstat(r.disk.c_str(), &st) == 0) return true;
  const std::string key = vaultpath::key(r.path);
  for (const auto& p : walk_paths()) {
    if (vaultpath::key(p) == key) return true;
  }
  return false;
}

Note Local::check_base(const std::string& vault, const std::string& path, const std::string& expected) {
  // Only the version is needed, so a note of any size can still be changed, moved or deleted.
  Note n = read_checked(vault, path, false);
  if (!expected.empty() && expected != n.version) throw ConflictError(n.version);
  return n;
}

NoteInfo Local::create_note(const std::string& vault, const std::string& path, const std::string& content) {
  const WriteLock lock(write_mu_, root_);
  check_vault(vault);
  Resolved r = full(path);
  if (vaultpath::Kind(r.path) == "binary") throw errors::Error("notes need a text extension such as .md");
  if (exists(r)) throw AlreadyExistsError();
  write_atomic(r, content);
  return read_checked(vault, r.path, false);
}

NoteInfo Local::update_note(const std::string& vault, const std::string& path, const std::string& content,
                           const std::string& expected) {
  const WriteLock lock(write_mu_, root_);
  Note n = check_base(vault, path, expected);
  write_atomic(full(n.path), content);
  return read_checked(vault, n.path, false);
}

NoteInfo Local::move_note(const std::string& vault, const std::string& path, const std::string& new_path,
                         const std::string& expected) {
  const WriteLock lock(write_mu_, root_);
  Note n = check_base(vault, path, expected);
  Resolved from = full(n.path);
  Resolved to = full(new_path);
  if (vaultpath::Kind(to.path) == "binary") throw errors::Error("notes need a text extension such as .md");
  if (exists(to) && vaultpath::key(to.path) != vaultpath::key(n.path)) throw AlreadyExistsError();
  if (to.path != n.path) {
    const Place src = place_in_vault(from.path, false);
    const Place dst = place_in_vault(to.path, true);
    const std::string shown = src.disk + " " + dst.disk;
    // A case-only move is allowed, but on a case-sensitive disk the other spelling can be a
    // different file, which must never be replaced.
    struct stat a {}, b {};
    const bool taken = ::fstatat(dst.dir.get(), dst.name.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0;
    const bool same_file = taken && ::fstatat(src.dir.get(), src.name.c_str(), &a, 0) == 0 && a.st_dev == b.st_dev &&
                           a.st_ino == b.st_ino;
    if (taken && !same_file) throw AlreadyExistsError();
    if (same_file) {
      if (::renameat(src.dir.get(), src.name.c_str(), dst.dir.get(), dst.name.c_str()) != 0) {
        throw_path_error("rename", shown, errno);
      }
    } else {
      rename_noreplace(src.dir.get(), src.name, dst.dir.get(), dst.name, shown);
    }
  }
  return read_checked(vault, to.path, false);
}

std::string Local::stamp() const {
  Time now = now_ ? now_() : std::chrono::system_clock::now();
  std::time_t tt = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return std::string(" ") + buf;
}

// A free place for vault_path inside .trash: the path itself, else with the time stamp (before
// the extension for notes, at the end for folders), else numbered after the stamp. The folders
// are opened (and made) one level at a time without following links, so a link planted inside
// .trash can never make this create or move anything outside the vault.
Local::Place Local::trash_place(const std::string& vault_path, bool stamp_before_ext) const {
  Place out;
  try {
    out = place(".trash/" + vault_path, true);
  } catch (const NotAFolderOnTheWay& e) {
    if (e.link) {
      throw errors::Error("the vault's .trash holds a symbolic link at " + quote(e.disk) +
                         "; Korvel does not move notes through it");
    }
    throw_path_error("mkdir", e.disk, ENOTDIR);
  }
  struct stat st {};
  auto free = [&](const std::string& name) { return ::fstatat(out.dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0; };
  if (free(out.name)) return out;

  const std::string& name = out.name;
  std::string stem = name, ext;
  if (stamp_before_ext) {
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
      stem = name.substr(0, dot);
      ext = name.substr(dot);
    }
  }
  const std::string stamped = stem + stamp();
  const stdfs::path folder = stdfs::path(out.disk).parent_path();
  for (int n = 1; n < 10000; ++n) {
    std::string candidate = stamped + (n == 1 ? "" : " " + std::to_string(n)) + ext;
    if (free(candidate)) {
      out.name = candidate;
      out.disk = (folder / candidate).string();
      return out;
    }
  }
  throw errors::Error("the vault's .trash has no free name for " + quote(vault_path));
}

// Moves the note or folder at vault path `from` to `to` (both opened without following links).
void Local::move_in_vault(const Place& from, const Place& to) const {
  rename_noreplace(from.dir.get(), from.name, to.dir.get(), to.name, from.disk + " " + to.disk);
}

void Local::delete_note(const std::string& vault, const std::string& path, const std::string& expected) {
  const WriteLock lock(write_mu_, root_);
  Note n = check_base(vault, path, expected);
  const Resolved from = full(n.path);
  const Place src = place_in_vault(from.path, false);
  move_in_vault(src, trash_place(n.path, true));
}

Local::Folder Local::folder(const std::string& vault, const std::string& p) const {
  check_vault(vault);
  Resolved r = full(trim_slashes(p));
  struct stat st {};
  if (::lstat(r.disk.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw errors::Error("no folder at " + quote(p) + "; use list_notes to find it");
  }
  const std::string prefix = vaultpath::key(r.path) + "/";
  int64_t count = 0;
  for (const auto& p : walk_paths()) {
    if (vaultpath::key(p).starts_with(prefix)) ++count;
  }
  return {r, count};
}

int64_t Local::move_folder(const std::string& vault, const std::string& path, const std::string& new_path) {
  const WriteLock lock(write_mu_, root_);
  Folder f = folder(vault, path);
  Resolved to;
  try {
    to = full(trim_slashes(new_path));
  } catch (const errors::Error&) {
    throw errors::Error("the folder " + quote(new_path) + " is not allowed");
  }
  if ((vaultpath::key(to.path) + "/").starts_with(vaultpath::key(f.where.path) + "/")) {
    throw errors::Error("a folder cannot move into itself");
  }
  struct stat st {};
  if (::lstat(to.disk.c_str(), &st) == 0) throw errors::Error(quote(to.path) + " already exists; pick another path");
  const Place src = place_in_vault(f.where.path, false);
  move_in_vault(src, place_in_vault(to.path, true));
  return f.count;
}

int64_t Local::delete_folder(const std::string& vault, const std::string& path) {
  const WriteLock lock(write_mu_, root_);
  Folder f = folder(vault, path);
  const Place src = place_in_vault(f.where.path, false);
  move_in_vault(src, trash_place(f.where.path, false));
  return f.count;
}

}  // namespace korvel::mcp
