#pragma once
// Every access to a file inside a vault goes through these: a vault id becomes the vault's
// canonical folder, a vault-relative path ("notes/a.md") becomes a path that cannot reach outside
// that folder, and files are replaced through a temporary file beside them so that a reader never
// sees half a file. Failures throw CommandError with the text that reaches the page.
#include <filesystem>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

#include "desktop/src/lib/app.hpp"
#include "desktop/src/lib/command.hpp"
#include "desktop/src/vaults/vaults.hpp"

namespace korvel::desktop {

// Longest vault-relative path, in bytes.
inline constexpr std::size_t kMaxVaultPathBytes = 4096;

// The canonical folder of the registered vault with this id (compared byte for byte).
// Throws "unknown vault", "not a folder", or the system error's text when the folder is gone.
std::filesystem::path find_vault(Vaults& vaults, const App& app, std::string_view id);

// The path inside `folder` (a canonical folder) that the vault-relative `name` names.
// Throws "invalid path" (checked before the disk is touched) or "path leaves the vault" when an
// existing part of the path - a symbolic link, say - resolves outside the folder.
// The result keeps the spelling of `name`; it is not canonicalised.
std::filesystem::path resolve_vault_path(const std::filesystem::path& folder, std::string_view name);

// True when `path` is `folder` or lies below it, compared component by component.
bool path_within(const std::filesystem::path& folder, const std::filesystem::path& path);

// A fresh temporary file name: fs::kTempFilePrefix followed by 32 lower-case hexadecimal digits.
std::string new_temp_file_name();

// The whole content of the vault file `name`.
std::string read_vault_file(const std::filesystem::path& folder, std::string_view name);

// What a write expects the vault file to hold when it replaces it.
struct ExpectedFile {
  // SHA-256 of the file's bytes as 64 lower-case hexadecimal digits; nothing: no file is there.
  std::optional<std::string> sha256;
};

// The refusal of a write whose file no longer holds what the write expected.
inline constexpr std::string_view kVaultFileChanged = "the file changed since it was read";

// Makes the vault file `name` hold exactly `bytes`: missing parent folders are created, the bytes
// go to a temporary file in the target's folder, are flushed, and the temporary file replaces the
// target. The rename happens under the vault folder's write lock (fs::FolderLock), and with
// `expected` only while the file still holds what was expected, checked under that lock: else
// CommandError kVaultFileChanged. On failure the target is unchanged and the temporary file is
// removed.
void write_vault_file(const std::filesystem::path& folder, std::string_view name, std::string_view bytes,
                      const std::optional<ExpectedFile>& expected = std::nullopt);

// The same for a file of the application's own folder (vaults.json, a state file). The parent
// folder must exist already; the file is written with `mode`. Throws "bad path", "not a folder"
// or the system error's text.
void write_app_file(const std::filesystem::path& path, std::string_view bytes, int mode = 0644);

// The desktop's text for a caught exception: a CommandError's own text, a system error as
// "<message> (os error N)", anything else its what().
std::string error_text(const std::exception& e);

// The parts of a path that name something: the root and every non-empty name other than ".".
std::vector<std::filesystem::path> components(const std::filesystem::path& p);

}  // namespace korvel::desktop
