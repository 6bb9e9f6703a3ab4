#pragma once
// Small file helpers shared by both programs. Failures throw std::system_error whose what() is the
// system's own text (callers that must pass "system errors" through use e.code().message()).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::fs {

namespace stdfs = std::filesystem;

// Whole file as bytes; throws std::system_error.
std::string read_file(const stdfs::path& path);
// Whole file, or nothing when it cannot be read for any reason.
std::optional<std::string> try_read_file(const stdfs::path& path);

// Create or truncate, then write every byte; no temporary file, no flush to disk.
void write_in_place(const stdfs::path& path, std::string_view bytes, int mode = 0644);

// Write through a temporary file beside the target (named by make_temp_name, called with the
// target's folder), fsync it, then rename it over the target. On any failure the temporary file
// is removed and the target is left as it was.
struct AtomicWriteOptions {
  int mode = 0644;
  bool fsync_file = true;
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
