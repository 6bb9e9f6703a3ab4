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

}  // namespace korvel::desktop
