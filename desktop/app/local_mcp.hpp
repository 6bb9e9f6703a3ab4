#pragma once
// The managed state of the MCP supervision: the companion child process and its last start error.
// The supervision itself arrives with the MCP service; until then the state holds neither, and
// stopping it (at exit) has nothing to do.
#include <mutex>
#include <optional>
#include <string>

#include "desktop/src/lib/app.hpp"

namespace korvel::desktop {

struct LocalMcp {
  std::mutex mutex;
  std::optional<std::string> error;  // the last start failure
};

// Terminates the running child, if any. Called once when the event loop ends.
inline void stop_mcp_server(LocalMcp& mcp) {
  std::lock_guard lock(mcp.mutex);
}

// Starts the service when settings.json enables it; its outcome is kept in `mcp`.
inline void run_mcp_server(const App& /*app*/, LocalMcp& mcp) {
  std::lock_guard lock(mcp.mutex);
}

}  // namespace korvel::desktop
