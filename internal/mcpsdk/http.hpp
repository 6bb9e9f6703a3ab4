#pragma once
// The Streamable HTTP transport on Boost.Beast: an HTTP/1.1 server with several listeners on one
// pool of I/O threads, a router that sees every request head before anything else does (the place
// for a request filter), and MCP endpoints that keep sessions by their Mcp-Session-Id.
#include "internal/mcpsdk/server.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace korvel::mcpsdk {

namespace detail {
class Connection;
struct HostState;
}  // namespace detail

// The head of a request as the router sees it, before any of its body has been read.
struct RequestHead {
  std::string method;  // as sent, for example "POST"
  std::string target;  // as sent, query included
  std::string path;    // the target up to its first "?"
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent

  // The first value of a header, the name compared without regard to case; empty when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  // How many times a header is given.
  size_t header_count(std::string_view name) const;
};

// A whole answer given without the MCP layer (a refusal, a not-found).
struct HttpReply {
  unsigned status = 200;
  std::string content_type;  // left out when empty
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Plain text: the message followed by one line feed, "text/plain; charset=utf-8", with
  // "X-Content-Type-Options: nosniff".
  static HttpReply text(unsigned status, std::string_view message);
};

// Equal length first, then every byte, in time that does not depend on where they differ.
bool constant_time_equals(std::string_view a, std::string_view b);

class StreamableHttpHandler;
// Where a request goes: an answer at once, or an MCP endpoint (a null endpoint answers 404).
using Route = std::variant<HttpReply, std::shared_ptr<StreamableHttpHandler>>;
// Called on an I/O thread for every request head, concurrently; must not block. A head with more
// than one Host (400) or Origin (403) header is refused before it reaches the router, so a check
// can never read one value while the request means another.
using Router = std::function<Route(const RequestHead&)>;

struct Endpoint {
  std::string address;  // "127.0.0.1", "::1"
  std::uint16_t port = 0;
  // "127.0.0.1:7373", "[::1]:7373".
  std::string host_port() const;
};

struct HttpServerOptions {
  // Time allowed for a request's head to arrive, counted from the connection's start, or on a
  // kept-alive connection from the next request's first byte (an idle kept-alive connection waits
  // without limit). The body has no time limit.
  std::chrono::milliseconds header_timeout{std::chrono::seconds(10)};
  unsigned io_threads = 2;
  // Threads that run MCP handlers (tool calls, reads), so slow handlers never hold up I/O.
  unsigned handler_threads = 8;
};

class HttpServer {
 public:
  explicit HttpServer(HttpServerOptions options = {});
  // shutdown() and wait().
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  void set_router(Router router);
  // Opens a listener on a literal IP address; port 0 takes a free port. Failures are thrown as
  // std::system_error. May be called before or after start().
  Endpoint listen(std::string_view address, std::uint16_t port);
  // Starts the I/O threads and accepting on every listener.
  void start();
  // From any thread, idempotent: closes the listeners, every connection at once (no draining) and
  // every session of every endpoint.
  void shutdown();
  // Blocks until shutdown (by shutdown() or by a listener that failed), then joins the threads.
  // Returns the listener's failure, or no error after a shutdown().
  std::error_code wait();

 private:
  friend class StreamableHttpHandler;
  std::shared_ptr<detail::HostState> state_;
};

struct StreamableHttpOptions {
  // A session with no request in progress (an open GET stream counts as one) for this long is
  // closed; its id then answers 404.
  std::chrono::steady_clock::duration idle_timeout = std::chrono::minutes(30);
  std::size_t max_body = 4u << 20;
  // Answer POSTs with application/json instead of a text/event-stream holding the answer.
  bool json_response = false;
  // The clock of idle expiry; steady_clock::now when empty.
  std::function<std::chrono::steady_clock::time_point()> clock;
  // How often idle sessions are looked for (they are also refused when next used).
  std::chrono::steady_clock::duration sweep_interval = std::chrono::minutes(1);
};

// One MCP endpoint (one server, its sessions). POST carries client messages, GET opens the stream
// of server notifications, DELETE ends a session.
class StreamableHttpHandler {
 public:
  static std::shared_ptr<StreamableHttpHandler> create(std::shared_ptr<Server> server, HttpServer& host,
                                                       StreamableHttpOptions options = {});
  ~StreamableHttpHandler();

  const std::shared_ptr<Server>& server() const;
  std::size_t session_count() const;
  // Closes the sessions idle for the time-out now (the sweep does this periodically).
  void expire_idle_sessions();
  // Closes every session and its stream.
  void close_sessions();

  struct Impl;

 private:
  explicit StreamableHttpHandler(std::shared_ptr<Impl> impl);
  friend class detail::Connection;
  std::shared_ptr<Impl> impl_;
};

}  // namespace korvel::mcpsdk
