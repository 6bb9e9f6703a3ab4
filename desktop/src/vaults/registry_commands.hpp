#pragma once
// The commands that add vaults to the registry, change them and take them out (pick, create,
// mirror, link, forget, trash), and those that give or show the managed-vaults root; with the
// operations they share.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/lib/command.hpp"
#include "desktop/src/vaults/registry.hpp"
#include "desktop/src/vaults/vaults.hpp"

namespace korvel::desktop {

inline constexpr std::string_view kPickTitle = "Choose a folder for your vault";
inline constexpr std::string_view kPickRefusedText =
    "Choose a folder for your notes, not the whole disk or your home folder.";
inline constexpr std::string_view kNameLengthText = "Give the vault a name of up to 100 characters.";
inline constexpr std::string_view kNameCharactersText =
    "A vault name cannot start with a dot or contain / \\ : * ? \" < > |.";
inline constexpr std::string_view kNewVaultMissingText = "the new vault did not appear";
inline constexpr std::string_view kInvalidVaultIdText = "invalid vault id";
inline constexpr std::string_view kMirrorFolderMissingText = "the vault folder did not appear";
inline constexpr std::string_view kForgetManagedText =
    "This vault is a folder in Documents \u203a Korvel. To remove it, move its folder out of there.";
inline constexpr std::string_view kTrashLinkedText = "Only vaults in Documents \u203a Korvel can be moved to the Trash.";
inline constexpr std::string_view kTrashFailedPrefix = "Error during a `trash` operation: ";
inline constexpr std::size_t kMaxVaultNameChars = 100;

// "There is already a vault named “<name>”."
std::string vault_exists_text(std::string_view name);

// One of / \ : * ? " < > |
bool is_forbidden_name_char(char32_t c);
// U+0000 to U+001F and U+007F to U+009F.
bool is_control_char(char32_t c);
// Nothing when the (trimmed) name may become a vault folder, else the message.
std::optional<std::string> vault_name_problem(std::string_view trimmed);
// The first `limit` characters with every forbidden or control character replaced by "-".
std::string sanitize_vault_name(std::string_view text, std::size_t limit);
// The folder name local_vault_mirror starts from for an account vault's name.
std::string mirror_base_name(std::string_view name);
// A UUID as 32 hexadecimal digits, 8-4-4-4-12 with hyphens, that form in braces or after
// "urn:uuid:"; digits in either case.
bool is_remote_id(std::string_view text);

// The first record whose path equals the text byte for byte.
const LocalVault* find_vault_by_path(const std::vector<LocalVault>& list, std::string_view path);

// Changes a record's remoteId (nothing clears it); a change deletes the vault's state file. Saves
// the registry either way and gives the record after the change. Throws CommandError.
LocalVault set_vault_remote(RegistryChanges& changes, std::string_view id, const std::optional<std::string>& remote_id);

// Takes a vault out of the program: its watcher, its open index, its record, its index database
// and its state file. The folder is not touched. Throws CommandError.
void remove_vault(RegistryChanges& changes, std::string_view id);

// Moves a file, or a folder whole with everything in it, to the user's trash, which then keeps it
// as one entry to restore; false when there is nothing there. Whatever the trash cannot take stays
// where it is. Throws CommandError.
bool move_to_trash(const App& app, const std::filesystem::path& path);

Reply local_vault_pick(const App& app, const CommandCall& call, const Args& args);
Reply local_vault_create(const App& app, const CommandCall& call, const Args& args);
Reply local_vault_mirror(const App& app, const CommandCall& call, const Args& args);
Reply local_vault_link(const App& app, const CommandCall& call, const Args& args);
Reply local_vault_forget(const App& app, const CommandCall& call, const Args& args);
Reply local_vault_trash(const App& app, const CommandCall& call, const Args& args);
Reply local_vaults_root(const App& app, const CommandCall& call, const Args& args);
Reply local_vaults_reveal(const App& app, const CommandCall& call, const Args& args);

}  // namespace korvel::desktop
