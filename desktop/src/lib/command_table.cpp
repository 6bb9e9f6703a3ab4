// The table of every command. A command joins with one line: its name as the page calls it,
// whether it runs on the worker pool (true) or on the main thread (false), and its body.
#include "desktop/src/lib/command_table.hpp"

#include "desktop/src/cli/cli.hpp"
#include "desktop/src/lib/about.hpp"
#include "desktop/src/lib/dispatcher.hpp"
#include "desktop/src/lib/secrets.hpp"
#include "desktop/src/lib/settings_commands.hpp"
#include "desktop/src/noteindex/commands.hpp"
#include "desktop/src/localmcp/local_mcp.hpp"
#include "desktop/src/vaults/commands.hpp"
#include "desktop/src/vaults/registry_commands.hpp"
#include "desktop/src/vaults/watch.hpp"

namespace korvel::desktop {
namespace {

// Names are matched by a linear scan that stops at the first equal one, so a second entry with the
// same name could never be reached; the dispatcher test checks that they are unique. An
// asynchronous task keeps a pointer to its entry until it runs, which is why the array must live
// as long as the program and not be built per call.
constexpr CommandSpec kCommands[] = {
    {"about_info", false, &about_info},
    {"secret_get", false, &secret_get},
    {"secret_set", false, &secret_set},
    {"secret_delete", false, &secret_delete},
    {"app_settings_get", false, &app_settings_get},
    {"app_settings_set", false, &app_settings_set},
    {"mcp_status", false, &mcp_status},
    {"mcp_new_token", false, &mcp_new_token},
    {"cli_path", false, &cli_path},
    {"cli_install", true, &cli_install},
    {"local_vaults_list", false, &local_vaults_list},
    {"vault_fs_list", false, &vault_fs_list},
    {"vault_fs_read", false, &vault_fs_read},
    {"vault_fs_write", false, &vault_fs_write},
    {"vault_fs_remove", false, &vault_fs_remove},
    {"vault_fs_rename", false, &vault_fs_rename},
    {"vault_fs_identity", false, &vault_fs_identity},
    {"vault_state_load", false, &vault_state_load},
    {"vault_state_save", false, &vault_state_save},
    {"local_vault_pick", true, &local_vault_pick},
    {"local_vault_create", false, &local_vault_create},
    {"local_vault_mirror", false, &local_vault_mirror},
    {"local_vault_link", false, &local_vault_link},
    {"local_vault_forget", false, &local_vault_forget},
    {"local_vault_trash", false, &local_vault_trash},
    {"local_vaults_root", false, &local_vaults_root},
    {"local_vaults_reveal", false, &local_vaults_reveal},
    {"vault_watch", false, &vault_watch},
    {"vault_unwatch", false, &vault_unwatch},
    {"index_sync", true, &index_sync},
    {"index_update", true, &index_update},
    {"index_search", true, &index_search},
    {"index_links", true, &index_links},
};

}  // namespace

// The span refers to the array itself, with no copy, so it and pointers to its entries stay valid
// for the program's lifetime.
std::span<const CommandSpec> command_table() { return kCommands; }

// The vector is new on each call, but its views point into the string literals of the table and so
// may outlive it.
std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& spec : kCommands) names.push_back(spec.name);
  return names;
}

// An unknown name gives false and leaves `answer` uncalled, so the caller has to reply itself.
// With true, `answer` may already have run (`about_info`) or may run later on a worker thread
// (`index_sync`), so whatever it refers to must still exist then.
bool dispatch_app_command(const App& app, CommandCall call, std::function<void(Reply)> answer) {
  return dispatch_command(kCommands, app, std::move(call), std::move(answer));
}

}  // namespace korvel::desktop
