#include "desktop/app/installer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "common/fs.hpp"
#include "common/random.hpp"
#include "desktop/app/updater.hpp"

namespace korvel::desktop::updater {
namespace {

namespace stdfs = std::filesystem;

[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error("the update package " + why); }

// The entry's name as a path inside the package, or a refusal: no absolute names, no "..", no
// empty names. "./" steps are dropped.
stdfs::path inside_name(const char* raw) {
  if (raw == nullptr || *raw == '\0') refuse("has an entry without a name");
  const std::string name(raw);
  if (name.starts_with('/')) refuse("has an entry outside its folder (" + name + ")");
  stdfs::path out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string step = name.substr(start, end - start);
    if (step == "..") refuse("has an entry outside its folder (" + name + ")");
    if (!step.empty() && step != ".") out /= step;
    start = end + 1;
  }
  return out;
}

// Removes a folder when the work that made it did not finish.
class RemoveUnlessKept {
 public:
  explicit RemoveUnlessKept(stdfs::path dir) : dir_(std::move(dir)) {}
  ~RemoveUnlessKept() {
    if (dir_.empty()) return;
    std::error_code ec;
    stdfs::remove_all(dir_, ec);
  }
  RemoveUnlessKept(const RemoveUnlessKept&) = delete;
  RemoveUnlessKept& operator=(const RemoveUnlessKept&) = delete;
  void keep() { dir_.clear(); }

 private:
  stdfs::path dir_;
};

void write_entry(archive* in, const stdfs::path& target, bool executable, std::uint64_t& total,
                 const ArchiveLimits& limits, const std::string& name) {
  std::error_code ec;
  stdfs::create_directories(target.parent_path(), ec);
  if (ec) throw std::runtime_error("cannot create " + target.parent_path().string() + ": " + ec.message());
  // O_EXCL: a name that comes twice is refused instead of overwriting what came first.
  fs::UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0755 : 0644));
  if (!fd) {
    if (errno == EEXIST) refuse("names " + name + " twice");
    throw std::runtime_error("cannot write " + target.string() + ": " + fs::errno_text(errno));
  }
  std::uint64_t written = 0;
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) refuse("is damaged: " + std::string(archive_error_string(in) ? archive_error_string(in) : "read error"));
    // Sparse entries would jump ahead: this format has none, so a gap is damage.
    if (static_cast<std::uint64_t>(offset) != written) refuse("is damaged: " + name + " has gaps");
    written += size;
    total += size;
    if (written > limits.max_entry_bytes || total > limits.max_total_bytes) refuse("is larger than an update can be");
    if (const int err = fs::write_all(fd.get(), std::string_view(static_cast<const char*>(block), size))) {
      throw std::runtime_error("cannot write " + target.string() + ": " + fs::errno_text(err));
    }
  }
  if (::fsync(fd.get()) != 0 || fd.close() != 0) {
    throw std::runtime_error("cannot write " + target.string() + ": " + fs::errno_text(errno));
  }
}

void sync_folder(const stdfs::path& dir) {
  fs::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

void unpack_package(std::string_view archive_bytes, const stdfs::path& dest, const ArchiveLimits& limits) {
  if (::mkdir(dest.c_str(), 0755) != 0) throw std::runtime_error("cannot create " + dest.string() + ": " + fs::errno_text(errno));
  RemoveUnlessKept cleanup(dest);

  std::unique_ptr<archive, decltype(&archive_read_free)> in(archive_read_new(), &archive_read_free);
  if (!in) throw std::runtime_error("cannot read the update package");
  // Exactly the form the packaging script makes: tar, gzip-compressed.
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  if (archive_read_open_memory(in.get(), archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK) {
    refuse("is not a compressed tar archive");
  }
  std::uint64_t total = 0;
  std::size_t entries = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) {
      refuse(entries == 0 ? "is not a compressed tar archive"
                          : "is damaged: " + std::string(archive_error_string(in.get()) ? archive_error_string(in.get()) : "read error"));
    }
    if (++entries > limits.max_entries) refuse("has too many entries");
    const char* raw = archive_entry_pathname(entry);
    const stdfs::path name = inside_name(raw);
    const std::string shown(raw);
    // Links of either kind could point out of the folder or at a file outside it: the package
    // needs none, so none is taken.
    if (archive_entry_hardlink(entry) != nullptr || archive_entry_filetype(entry) == AE_IFLNK) {
      refuse("holds a link (" + shown + ")");
    }
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) {
      if (name.empty()) continue;
      std::error_code ec;
      stdfs::create_directories(dest / name, ec);
      if (ec) throw std::runtime_error("cannot create " + (dest / name).string() + ": " + ec.message());
      continue;
    }
    if (type != AE_IFREG) refuse("holds something that is not a file or a folder (" + shown + ")");
    if (name.empty()) refuse("has an entry without a name");
    if (archive_entry_size_is_set(entry) && static_cast<std::uint64_t>(archive_entry_size(entry)) > limits.max_entry_bytes) {
      refuse("is larger than an update can be");
    }
    write_entry(in.get(), dest / name, (archive_entry_perm(entry) & 0100) != 0, total, limits, shown);
  }
  sync_folder(dest);
  cleanup.keep();
}

