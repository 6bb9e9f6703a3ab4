// The table of every command. A command joins with one line: its name as the page calls it,
// whether it runs on the worker pool (true) or on the main thread (false), and its body.
#include "desktop/src/lib/about.hpp"
#include "desktop/src/lib/dispatcher.hpp"
#include "desktop/src/lib/secrets.hpp"

namespace korvel::desktop {
namespace {

constexpr CommandSpec kCommands[] = {
    {"about_info", false, &about_info},
    {"secret_get", false, &secret_get},
    {"secret_set", false, &secret_set},
    {"secret_delete", false, &secret_delete},
};

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

}  // namespace korvel::desktop
