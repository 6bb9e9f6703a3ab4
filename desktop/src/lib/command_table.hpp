#pragma once
// The program's one list of commands. Everything else that names commands (the permission table,
// the tests) is derived from it, so a command joins with one line in command_table.cpp.
// This library sits above every area whose command bodies it names; the areas only depend on the
// command layer (kvd_lib), never on this table.
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "desktop/src/lib/command.hpp"

namespace korvel::desktop {

std::span<const CommandSpec> command_table();

// The names of command_table(), in its order.
std::vector<std::string_view> command_names();

// dispatch_command over command_table().
bool dispatch_app_command(const App& app, CommandCall call, std::function<void(Reply)> answer);

}  // namespace korvel::desktop
