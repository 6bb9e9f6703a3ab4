/*
 * Puts local vaults behind one HTTP host: all of them together at /mcp, each alone at /v/ID/mcp,
 * and each alone at /mcp under host names of its own. Address helpers split and check a listening
 * address and give the host names a client may use for it. create builds one shared backend, an
 * MCP server and folder watches for all vaults and for each vault, and the lookup tables. route
 * then only reads those tables to pick a handler or an error reply for a request. The watches run
 * on behalf of the handler until stop is called.
 */
#include "internal/mcp/localhttp.hpp"

#include <arpa/inet.h>

#include <cstring>

#include "common/ascii.hpp"
#include "common/random.hpp"
#include "internal/mcp/localmulti.hpp"
#include "internal/mcp/server.hpp"
#include "internal/text/quote.hpp"

namespace korvel::mcp {

namespace {

bool is_loopback(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  static const unsigned char loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (std::memcmp(v6.s6_addr, loop, 16) == 0) return true;
  // An IPv4 address written in its IPv6 form counts as that IPv4 address.
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(v6.s6_addr, mapped, 12) == 0 && v6.s6_addr[12] == 127;
}

// An IPv6 host contains colons itself and needs brackets to keep the port apart: "::1" and "7373"
// give "[::1]:7373".
std::string join_host_port(const std::string& host, const std::string& port) {
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + port;
  return host + ":" + port;
}

}  // namespace

// Splits at the last colon and strips the brackets of an IPv6 host: "[::1]:7373" gives "::1" and
// "7373". The port's text is not checked, and either part may come back empty, as the host does
// for ":7373".
std::pair<std::string, std::string> split_host_port(const std::string& addr) {
  // Always throws; the return type is there only so that callers can write "return fail(...)".
  auto fail = [&](const std::string& why) -> std::pair<std::string, std::string> {
    throw errors::Error("address " + addr + ": " + why);
  };
  auto colon = addr.rfind(':');
  if (colon == std::string::npos) return fail("missing port in address");
  std::string host;
  if (!addr.empty() && addr[0] == '[') {
    auto end = addr.find(']');
    if (end == std::string::npos) return fail("missing ']' in address");
    if (end + 1 == addr.size()) return fail("missing port in address");
    // The last colon must follow the bracket directly. "[::1]:1:2" has one right after it but
    // another later, so there are too many; in "[::1]x:1" something else follows, so the port is
    // missing.
    if (end + 1 != colon) return fail(addr[end + 1] == ':' ? "too many colons in address" : "missing port in address");
    host = addr.substr(1, end - 1);
    if (addr.find('[', 1) != std::string::npos) return fail("unexpected '[' in address");
    if (addr.find(']', end + 1) != std::string::npos) return fail("unexpected ']' in address");
  } else {
    host = addr.substr(0, colon);
    if (host.find(':') != std::string::npos) return fail("too many colons in address");
    if (host.find('[') != std::string::npos) return fail("unexpected '[' in address");
    if (host.find(']') != std::string::npos) return fail("unexpected ']' in address");
  }
  return {host, addr.substr(colon + 1)};
}

// Returns the values a Host header may have for this address: the address itself and "localhost"
// with the same port. Throws if the address is malformed or not loopback.
std::vector<std::string> loopback_hosts(const std::string& addr) {
  auto [host, port] = split_host_port(addr);
  if (!is_loopback(host)) throw errors::Error("must be a loopback address, such as 127.0.0.1:7373");
  return {join_host_port(host, port), "localhost:" + port};
}

std::unique_ptr<LocalHTTPHandler> LocalHTTPHandler::create(
    mcpsdk::HttpServer& host, const cancel::Context& ctx, const std::vector<LocalVault>& vaults,
    const std::string& token, const std::vector<std::string>& hosts,
    const std::vector<std::pair<std::string, std::vector<std::string>>>& vault_hosts, bool read_only,
    const std::string& version) {
  if (token.size() < 32) throw errors::Error("mcp: the token must be at least 32 characters");
  for (const auto& v : vaults) {
    if (!rnd::is_file_safe_id(v.id)) {
      throw errors::Error("mcp: vault ID " + text::quote(v.id) + " must be letters, digits, - and _");
    }
  }
  auto backend = new_multi_local(vaults);
  std::unique_ptr<LocalHTTPHandler> h(new LocalHTTPHandler());
  ServerOptions opts{version, read_only, nullptr};
  auto all_server = new_server(backend, opts);
  h->watches_ = watch_folders(ctx, all_server, vaults);
  mcpsdk::StreamableHttpOptions http_opts;
  http_opts.idle_timeout = std::chrono::minutes(30);
  h->all_ = mcpsdk::StreamableHttpHandler::create(all_server, host, http_opts);

  // Host names are stored in lower case because route lowers the header before it looks them up.
  for (const auto& a : hosts) h->allowed_hosts_[ascii::to_lower(a)] = true;
  std::map<std::string, std::vector<std::string>> last_hosts;
  // If an ID is listed twice, the later list replaces the earlier one instead of adding to it.
  for (const auto& [id, list] : vault_hosts) last_hosts[id] = list;
  for (const auto& [id, list] : last_hosts) {
    for (const auto& a : list) h->vault_by_host_[ascii::to_lower(a)] = id;
  }
  h->expected_auth_ = "Bearer " + token;

  // One index is used for both lists, so the backend has to keep the vaults in the order they were
  // given.
  for (size_t i = 0; i < vaults.size(); ++i) {
    // The same Local object as in the all-vault backend, so both servers share its write lock.
    auto one = std::make_shared<MultiLocal>(std::vector<std::shared_ptr<Local>>{backend->vaults()[i]});
    auto server = new_server(one, opts);
    auto w = watch_folders(ctx, server, {vaults[i]});
    for (auto& x : w) h->watches_.push_back(std::move(x));
    h->per_vault_[vaults[i].id] = mcpsdk::StreamableHttpHandler::create(server, host, http_opts);
  }
  for (const auto& [id, list] : last_hosts) {
    if (!h->per_vault_.count(id)) {
      // The watches have been made by now, so they are stopped before the error leaves.
      h->stop();
      throw errors::Error("mcp: a port is given for vault " + text::quote(id) + ", which is not served");
    }
  }
  return h;
}

void LocalHTTPHandler::stop() {
  for (auto& w : watches_) w->stop();
}

// Checks run in a fixed order: host, then Origin, then token, then path. An unknown path is
// therefore reported only to a caller with the right token.
mcpsdk::Route LocalHTTPHandler::route(const mcpsdk::RequestHead& head) const {
  std::string host = ascii::to_lower(head.header("Host"));
  auto own = vault_by_host_.find(host);
  if (own == vault_by_host_.end() && !allowed_hosts_.count(host)) {
    return mcpsdk::HttpReply::text(421, "unknown host");
  }
  if (!head.header("Origin").empty()) return mcpsdk::HttpReply::text(403, "browser requests are not accepted");
  if (!mcpsdk::constant_time_equals(head.header("Authorization"), expected_auth_)) {
    auto r = mcpsdk::HttpReply::text(401, "missing or wrong token");
    r.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"korvel-local\"");
    return r;
  }
  if (own != vault_by_host_.end()) {
    // at() finds an entry because create refuses host lists for vaults that are not served.
    if (head.path == "/mcp") return per_vault_.at(own->second);
    return mcpsdk::HttpReply::text(404, "404 page not found");
  }
  if (head.path == "/mcp") return all_;
  static constexpr std::string_view prefix = "/v/", suffix = "/mcp";
  const std::string& p = head.path;
  // The strict size test requires at least one character of ID: "/v/work/mcp" has 11 characters, 7
  // of them fixed, which leaves "work", while "/v//mcp" has exactly 7 and ends in 404.
  if (p.size() > prefix.size() + suffix.size() && p.compare(0, prefix.size(), prefix) == 0 &&
      p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0) {
    auto it = per_vault_.find(p.substr(prefix.size(), p.size() - prefix.size() - suffix.size()));
    if (it != per_vault_.end()) return it->second;
  }
  return mcpsdk::HttpReply::text(404, "404 page not found");
}

}  // namespace korvel::mcp
