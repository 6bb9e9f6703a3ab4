/*
 * Lists the vaults, works on files inside one vault's folder, and loads or saves its state text;
 * failures are thrown as CommandError.
 */
#pragma once
// The bodies of the vault commands, in the dispatcher's CommandBody form.
#include "desktop/src/lib/command.hpp"

namespace korvel::desktop {

Reply local_vaults_list(const App& app, const CommandCall& call, const Args& args);
Reply vault_fs_list(const App& app, const CommandCall& call, const Args& args);
Reply vault_fs_read(const App& app, const CommandCall& call, const Args& args);
// Takes its vault and file name from request headers and the content from the raw payload, not
// from args.
Reply vault_fs_write(const App& app, const CommandCall& call, const Args& args);
Reply vault_fs_remove(const App& app, const CommandCall& call, const Args& args);
Reply vault_fs_rename(const App& app, const CommandCall& call, const Args& args);
Reply vault_fs_identity(const App& app, const CommandCall& call, const Args& args);
// Replies null when the state cannot be read or is not UTF-8.
Reply vault_state_load(const App& app, const CommandCall& call, const Args& args);
Reply vault_state_save(const App& app, const CommandCall& call, const Args& args);

}  // namespace korvel::desktop
