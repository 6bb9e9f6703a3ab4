/*
 * Sends HTTP requests through libcurl while refusing connections to private or reserved addresses,
 * unless the options allow them. The check sits in libcurl's socket callback, so it sees the
 * address about to be connected to and not the host name in the URL. A refusal is noted in a guard
 * on the sender's stack, and send turns it into a readable error once the transfer has failed. The
 * same range check is offered for addresses given as text, and the range list is built once and
 * shared.
 */
#include "internal/webhooks/outbound.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/curl.hpp"
#include "internal/errors/errors.hpp"
#include "internal/webhooks/webhooks.hpp"

namespace korvel::webhooks {
namespace {

// addr holds the bytes in network order; an IPv4 prefix fills the first four and leaves the rest
// zero. v4 keeps the families apart, since the bytes alone would not tell them.
struct Prefix {
  std::array<uint8_t, 16> addr{};
  int bits = 0;
  bool v4 = false;
};

// The ranges refused besides the product's list: "this network", private, loopback, link-local,
// documentation, multicast and the rest of the reserved space, in both families.
constexpr const char* kStandardBlocked[] = {
    "10.0.0.0/8",   "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12", "192.0.2.0/24", "192.168.0.0/16",
    "198.51.100.0/24", "203.0.113.0/24", "224.0.0.0/4", "100::/64", "fc00::/7", "fe80::/10", "fec0::/10",
    "ff00::/8",
};

std::optional<Prefix> parse_prefix(std::string_view text) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string ip(text.substr(0, slash));
  Prefix p;
  p.bits = std::stoi(std::string(text.substr(slash + 1)));
  if (inet_pton(AF_INET, ip.c_str(), p.addr.data()) == 1) {
    p.v4 = true;
  } else if (inet_pton(AF_INET6, ip.c_str(), p.addr.data()) != 1) {
    return std::nullopt;
  }
  return p;
}

// Built on the first call and then only read, so later calls from several threads need no lock.
// Each entry in both lists must be a valid prefix, because the parsed result is used directly.
const std::vector<Prefix>& prefixes() {
  static const std::vector<Prefix> v = [] {
    std::vector<Prefix> out;
    for (const auto& t : blocked_prefixes()) out.push_back(*parse_prefix(t));
    for (const char* t : kStandardBlocked) out.push_back(*parse_prefix(t));
    return out;
  }();
  return v;
}

bool in_prefix(const uint8_t* addr, bool v4, const Prefix& p) {
  if (p.v4 != v4) return false;
  int bits = p.bits;
  for (int i = 0; bits > 0; ++i, bits -= 8) {
    uint8_t mask = bits >= 8 ? 0xFF : static_cast<uint8_t>(0xFF << (8 - bits));
    if ((addr[i] & mask) != (p.addr[static_cast<size_t>(i)] & mask)) return false;
  }
  return true;
}

bool blocked_bytes(const uint8_t* addr, bool v4) {
  static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (!v4 && std::memcmp(addr, kMapped, 12) == 0) return blocked_bytes(addr + 12, true);
  if (v4 && addr[0] == 255 && addr[1] == 255 && addr[2] == 255 && addr[3] == 255) return true;
  for (const auto& p : prefixes()) {
    if (in_prefix(addr, v4, p)) return true;
  }
  return false;
}

std::string address_text(const sockaddr* sa) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  } else if (sa->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

struct AddressGuard {
  bool allow_private;
  std::string refused;  // the address a connection was refused to
};

// libcurl calls this for each connection it tries, after the name is resolved, so a public name
// that resolves to a private address is caught too.
curl_socket_t open_socket(void* user, curlsocktype purpose, curl_sockaddr* a) {
  auto* t = static_cast<AddressGuard*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  if (!t->allow_private) {
    const sockaddr* sa = &a->addr;
    // Starts as true so that an address family other than IPv4 and IPv6 is refused.
    bool blocked = true;
    if (sa->sa_family == AF_INET) {
      blocked = blocked_bytes(reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr), true);
    } else if (sa->sa_family == AF_INET6) {
      blocked =
          blocked_bytes(reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr), false);
    }
    if (blocked) {
      t->refused = address_text(sa);
      return CURL_SOCKET_BAD;
    }
  }
  return socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

class OutboundClient : public apiclient::Doer {
 public:
  explicit OutboundClient(OutboundOptions o) : o_(o) {}

  apiclient::Response send(const apiclient::Request& req) override {
    auto fail = [&](const std::string& why, std::exception_ptr cause = nullptr) {
      return apiclient::transport_error(req, why, cause);
    };
    if (req.ctx.done()) throw fail("context canceled", std::make_exception_ptr(cancel::Canceled()));
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(o_.timeout);
    curl::Options options;
    options.connect_timeout = timeout;
    options.timeout = timeout;
    options.max_body_bytes = o_.max_response_bytes;
    options.user_agent = apiclient::user_agent();
    curl::Transfer t(req.url, options);
    if (!t) throw fail("cannot start an HTTP transfer");
    CURL* c = t.handle();
    // libcurl keeps a pointer to this object, so it must outlive perform().
    AddressGuard guard{o_.allow_private, {}};
    // A proxy would be the address connected to, and the destination would go unchecked.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_socket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &guard);
    // Lets a request cancelled midway stop the transfer; the resulting abort code is reported
    // below as "context canceled".
    t.on_progress([&req](std::uint64_t, std::uint64_t) { return !req.ctx.done(); });
    t.set_request(req.method, req.body, req.headers);

    const CURLcode rc = t.perform();
    if (rc != CURLE_OK) {
      // Comes first because libcurl itself reports only a failed connection. It is read only on
      // failure, since another address of the same host may have been accepted after one was
      // refused.
      if (!guard.refused.empty()) {
        throw fail("refusing to connect to " + guard.refused + ": a private or reserved address");
      }
      if (t.too_large(rc)) throw fail("the answer is larger than " + std::to_string(o_.max_response_bytes) + " bytes");
      if (rc == CURLE_ABORTED_BY_CALLBACK) throw fail("context canceled", std::make_exception_ptr(cancel::Canceled()));
      throw fail(t.error_text(rc));
    }
    apiclient::Response resp;
    resp.status = static_cast<int>(t.response_code());
    resp.reason = apiclient::status_text(resp.status);
    resp.body = t.take_body();
    return resp;
  }

 private:
  OutboundOptions o_;
};

}  // namespace

std::shared_ptr<apiclient::Doer> new_outbound_client(OutboundOptions o) { return std::make_shared<OutboundClient>(o); }

bool blocked_address(std::string_view ip) {
  const std::string text(ip);
  uint8_t buf[16];
  if (inet_pton(AF_INET, text.c_str(), buf) == 1) return blocked_bytes(buf, true);
  if (inet_pton(AF_INET6, text.c_str(), buf) == 1) return blocked_bytes(buf, false);
  // Text that is not an IP address, a host name included, counts as blocked.
  return true;
}

void outbound_init() {
  // Builds the list at start-up, so a malformed prefix shows here and not inside libcurl's
  // callback during a request.
  prefixes();
  curl::global_init();
}

}  // namespace korvel::webhooks
