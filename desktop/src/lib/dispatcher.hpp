#pragma once
#include <functional>
#include <span>

#include "desktop/src/lib/command.hpp"

namespace korvel::desktop {

// Every command of the program, in one table; adding a command is one line there.
std::span<const CommandSpec> command_table();

// Routes one call. Returns false when the name is no command (the shell then answers with
// "Command {} not found"); otherwise `answer` is called exactly once: before this returns for a
// synchronous command, later from a worker thread for an asynchronous one.
bool dispatch_app_command(const App& app, CommandCall call, std::function<void(Reply)> answer);

// The routing itself over any table (dispatch_app_command uses command_table()); tests give their
// own tables. The name must equal a command's name byte for byte.
const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name);
bool dispatch_command(std::span<const CommandSpec> table, const App& app, CommandCall call,
                      std::function<void(Reply)> answer);

// Runs one command body and turns whatever it throws into an error reply; never throws.
Reply run_command_body(const CommandSpec& spec, const App& app, const CommandCall& call);

}  // namespace korvel::desktop
