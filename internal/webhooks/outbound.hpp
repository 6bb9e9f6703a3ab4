#pragma once
// The HTTP client of the component's outgoing calls (libcurl). Addresses a hook's owner configures
// can point anywhere, so unless private addresses are allowed every connection is checked on the
// address actually connected to (after DNS, for every redirect too), answers are capped in size,
// and each call has one overall time-out.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

#include "internal/apiclient/http.hpp"

namespace korvel::webhooks {

struct OutboundOptions {
  bool allow_private = false;
  std::chrono::nanoseconds timeout = std::chrono::seconds(20);  // the whole call
  size_t max_response_bytes = 16u << 20;
};

// Throws errors::Error on transport failures, refused addresses and oversize answers (naming the
// cause), and an error caused by cancel::Canceled when the request's context ends.
std::shared_ptr<apiclient::Doer> new_outbound_client(OutboundOptions o);

// True when an outgoing call may not connect to this numeric address (IPv4 or IPv6 text): the
// blocked prefixes, and the loopback, private, link-local, unique-local, multicast, documentation
// and other reserved ranges. IPv4-mapped IPv6 addresses are judged as the IPv4 address. Text that
// is not an address is blocked.
bool blocked_address(std::string_view ip);

// Parses the prefix tables once; part of the component's start-up.
void outbound_init();

}  // namespace korvel::webhooks
