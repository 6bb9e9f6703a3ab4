#pragma once
// Serving vaults over loopback HTTP: the allowed Host values of an address, and the handler that
// filters every request (Host, Origin, bearer token) before routing it to the all-vault endpoint
// "/mcp", a vault's endpoint "/v/<id>/mcp", or a vault's own address.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/cancel/context.hpp"
#include "internal/mcp/backend.hpp"
#include "internal/mcp/watch.hpp"
#include "internal/mcpsdk/http.hpp"

namespace korvel::mcp {

// Go's net.SplitHostPort; throws with Go's texts.
std::pair<std::string, std::string> split_host_port(const std::string& addr);

// The Host header values allowed for a loopback address: "host:port" as given and "localhost:port".
std::vector<std::string> loopback_hosts(const std::string& addr);

class LocalHTTPHandler {
 public:
  // Checks the token and vault ids, opens the vaults, builds the servers and starts watching.
  // vault_hosts: vault id -> allowed hosts of its own address (a repeated id keeps the last).
  static std::unique_ptr<LocalHTTPHandler> create(mcpsdk::HttpServer& host, const cancel::Context& ctx,
                                                  const std::vector<LocalVault>& vaults, const std::string& token,
                                                  const std::vector<std::string>& hosts,
                                                  const std::vector<std::pair<std::string, std::vector<std::string>>>& vault_hosts,
                                                  bool read_only, const std::string& version);

  // The request filter and router; for HttpServer::set_router.
  mcpsdk::Route route(const mcpsdk::RequestHead& head) const;
  mcpsdk::Router router() const {
    return [this](const mcpsdk::RequestHead& h) { return route(h); };
  }

  // Stops watching (also done on destruction).
  void stop();

 private:
  LocalHTTPHandler() = default;
  std::string expected_auth_;
  std::map<std::string, bool> allowed_hosts_;            // lower-cased
  std::map<std::string, std::string> vault_by_host_;     // lower-cased host -> vault id
  std::shared_ptr<mcpsdk::StreamableHttpHandler> all_;
  std::map<std::string, std::shared_ptr<mcpsdk::StreamableHttpHandler>> per_vault_;
  std::vector<std::unique_ptr<FolderWatch>> watches_;
};

}  // namespace korvel::mcp
