#pragma once
#include <functional>
#include <span>

#include "desktop/src/lib/command.hpp"

namespace korvel::desktop {

// The routing over a table of commands (the program's own is in command_table.hpp; tests give
// their own). The name must equal a command's name byte for byte.
const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name);

// Routes one call. Returns false when the name is no command (the shell then answers with
// "Command {} not found"); otherwise `answer` is called exactly once: before this returns for a
// synchronous command, later from a worker thread for an asynchronous one.
bool dispatch_command(std::span<const CommandSpec> table, const App& app, CommandCall call,
                      std::function<void(Reply)> answer);

// Runs one command body and turns whatever it throws into an error reply; never throws.
Reply run_command_body(const CommandSpec& spec, const App& app, const CommandCall& call);

}  // namespace korvel::desktop
