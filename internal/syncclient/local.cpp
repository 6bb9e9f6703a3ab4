/*
 * Scans a sync folder into hashed files grouped by vault key, and makes the disk changes that
 * syncing needs: atomic writes, removal with pruning, and names for conflict copies. A scan walks
 * the whole tree first, sorting each entry into synced, refused, unreadable or temporary, and only
 * then picks the newest file for each key. Writing and scanning share one temporary name pattern,
 * so a leftover from a killed write is recognised later. Most system failures become errors::Error
 * carrying the operation and path; clean-up of litter and empty folders stays silent.
 */
#include "internal/syncclient/local.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/ascii.hpp"
#include "common/fs.hpp"
#include "common/utf8.hpp"
#include "common/random.hpp"
#include "common/vault_names.hpp"
#include "internal/errors/errors.hpp"
#include "internal/text/quote.hpp"
#include "internal/vaultpath/vaultpath.hpp"

namespace korvel::syncclient {
namespace {

namespace stdfs = std::filesystem;

[[noreturn]] void throw_path(const std::string& op, const std::string& path, int err) {
  throw errors::Error(errors::path_error_text(op, path, err));
}

// One use only: hex() finalises the context, so every update must come before it and it can be
// called once. SHA-256 gives 32 bytes, hence 64 hex digits.
struct Digest {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  Digest() { EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr); }
  ~Digest() { EVP_MD_CTX_free(ctx); }
  void update(const void* p, size_t n) { EVP_DigestUpdate(ctx, p, n); }
  std::string hex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, out, &len);
    return rnd::to_hex(std::string_view(reinterpret_cast<const char*>(out), len));
  }
};

TimePoint to_time(const struct timespec& ts) {
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(ts.tv_sec) +
                                                                   std::chrono::nanoseconds(ts.tv_nsec)));
}

// Adds one folder's entries to out and all, then recurses. The files counter is shared by
// reference through the recursion, so on_file sees a running total for the whole tree rather than
// for one folder.
void walk(const std::string& root, const std::string& rel, const std::string& skip, ScanResult& out,
          std::map<std::string, std::vector<LocalFile>>& all, const std::function<void(int64_t)>& on_file,
          int64_t& files) {
  std::string abs = rel.empty() ? root : root + "/" + rel;
  // Names are gathered in full and the listing closed before any recursion, so a deep tree does
  // not hold one open directory for each level.
  std::vector<std::string> names;
  {
    fs::DirListing listing(abs);
    if (!listing) throw_path("open", abs, listing.error());
    while (const auto e = listing.next()) names.emplace_back(e->name);
    // The loop above also ends when reading fails part way. Without this check the names not yet
    // read would look like deleted files.
    if (listing.error() != 0) throw_path("readdirent", abs, listing.error());
  }
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    std::string child_rel = rel.empty() ? name : rel + "/" + name;
    std::string child_abs = root + "/" + child_rel;
    // lstat does not follow links, so a symbolic link is neither a folder nor a regular file here
    // and drops out at the S_ISREG test.
    struct stat st {};
    if (::lstat(child_abs.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // gone since the listing
      throw_path("lstat", child_abs, errno);
    }
    if (S_ISDIR(st.st_mode)) {
      // A plain string comparison: skip must be spelled exactly as root, "/" and the relative
      // path, with no trailing slash, or the folder is entered.
      if (!skip.empty() && child_abs == skip) continue;
      walk(root, child_rel, skip, out, all, on_file, files);
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    // Tested before the path rules, so that these files are recorded with their times instead of
    // vanishing among the other "~$" names below.
    if (is_own_temp_name(name)) {
      out.temps.emplace_back(child_rel, to_time(st.st_mtim));
      continue;
    }
    auto path = vaultpath::try_normalize(child_rel);
    if (!path) {
      // The second search also matches folders, so everything refused below a folder named "~$x"
      // stays unreported as well.
      if (child_rel.find("~$") != 0 && child_rel.find("/~$") == std::string::npos) out.refused.push_back(child_rel);
      continue;
    }
    LocalFile f;
    f.disk = child_rel;
    f.path = *path;
    f.key = vaultpath::key(f.path);
    // A file that vanishes or turns into a link after the lstat also fails here. It then counts as
    // unreadable, not as deleted, for this scan.
    try {
      if (scan_read_hook) scan_read_hook(child_abs);
      auto h = hash_file(child_abs);
      f.hash = h.hash;
      f.size = h.size;
    } catch (const std::exception&) {
      out.unreadable.insert(f.key);
      continue;
    }
    // This time was taken before hashing, while size is the number of bytes hashed.
    f.mtime = to_time(st.st_mtim);
    all[f.key].push_back(std::move(f));
    if (on_file) on_file(++files);
  }
}

}  // namespace

std::function<void(const std::string& path)> scan_read_hook;

