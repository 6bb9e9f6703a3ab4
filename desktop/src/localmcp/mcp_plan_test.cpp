/*
 * Checks the pure planning functions with tables of cases and one real loopback socket. The port
 * tests feed a settings object and a fake probe to the assignment and compare the whole resulting
 * map, so a port lost or moved shows up as well as a wrong new one. The command line and error
 * tests compare complete values, which fixes the argument order and the exact text.
 */
#include "desktop/src/localmcp/mcp_plan.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

namespace korvel::desktop {
namespace {

using Ports = std::map<std::string, std::uint16_t>;

// The id fills the first two fields, and an empty path becomes "/v/" plus the id, so vault("a") is
// served as a=/v/a.
LocalVault vault(std::string id, std::string path = "") {
  return LocalVault{id, id, path.empty() ? "/v/" + id : path, std::nullopt, false};
}

TEST(VaultPorts, ServedVaultsWithoutAPortGetTheNextFreeOnes) {
  // Every case runs against the registry A, B in that order, so A is given the lower number. The
  // busy set holds the ports the probe refuses, and the after map is the full map expected, kept
  // entries included.
  struct Case {
    const char* name;
    std::uint16_t port;
    Ports before;
    std::vector<std::string> excluded;
    std::set<std::uint16_t> busy;
    Ports after;
  } cases[] = {
      {"two new vaults count up from the main port", 7373, {}, {}, {}, {{"A", 7374}, {"B", 7375}}},
      {"a busy port is passed over", 7373, {}, {}, {7374}, {{"A", 7375}, {"B", 7376}}},
      {"a kept port blocks its number, also for an excluded vault", 7373, {{"A", 7374}}, {"A"}, {},
       {{"A", 7374}, {"B", 7375}}},
      {"a port of a vault no longer registered still blocks", 7373, {{"gone", 7374}}, {}, {},
       {{"gone", 7374}, {"A", 7375}, {"B", 7376}}},
      {"after 65535 comes 1024", 65535, {}, {}, {}, {{"A", 1024}, {"B", 1025}}},
      {"below 1024 the search starts at 1024", 1000, {}, {}, {}, {{"A", 1024}, {"B", 1025}}},
      {"an excluded vault gets none", 7373, {}, {"A"}, {}, {{"B", 7374}}},
      {"vaults with a port keep it", 7373, {{"A", 9000}, {"B", 9001}}, {}, {}, {{"A", 9000}, {"B", 9001}}},
  };
  for (const auto& c : cases) {
    McpSettings mcp;
    mcp.port = c.port;
    mcp.vault_ports = c.before;
    mcp.excluded_vaults = c.excluded;
    // The probe is answered from the busy set, so no socket is opened and the result does not
    // depend on the machine.
    const bool changed = assign_vault_ports(mcp, {vault("A"), vault("B")},
                                            [&](std::uint16_t p) { return c.busy.count(p) == 0; });
    EXPECT_EQ(mcp.vault_ports, c.after) << c.name;
    // The return value has to agree with whether the map changed; only the last case, where both
    // vaults already have a port, expects false.
    EXPECT_EQ(changed, c.after != c.before) << c.name;
  }
}

TEST(VaultPorts, TheSearchEndsWhenNoPortIsFree) {
  McpSettings mcp;
  int probes = 0;
  EXPECT_FALSE(assign_vault_ports(mcp, {vault("A"), vault("B")}, [&](std::uint16_t) {
    // Counting the calls proves the search is bounded: 65536 - 1024 gives 64512 usable numbers,
    // less the main port leaves 64511. The default port must therefore lie in that range.
    ++probes;
    return false;
  }));
  EXPECT_TRUE(mcp.vault_ports.empty());
  // Every port once, minus the main port, and no second round for B.
  EXPECT_EQ(probes, 65536 - 1024 - 1);
}

TEST(VaultPorts, TheLoopbackProbeSeesABoundPort) {
  // Find a free port by the probe itself, hold it, and ask again.
  std::uint16_t port = 0;
  // Stops at the first free number of 40000..40099; port stays 0 when all are taken, and the
  // assertion below then ends the test.
  for (std::uint16_t p = 40000; p < 40100 && port == 0; ++p) {
    if (loopback_port_free(p)) port = p;
  }
  ASSERT_NE(port, 0);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Asserted, because the last check means nothing unless this socket really holds the port.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  EXPECT_FALSE(loopback_port_free(port));
  ::close(fd);
}

TEST(McpCommandLine, ArgumentsComeInTheirFixedOrder) {
  McpSettings mcp;
  mcp.port = 7400;
  mcp.read_only = true;
  mcp.excluded_vaults = {"x"};
  // The map sorts its keys as a, b, x while the registry below says b, x, c, a, so arguments built
  // in map order would fail. Vault x has a port but is excluded.
  mcp.vault_ports = {{"b", 7402}, {"x", 7403}, {"a", 7401}};
  // The path /c=d contains an equals sign and goes through unescaped, as c=/c=d.
  const auto line = mcp_command_line(mcp, {vault("b", "/home/me/B"), vault("x"), vault("c", "/c=d"), vault("a")});
  EXPECT_EQ(line.args, (std::vector<std::string>{
                           "mcp", "-listen", "127.0.0.1:7400",                              //
                           "-vault", "b=/home/me/B", "-vault-listen", "b=127.0.0.1:7402",  // registry order
                           "-vault", "c=/c=d",                                              // no port of its own
                           "-vault", "a=/v/a", "-vault-listen", "a=127.0.0.1:7401",         //
                           "-read-only"}));
  // Only served vaults with a port are listed: x is excluded and c has no entry.
  EXPECT_EQ(line.vault_ports, (Ports{{"a", 7401}, {"b", 7402}}));

  mcp.read_only = false;
  EXPECT_EQ(mcp_command_line(mcp, {}).args, (std::vector<std::string>{"mcp", "-listen", "127.0.0.1:7400"}));
}

TEST(McpError, ComesFromTheCompanionsErrorOutput) {
  struct Case {
    std::string output;
    std::string error;
  } cases[] = {
      {"korvel: mcp: vault v1: open /gone: no such file or directory\n",
       "mcp: vault v1: open /gone: no such file or directory"},
      {"", "the MCP server stopped"},
      {" \n\t", "the MCP server stopped"},
      {"korvel: \n", "korvel:"},  // trimmed first: what is left no longer has the prefix's space
      {"korvel: korvel: twice\n", "twice"},
      {"  something else\n", "something else"},
      {"panic: x\nkorvel: y", "panic: x\nkorvel: y"},
      {"\xE3\x80\x80korvel: wide space\xC2\xA0", "wide space"},  // Unicode white space is trimmed
      {"korvel: bad \xFF byte", "the MCP server stopped"},     // not UTF-8: counts as empty
      {"korvel:  two spaces", " two spaces"},
  };
  // The prefix counts only at the very start, so the second line of the panic case keeps it.
  // Nothing is trimmed after the prefix is cut, which is why one of the two spaces survives in the
  // last case.
  for (const auto& c : cases) EXPECT_EQ(mcp_error_from_output(c.output), c.error) << c.output;
}

}  // namespace
}  // namespace korvel::desktop
