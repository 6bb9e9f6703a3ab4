#pragma once
// The names a vault never holds as notes, shared by the desktop's folder walk, the companion's
// path check and its sync: folders no walk enters and litter files no listing shows, plus the
// "~$" prefix of editors' and our own temporary files. Each caller lower-cases a name its own way
// first (the desktop's walk only as far as these all-ASCII names need it, the companion with
// simple Unicode case mapping), so these take that lower-case form. The web interface's path
// check holds the same lists; the shared path vectors test both against one table.
// The MCP service's listing skips a wider set of tool folders: that rule is its own.
#include <string_view>

namespace korvel::vault_names {

// ".git" and ".trash".
constexpr bool is_skipped_folder(std::string_view lower) { return lower == ".git" || lower == ".trash"; }

// ".ds_store", "thumbs.db" and "desktop.ini": what file managers leave in every folder.
constexpr bool is_skipped_file(std::string_view lower) {
  return lower == ".ds_store" || lower == "thumbs.db" || lower == "desktop.ini";
}

// Lock files of office programs and temporary files of ours: never notes.
constexpr bool is_temp_name(std::string_view name) { return name.starts_with("~$"); }

}  // namespace korvel::vault_names
