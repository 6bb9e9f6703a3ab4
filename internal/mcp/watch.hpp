#pragma once
// Change notifications: each served folder is watched, and 150 ms after the last change of a burst
// every changed path is announced to the server's sessions subscribed to that note's URI.
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "internal/cancel/context.hpp"
#include "internal/mcp/backend.hpp"
#include "internal/mcp/local.hpp"
#include "internal/mcpsdk/server.hpp"

namespace korvel::mcp {

inline constexpr std::chrono::milliseconds kNotifyDelay{150};

// One running watch; it ends when the handle is destroyed, stop() is called, or its context ends.
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
  virtual void stop() = 0;
};

// Watches dir (symbolic links resolved) and notifies server with URIs of vault_id.
std::unique_ptr<FolderWatch> watch_folder_as(const cancel::Context& ctx, std::shared_ptr<mcpsdk::Server> server,
                                           const std::string& dir, const std::string& vault_id,
                                           std::chrono::milliseconds delay = kNotifyDelay);

// One watch per vault, in order; the first failure: "mcp: watching vault %s: %w" (the watches
// already started are stopped with the handles that the caller did not get).
std::vector<std::unique_ptr<FolderWatch>> watch_folders(const cancel::Context& ctx,
                                                       const std::shared_ptr<mcpsdk::Server>& server,
                                                       const std::vector<LocalVault>& vaults);

// Sends notifications/resources/updated for every path to every server.
void notify(const std::vector<std::shared_ptr<mcpsdk::Server>>& servers, const std::string& vault_id,
            const std::set<std::string>& paths);

}  // namespace korvel::mcp
