// The table of every command. A command joins with one line: its name as the page calls it,
// whether it runs on the worker pool (true) or on the main thread (false), and its body.
#include "desktop/src/lib/about.hpp"
#include "desktop/src/lib/dispatcher.hpp"
#include "desktop/src/lib/secrets.hpp"
#include "desktop/src/vaults/commands.hpp"

namespace korvel::desktop {
namespace {

constexpr CommandSpec kCommands[] = {
    {"about_info", false, &about_info},
    {"secret_get", false, &secret_get},
    {"secret_set", false, &secret_set},
    {"secret_delete", false, &secret_delete},
    {"local_vaults_list", false, &local_vaults_list},
    {"vault_fs_list", false, &vault_fs_list},
    {"vault_fs_read", false, &vault_fs_read},
    {"vault_fs_write", false, &vault_fs_write},
    {"vault_fs_remove", false, &vault_fs_remove},
    {"vault_fs_rename", false, &vault_fs_rename},
    {"vault_state_load", false, &vault_state_load},
    {"vault_state_save", false, &vault_state_save},
};

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

}  // namespace korvel::desktop
