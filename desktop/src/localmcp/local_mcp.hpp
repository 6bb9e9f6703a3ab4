#pragma once
// Supervision of the companion as the local MCP service: the managed state `LocalMcp`, starting the
// companion (`korvel mcp ...` beside the desktop program) when settings.json enables it, stopping it,
// its status, and the token file `mcp-token` that clients must present.
//
// The shell creates the state once (app.manage(std::make_shared<LocalMcp>())), runs
// run_mcp_server from its start-up thread and stop_mcp_server when the event loop ends.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/lib/command.hpp"
#include "desktop/src/localmcp/child_process.hpp"
#include "desktop/src/vaults/vaults.hpp"

namespace korvel::desktop {

inline constexpr std::string_view kMcpTokenPrefix = "kv_local_";
inline constexpr std::string_view kMcpTokenFile = "mcp-token";
inline constexpr std::string_view kMcpTokenVariable = "KORVEL_MCP_TOKEN";
// A token read from the file is used while its trimmed text has at least this many bytes.
inline constexpr std::size_t kMinMcpTokenBytes = 32;
inline constexpr std::chrono::milliseconds kMcpStartCheckDelay{400};

// The running companion.
struct McpChild {
  std::unique_ptr<ChildProcess> process;  // with the input pipe we hold and its error output
  std::map<std::string, std::uint16_t> vault_ports;
  std::uint16_t port = 0;
};

struct LocalMcp {
  // The status error shown to the page; none when the last start succeeded or the service is off.
  std::mutex error_mutex;
  std::optional<std::string> error;  // guarded by error_mutex
  // The running companion. May be held while error_mutex is taken, never the other way round.
  std::mutex child_mutex;
  std::unique_ptr<McpChild> child;  // guarded by child_mutex
  // Held across a whole run, so two runs never start two companions on the same ports.
  std::mutex run_mutex;

  // What a run waits for before it asks whether the companion has already ended (empty: 400 ms).
  // Tests set it to wait for what they know the fake companion does instead of for the clock.
  std::function<void(const ChildProcess&)> start_wait;
  // Whether a port may be given to a vault (empty: it can be bound on 127.0.0.1).
  std::function<bool(std::uint16_t)> port_free;
  // The registered vaults in registry order (empty: the vault registry brought up to date with the
  // managed vaults); throws CommandError.
  std::function<std::vector<LocalVault>(const App&)> list_vaults;
};

// The state of a running application.
LocalMcp& local_mcp_state(const App& app);

// Stops the running companion and, when mcp.enabled is set, starts it anew; the outcome (the new
// child or the status error) is left in `mcp`. Blocks for the start check.
void run_mcp_server(const App& app, LocalMcp& mcp);
// Ends the running companion and waits for it. Nothing when none runs.
void stop_mcp_server(LocalMcp& mcp);
void set_mcp_error(LocalMcp& mcp, std::optional<std::string> error);
// run_mcp_server on a detached thread of its own (after a change of the vault list).
void spawn_mcp_restart(const App& app);
// What the vault registry calls after each change that saved it (Vaults::on_registry_saved): a
// restart on a thread of its own while mcp.enabled is set, so the served vaults follow the registry.
void restart_mcp_after_registry_save(const App& app);

// The token of the file mcp-token in the configuration folder: the file's trimmed text while it has
// at least 32 bytes, else (and always when regenerating) a new one that is written there first.
// Throws CommandError.
std::string mcp_token(const App& app, bool regenerate);
// A new token: the prefix and two random UUIDs as 32 hexadecimal digits each (73 characters).
std::string new_mcp_token();

struct McpStatus {
  bool running = false;
  std::uint16_t port = 0;
  std::map<std::string, std::uint16_t> vault_ports;
  std::string token;
  std::optional<std::string> error;
};
// The status now; a kept companion that has ended is dropped and leaves "the MCP server stopped".
// Throws CommandError when the token cannot be had.
McpStatus read_mcp_status(LocalMcp& mcp, const App& app);
// {"running":..,"port":..,"vaultPorts":{..},"token":"..","error":..}
Json write_mcp_status(const McpStatus& status);

// The process id of the kept companion, if any (for tests and diagnostics).
std::optional<pid_t> mcp_child_pid(LocalMcp& mcp);

// Commands.
Reply mcp_status(const App& app, const CommandCall& call, const Args& args);
Reply mcp_new_token(const App& app, const CommandCall& call, const Args& args);

}  // namespace korvel::desktop
