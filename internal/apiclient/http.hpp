#pragma once
// The HTTP layer of the API client: requests, replies and the doer that sends them (libcurl).
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/cancel/context.hpp"
#include "internal/errors/errors.hpp"

namespace korvel::apiclient {

// How much of a refusal's body (status 400 or more) is read: enough for any problem document,
// and no more whatever the server sends.
inline constexpr std::size_t kMaxErrorBodyBytes = std::size_t{1} << 20;

struct Header {
  std::string name;
  std::string value;
};

// Case-insensitive header list helpers.
std::optional<std::string> first_header(const std::vector<Header>& headers, const std::string& name);
void set_header(std::vector<Header>& headers, const std::string& name, const std::string& value);

struct Request {
  std::string method;
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;  // none for bodiless requests
  cancel::Context ctx = cancel::Context::background();

  std::optional<std::string> header(const std::string& name) const { return first_header(headers, name); }
  void set_header(const std::string& name, const std::string& value) { apiclient::set_header(headers, name, value); }
};

struct Response {
  int status = 0;
  std::string reason;  // the reason phrase ("Unauthorized"); the standard one when the server sent none
  std::vector<Header> headers;
  std::string body;

  std::optional<std::string> header(const std::string& name) const { return first_header(headers, name); }
  // "401 Unauthorized"
  std::string status_line() const;
};

// The standard reason phrase of a status code ("" when unknown).
std::string status_text(int status);

// "korvel/<build>", the user agent of every outgoing call of the companion.
std::string user_agent();

// A transport failure of a request as Go's client words it: Get "https://...": why.
errors::Error transport_error(const Request& req, const std::string& why, std::exception_ptr cause = nullptr);

// Sends a request and gives the whole reply; throws errors::Error on transport failures (and an
// error caused by cancel::Canceled when the request's context ends).
class Doer {
 public:
  virtual ~Doer() = default;
  virtual Response send(const Request& req) = 0;
};

struct CurlOptions {
  // Time allowed to set up the connection (TCP and TLS).
  std::chrono::milliseconds connect_timeout{30000};
  // A transfer that moves no byte for this long fails ("stalled"); one that keeps moving, however
  // long, is never cut.
  std::chrono::milliseconds stall_limit{60000};

  // The defaults, with the stall limit taken from KORVEL_HTTP_IDLE_MS (a whole number of
  // milliseconds above zero; anything else is ignored) so that tests need not wait a minute.
  static CurlOptions from_environment();
};

std::shared_ptr<Doer> new_curl_doer(CurlOptions options = CurlOptions::from_environment());

}  // namespace korvel::apiclient
