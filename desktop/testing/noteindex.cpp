/*
 * Builds the file access the note index needs from three closures over the plain file system. The
 * lookup reuses the walk, so both describe a file with the same name, size and time.
 */
#include "desktop/testing/noteindex.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace korvel::desktop::testing {

namespace stdfs = std::filesystem;
using noteindex::VaultFiles;
using noteindex::WalkedFile;

VaultFiles plain_vault_files() {
  VaultFiles files;
  files.walk = [](const stdfs::path& root) {
    std::vector<WalkedFile> out;
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
      // is_regular_file() follows symbolic links, so links need their own check to be left out.
      if (!entry.is_regular_file() || entry.is_symlink()) continue;
      struct stat st {};
      if (::stat(entry.path().c_str(), &st) != 0) continue;
      WalkedFile f;
      f.name = stdfs::relative(entry.path(), root).generic_string();
      f.size = static_cast<std::uint64_t>(st.st_size);
      // Seconds and nanoseconds become fractional milliseconds: 5 s and 250000000 ns give 5250.
      f.mtime_ms = (static_cast<double>(st.st_mtim.tv_nsec) / 1e9 + static_cast<double>(st.st_mtim.tv_sec)) * 1000;
      out.push_back(std::move(f));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
  };
  // Holds its own copy of the walk, so it does not depend on files staying alive. Each lookup
  // walks the whole tree.
  files.find = [walk = files.walk](const stdfs::path& root, const std::string& name) -> std::optional<WalkedFile> {
    for (auto& f : walk(root)) {
      if (f.name == name) return f;
    }
    return std::nullopt;
  };
  files.read = [](const stdfs::path& root, const std::string& name) -> std::optional<std::string> {
    std::ifstream in(root / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  return files;
}

}  // namespace korvel::desktop::testing