ScanResult scan(const std::string& dir, const std::string& skip, const std::function<void(int64_t)>& on_file) {
  ScanResult out;
  std::map<std::string, std::vector<LocalFile>> all;
  int64_t files = 0;
  walk(dir, "", skip, out, all, on_file, files);
  for (auto& [key, files] : all) {
    // Files with equal times keep the order of the walk, which is sorted by name within each
    // folder, so the winner does not depend on the order the system lists them.
    std::stable_sort(files.begin(), files.end(),
                     [](const LocalFile& a, const LocalFile& b) { return a.mtime > b.mtime; });
    // Must copy the front before the next line moves the whole vector away.
    out.newest[key] = files.front();
    if (files.size() > 1) out.multiple[key] = std::move(files);
  }
  // A key with one readable file and one unreadable spelling still has a file to sync; the
  // unreadable mark only protects keys with nothing readable.
  for (auto it = out.unreadable.begin(); it != out.unreadable.end();) {
    it = out.newest.count(*it) ? out.unreadable.erase(it) : std::next(it);
  }
  return out;
}

std::vector<std::string> describe_refused(std::vector<std::string> refused) {
  constexpr size_t kNamed = 5;
  // The reasons in the order they are told, each as (one, many).
  enum Reason { Name, Folder, Junk };
  // Indexed by Reason, as is by below, so the order of the enum and of these rows must stay the
  // same.
  const std::pair<const char*, const char*> words[] = {
      {"file whose name other systems cannot hold", "files whose names other systems cannot hold"},
      {"file inside a .git or .trash folder", "files inside a .git or .trash folder"},
      {"system junk file", "system junk files"}};
  std::vector<std::string> by[3];
  std::sort(refused.begin(), refused.end());
  for (auto& p : refused) {
    Reason why = Name;
    size_t start = 0;
    // Checks each folder part and leaves start at the file name. For "a/.git/x" the parts are "a"
    // and ".git", and start ends at 7, the "x".
    for (size_t slash; (slash = p.find('/', start)) != std::string::npos; start = slash + 1) {
      const std::string part = ascii::to_lower(std::string_view(p).substr(start, slash - start));
      if (vault_names::is_skipped_folder(part)) why = Folder;
    }
    const std::string last = ascii::to_lower(std::string_view(p).substr(start));
    // A folder reason wins: a junk file inside a skipped folder is counted once, under Folder.
    if (why == Name && vault_names::is_skipped_file(last)) why = Junk;
    by[why].push_back(std::move(p));
  }
  std::vector<std::string> lines;
  for (int why : {Name, Folder, Junk}) {
    const auto& files = by[why];
    if (files.empty()) continue;
    std::string line = "Not synced: " + std::to_string(files.size()) + " " +
                       (files.size() == 1 ? words[why].first : words[why].second) + " (";
    // With 7 files, five are quoted and the line ends with "and 2 more".
    for (size_t i = 0; i < files.size() && i < kNamed; ++i) line += (i ? ", " : "") + text::quote(files[i]);
    if (files.size() > kNamed) line += " and " + std::to_string(files.size() - kNamed) + " more";
    lines.push_back(line + ").");
  }
  return lines;
}

std::string hash_bytes(std::string_view bytes) {
  Digest d;
  d.update(bytes.data(), bytes.size());
  return d.hex();
}

FileHash hash_file(const std::string& path) {
  // O_NOFOLLOW makes the open fail if a link has taken the file's place since the scan looked at
  // it.
  fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) throw_path("open", path, errno);
  Digest d;
  FileHash out;
  std::unique_ptr<char[]> buf(new char[1 << 16]);
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.get(), 1 << 16);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_path("read", path, errno);
    }
    if (n == 0) break;
    d.update(buf.get(), static_cast<size_t>(n));
    // Counted from the bytes read, not from stat, so hash and size describe the same content even
    // if the file is growing.
    out.size += n;
  }
  out.hash = d.hex();
  return out;
}

