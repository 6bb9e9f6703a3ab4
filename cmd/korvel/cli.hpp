#pragma once
// The companion's command line: run() dispatches on the first argument to the commands.
#include <string>
#include <vector>

#include "internal/cancel/context.hpp"

namespace korvel::companion {

// The program's standard streams as descriptors.
struct Stdio {
  int in = 0;
  int out = 1;
  int err = 2;
};

// Runs one command. Failures throw (errors::Error or another std::exception); main prints them.
void run(const cancel::Context& ctx, const std::vector<std::string>& args, const Stdio& io);

// The configuration folder: $KORVEL_CONFIG_DIR when non-empty, else "korvel" inside the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config). Throws when neither can be named.
std::string config_dir();
std::string credentials_path();

}  // namespace korvel::companion
