/*
 * Turns the MCP settings and the vault list into the companion's start: which vaults are served,
 * on which ports and with what arguments. It also turns the companion's error output into a status
 * text. assign_vault_ports has to come before mcp_command_line, which only reads the ports it
 * finds in the settings. Saving newly given ports is left to the caller, told by the return value.
 */
#include "desktop/src/localmcp/mcp_plan.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "common/fs.hpp"
#include "common/utf8.hpp"

namespace korvel::desktop {
namespace {

constexpr std::uint16_t kLowestPort = 1024;
// Every port of 1024..65535 once: after that many candidates the search has seen them all.
constexpr int kPortCandidates = 65536 - kLowestPort;

bool excluded(const McpSettings& mcp, const std::string& id) {
  return std::find(mcp.excluded_vaults.begin(), mcp.excluded_vaults.end(), id) != mcp.excluded_vaults.end();
}

// Ports of excluded vaults count as taken too, so such a vault finds its port unused by others
// when it is served again.
bool port_taken(const McpSettings& mcp, std::uint16_t port) {
  if (port == mcp.port) return true;
  for (const auto& [id, p] : mcp.vault_ports) {
    if (p == port) return true;
  }
  return false;
}

}  // namespace

std::vector<LocalVault> served_vaults(const McpSettings& mcp, const std::vector<LocalVault>& vaults) {
  std::vector<LocalVault> out;
  for (const auto& vault : vaults) {
    if (!excluded(mcp, vault.id)) out.push_back(vault);
  }
  return out;
}

bool assign_vault_ports(McpSettings& mcp, const std::vector<LocalVault>& vaults,
                        const std::function<bool(std::uint16_t)>& port_free) {
  bool changed = false;
  // Carried from vault to vault, so each search goes on where the last one ended: from 7373 to
  // 7374, then 7375.
  std::uint16_t candidate = mcp.port;
  for (const auto& vault : served_vaults(mcp, vaults)) {
    // A port given earlier is kept without asking whether it is free now.
    if (mcp.vault_ports.count(vault.id) != 0) continue;
    bool found = false;
    for (int tries = 0; tries < kPortCandidates; ++tries) {
      // After 65535 the cast wraps to 0, which the next line lifts to 1024.
      candidate = static_cast<std::uint16_t>(candidate + 1);
      if (candidate <= kLowestPort) candidate = kLowestPort;
      if (port_taken(mcp, candidate)) continue;
      if (!port_free(candidate)) continue;
      found = true;
      break;
    }
    // Nothing free anywhere: later vaults would search the same ports in vain.
    if (!found) break;
    mcp.vault_ports[vault.id] = candidate;
    changed = true;
  }
  return changed;
}

// Tells only about this moment: the socket is closed on return, so the port can be taken before
// the companion binds it.
bool loopback_port_free(std::uint16_t port) {
  const fs::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd.get(), 128) == 0;
}

McpCommandLine mcp_command_line(const McpSettings& mcp, const std::vector<LocalVault>& vaults) {
  McpCommandLine out;
  out.args = {"mcp", "-listen", "127.0.0.1:" + std::to_string(mcp.port)};
  for (const auto& vault : served_vaults(mcp, vaults)) {
    out.args.push_back("-vault");
    out.args.push_back(vault.id + "=" + vault.path);
    auto it = mcp.vault_ports.find(vault.id);
    // A vault without a port is still served, just without an address of its own.
    if (it == mcp.vault_ports.end()) continue;
    out.args.push_back("-vault-listen");
    out.args.push_back(vault.id + "=127.0.0.1:" + std::to_string(it->second));
    out.vault_ports[vault.id] = it->second;
  }
  if (mcp.read_only) out.args.push_back("-read-only");
  return out;
}

std::string mcp_error_from_output(std::string_view output) {
  // Output that is not valid UTF-8 counts as empty and so gives the fixed text.
  if (!utf8::is_valid(output)) output = {};
  std::string_view text = utf8::trim_white_space(output);
  // Repeated prefixes all go: "korvel: korvel: mcp: x" becomes "mcp: x".
  static constexpr std::string_view kPrefix = "korvel: ";
  while (text.substr(0, kPrefix.size()) == kPrefix) text.remove_prefix(kPrefix.size());
  if (text.empty()) return std::string(kMcpStoppedText);
  return std::string(text);
}

}  // namespace korvel::desktop