void install_package(const InstallLayout& layout, const std::string& version, std::string_view package,
                     std::string_view signature, std::string_view pubkey, const ArchiveLimits& limits) {
  // Nothing is unpacked before the package is known to be the maker's.
  verify_minisign(pubkey, signature, package);
  // One install at a time (the about window and the main window could both start one).
  static std::mutex installing;
  const std::lock_guard<std::mutex> lock(installing);
  if (!valid_version_folder_name(version)) throw std::runtime_error("the update's version " + version + " is not valid");
  if (version == layout.version) throw std::runtime_error("version " + version + " is the one running");

  const stdfs::path incoming = layout.root / (".incoming-" + version + "-" + rnd::hex(6));
  RemoveUnlessKept cleanup(incoming);
  unpack_package(package, incoming, limits);
  std::error_code ec;
  const stdfs::path program = incoming / kDesktopProgram;
  if (!stdfs::is_regular_file(stdfs::symlink_status(program, ec)) || ::access(program.c_str(), X_OK) != 0) {
    refuse("has no korvel_desktop program");
  }

  // A folder of that version left by an earlier install is moved aside, not overwritten in place.
  const stdfs::path target = layout.root / version;
  const stdfs::path old = layout.root / (".old-" + version + "-" + rnd::hex(6));
  RemoveUnlessKept remove_old(old);
  if (stdfs::exists(stdfs::symlink_status(target, ec))) {
    stdfs::rename(target, old, ec);
    if (ec) throw std::runtime_error("cannot replace " + target.string() + ": " + ec.message());
  }
  // Puts back the folder that was moved aside, when the install stops before the switch.
  const auto put_back = [&] {
    std::error_code back;
    if (stdfs::exists(stdfs::symlink_status(old, back))) stdfs::rename(old, target, back);
  };
  stdfs::rename(incoming, target, ec);
  if (ec) {
    put_back();
    throw std::runtime_error("cannot install into " + target.string() + ": " + ec.message());
  }
  cleanup.keep();

  // The switch: a new link renamed over `current`, so starting the program finds either version
  // whole, never neither.
  const stdfs::path link = layout.root / (".current-" + rnd::hex(6));
  stdfs::create_directory_symlink(version, link, ec);
  if (!ec) stdfs::rename(link, layout.root / kCurrentLink, ec);
  if (ec) {
    std::error_code ignored;
    stdfs::remove(link, ignored);
    stdfs::remove_all(target, ignored);
    put_back();
    throw std::runtime_error("cannot switch to version " + version + ": " + ec.message());
  }
  sync_folder(layout.root);

  // One version to go back to: the running one. Older ones and leftovers go (listed first, so the
  // listing is not read while it changes).
  std::vector<stdfs::path> unused;
  for (const auto& entry : stdfs::directory_iterator(layout.root, ec)) {
    const std::string name = entry.path().filename().string();
    const bool leftover = name.starts_with(".incoming-") || name.starts_with(".old-");
    const bool other_version = valid_version_folder_name(name) && name != version && name != layout.version &&
                               entry.is_directory(ec) && !entry.is_symlink(ec);
    if (leftover || other_version) unused.push_back(entry.path());
  }
  for (const auto& path : unused) stdfs::remove_all(path, ec);
}

}  // namespace korvel::desktop::updater
