#pragma once
// `korvel mcp`: serve vault folders over standard input and output, or over loopback HTTP.
#include <string>
#include <vector>

#include "internal/cancel/context.hpp"
#include "internal/mcp/backend.hpp"

namespace korvel::mcp {

struct CommandIO {
  int in = 0;
  int out = 1;
  int err = 2;
};

// Serves until standard input ends or ctx ends (returns normally) or something fails (throws).
void cmd_mcp(const cancel::Context& ctx, const std::vector<std::string>& args, const CommandIO& io,
            const std::string& version);

// The desktop program's folder: the user's configuration folder joined with the application id.
std::string desktop_data_dir();

// The desktop program's vaults that are offered to AI tools and whose folders exist.
std::vector<LocalVault> desktop_vaults();

// The HTTP mode; vault_listen items are ID=ADDR.
void serve_mcphttp(const cancel::Context& ctx, const std::string& listen, const std::vector<std::string>& vaults,
                  bool read_only, const std::vector<std::string>& vault_listen, const CommandIO& io,
                  const std::string& version);

}  // namespace korvel::mcp