bool is_own_temp_name(std::string_view name) {
  constexpr std::string_view prefix = fs::kTempFilePrefix;
  // The length test also keeps the range below valid, since it starts prefix.size() characters in.
  if (name.size() != prefix.size() + 12 || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + prefix.size(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void remove_stale_temps(const std::string& dir, TimePoint before) {
  std::vector<std::string> names;
  {
    fs::DirListing listing(dir);
    while (const auto e = listing.next()) names.emplace_back(e->name);
  }
  for (const auto& name : names) {
    const std::string child = dir + "/" + name;
    struct stat st {};
    if (!is_own_temp_name(name) || ::lstat(child.c_str(), &st) != 0) continue;
    // Only regular files strictly older than the limit go, so a temporary file written at or after
    // that moment survives.
    if (S_ISREG(st.st_mode) && to_time(st.st_mtim) < before) ::unlink(child.c_str());
  }
}

void write_atomic(const std::string& target, std::string_view bytes, int perm) {
  stdfs::path t(target);
  try {
    fs::create_dirs(t.parent_path(), 0755);
  } catch (const std::system_error& e) {
    throw errors::path_error("mkdir", t.parent_path().string(), e);
  }
  try {
    // The prefix and the 12 digits from 6 random bytes must match is_own_temp_name; otherwise
    // leftovers would no longer be recognised as this program's own.
    fs::write_atomic(t, bytes, std::string(fs::kTempFilePrefix) + rnd::hex(6), {perm, true});
  } catch (const std::system_error& e) {
    throw errors::Error(e.what(), std::current_exception());
  }
}

void remove_file(const std::string& root, const std::string& slash_path) {
  std::string full = root + "/" + slash_path;
  // A file already gone still leads to pruning, as its folder may have been left empty.
  if (::unlink(full.c_str()) != 0 && errno != ENOENT) throw_path("remove", full, errno);
  prune_empty_dirs(root, slash_path);
}

// Relies on rmdir refusing a folder that is not empty, so no separate check is needed and the
// first refusal ends the climb. For "a/b/c.md" it tries "a/b", then "a", then finds no slash and
// stops.
void prune_empty_dirs(const std::string& root, const std::string& slash_path) {
  std::string rel = slash_path;
  for (;;) {
    auto slash = rel.rfind('/');
    if (slash == std::string::npos) return;  // the folder is the root
    rel.resize(slash);
    if (rel.empty()) return;
    std::string dir = root + "/" + rel;
    if (!is_within(root, dir)) return;
    if (::rmdir(dir.c_str()) != 0) return;
  }
}

std::string conflict_name(const std::string& path, const std::string& device, TimePoint when,
                         const std::function<bool(const std::string& key)>& taken) {
  auto slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string stem = name, ext;
  auto dot = name.rfind('.');
  // A leading dot is part of the stem, so ".gitignore" has no extension; "archive.tar.gz" splits
  // at the last dot into "archive.tar" and ".gz".
  if (dot != std::string::npos && dot != 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  struct tm lt {};
  ::localtime_r(&t, &lt);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M", &lt);
  // The copy must be a name the file system can hold (255 bytes) within a path the vault allows
  // (1024 bytes): the stem gives way, cut at a character boundary, so that the stamp, the number
  // and the extension stay. An extension too long to leave room for the stamp is dropped.
  constexpr size_t kMaxNameBytes = 255, kMaxPathBytes = 1024;
  // The inner min stops the unsigned subtraction from wrapping when the folder alone exceeds 1024
  // bytes. A folder part of 804 bytes leaves 220 for the name.
  const size_t room = std::min(kMaxNameBytes, kMaxPathBytes - std::min(folder.size(), kMaxPathBytes));
  const std::string marker = " (conflict " + device + " " + stamp + ")";
  auto candidate = [&](const std::string& number) {
    const std::string tail = marker + number;
    const std::string_view end = tail.size() + ext.size() <= room ? std::string_view(ext) : std::string_view();
    // With device "PC" the marker takes 30 bytes, so with ".md" and a room of 255 the stem may
    // keep 222; the number " 2" lowers that to 220.
    const size_t left = room > tail.size() + end.size() ? room - tail.size() - end.size() : 0;
    return folder + std::string(utf8::prefix_within(stem, left)) + tail + std::string(end);
  };
  std::string copy = candidate("");
  // Tests the key rather than the path, so a name differing only in letter case counts as taken.
  // The loop ends only once taken returns false.
  for (int n = 2; taken(vaultpath::key(copy)); ++n) copy = candidate(" " + std::to_string(n));
  return copy;
}

std::optional<std::string> read_own_file(const std::string& what, const std::string& path, size_t cap) {
  try {
    return fs::read_small_file(path, cap);
  } catch (const std::system_error& e) {
    switch (e.code().value()) {
      case ENOENT:
        return std::nullopt;
      case EINVAL:
      case EISDIR:
        throw errors::Error(what + " " + path + " is not a regular file", std::current_exception());
      case EFBIG:
        // The shift turns bytes into whole MiB, so a cap of 4194304 is told as 4.
        throw errors::Error(what + " " + path + " is larger than " + std::to_string(cap >> 20) + " MiB",
                            std::current_exception());
      default:
        throw errors::path_error("open", path, e);
    }
  }
}

// Compares path components without touching the disk, so links are not resolved. For root "/a/b",
// "/a/bc" gives "../bc" and is outside, where a string prefix test would accept it; root itself
// gives ".".
bool is_within(const std::string& root, const std::string& path) {
  std::error_code ec;
  auto rel = stdfs::path(path).lexically_relative(stdfs::path(root));
  if (rel.empty()) return false;
  std::string r = rel.string();
  if (r == "." || rel.is_absolute() || r == "..") return false;
  if (r.rfind("../", 0) == 0) return false;
  return true;
}

}  // namespace korvel::syncclient
