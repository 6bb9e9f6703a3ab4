#pragma once
// The pure parts of starting the MCP service: which vaults it serves, the loopback port each served
// vault gets, the companion's command line, and the status error made of its standard error.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/lib/settings.hpp"
#include "desktop/src/vaults/vaults.hpp"

namespace korvel::desktop {

inline constexpr std::string_view kMcpStoppedText = "the MCP server stopped";

// The registered vaults, in registry order, whose id is not in mcp.excludedVaults (exact text).
std::vector<LocalVault> served_vaults(const McpSettings& mcp, const std::vector<LocalVault>& vaults);

// Gives every served vault without an entry in mcp.vault_ports a free port of its own, counting up
// from mcp.port (wrapping past 65535 to 1024, never 1023 or below) and skipping the main port, every
// port already in the map and every port for which `port_free` says no. Gives whether anything was
// added. The search is bounded: when no port of 1024..65535 passes, the vault (and every later one)
// is left without a port of its own and is served on the main address only.
bool assign_vault_ports(McpSettings& mcp, const std::vector<LocalVault>& vaults,
                        const std::function<bool(std::uint16_t)>& port_free);

// Whether a TCP socket can be bound to 127.0.0.1 with this port and listen (closed at once).
bool loopback_port_free(std::uint16_t port);

struct McpCommandLine {
  std::vector<std::string> args;  // after the program: "mcp", "-listen", ...
  std::map<std::string, std::uint16_t> vault_ports;  // the pairs given with -vault-listen
};

// mcp -listen 127.0.0.1:<port> then per served vault -vault <id>=<path> [-vault-listen
// <id>=127.0.0.1:<port>], and -read-only last when chosen.
McpCommandLine mcp_command_line(const McpSettings& mcp, const std::vector<LocalVault>& vaults);

// The status error of a companion that ended at once: its standard error as UTF-8 (invalid text
// counts as empty), trimmed of white space, without every leading "korvel: "; "the MCP server
// stopped" when nothing is left.
std::string mcp_error_from_output(std::string_view output);

}  // namespace korvel::desktop
