#pragma once
// Listing the files of a vault and tidying folders that a removal or move left empty; shared by
// the vault file commands and the note index.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::desktop {

// One file of a vault as the listing gives it.
struct LocalEntry {
  std::string name;     // vault-relative path, "/"-separated, spelled as the directory gives it
  std::uint64_t size = 0;
  double mtime_ms = 0;  // last write, ms since 1970-01-01 UTC with the fraction kept; 0 before 1970

  bool operator==(const LocalEntry&) const = default;
};

// Every listed file below `root` (a canonical vault folder), sorted by name in byte order.
// Leaves out .git and .trash folders, .DS_Store / Thumbs.db / desktop.ini, names beginning with
// "~$", symbolic links, anything that is neither a regular file nor a folder, and names that are
// not valid UTF-8. Never fails: what cannot be read is skipped.
std::vector<LocalEntry> walk_vault_files(const std::filesystem::path& root);

// The walk for the vault file listing: the same, except that a vault folder that cannot be listed
// fails with the system's reason instead of looking empty (folders inside it are still skipped).
std::vector<LocalEntry> list_vault_files(const std::filesystem::path& root);

// Why a registered vault folder cannot be opened ("No such file or directory (os error 2)",
// "Permission denied (os error 13)", "not a folder"); nothing when it can.
std::optional<std::string> vault_folder_problem(const std::filesystem::path& folder);

// The entry the walk would list for one vault-relative name (spelled exactly as the walk spells
// it), found without walking: nothing when the walk would not list it.
std::optional<LocalEntry> find_vault_file(const std::filesystem::path& root, std::string_view name);

// The JSON array text of a listing: [{"name":..,"size":..,"mtimeMs":..},...].
std::string local_entries_json(const std::vector<LocalEntry>& entries);

// mtimeMs from seconds and nanoseconds since 1970 (the same file always gives the same value).
double mtime_ms_from_unix(std::int64_t seconds, std::int64_t nanoseconds);

// Removes `dir` and then its ancestors while they are empty, never `root` itself nor anything
// outside it. Reports nothing.
void remove_empty_parents(const std::filesystem::path& root, const std::filesystem::path& dir);

// The percent-decoded text of a request header (names compared without regard to case), or
// CommandError: "missing <h>", "failed to convert header to a str", "invalid digit found in
// string", or the UTF-8 decoder's message.
std::string request_header(const std::map<std::string, std::string>& headers, std::string_view name);
// The same for a header that a call may leave out: nothing when it is missing.
std::optional<std::string> optional_request_header(const std::map<std::string, std::string>& headers,
                                                   std::string_view name);

// The UTF-8 decoder's message for invalid bytes, or nothing when `bytes` is valid UTF-8:
// "invalid utf-8 sequence of N bytes from index I" / "incomplete utf-8 byte sequence from index I".
std::optional<std::string> utf8_error(std::string_view bytes);


}  // namespace korvel::desktop
