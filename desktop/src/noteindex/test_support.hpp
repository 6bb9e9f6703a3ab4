#pragma once
// Helpers for the note index tests: a temporary folder and a plain walk of it.
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/src/noteindex/sync.hpp"

namespace korvel::desktop::noteindex::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  // Writes a file below the folder, creating parent folders.
  void write(const std::string& name, std::string_view bytes) const;
  void remove(const std::string& name) const;
  // Sets a file's modification time to whole seconds since 1970 plus nanoseconds.
  void set_mtime(const std::string& name, long seconds, long nanoseconds = 0) const;

 private:
  std::filesystem::path path_;
};

// A walk of regular files (sorted by byte order, mtime from stat), a lookup in that walk and a
// plain read: enough to exercise the index against a real folder.
VaultFiles plain_vault_files();

}  // namespace korvel::desktop::noteindex::testing
