/*
 * Keeps a websocket session open to the server and turns its "head" messages into a Signal.
 * listen() repeats realtime_session(), which gets a token, parses the URL and builds a plain or
 * TLS stream; run_session() then connects, authenticates, subscribes and starts the reader and
 * re-auth loops of Conn. The coroutines of a session share the one thread that calls ioc.run(), so
 * Conn's queue and flags need no lock, while Signal has a mutex for use across threads. A session
 * ends when its io_context is stopped, by Conn::fail() or by cancellation of ctx.
 */
#include "internal/syncclient/realtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <nlohmann/json.hpp>
#include <thread>

#include "internal/errors/errors.hpp"

namespace korvel::syncclient {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using net::use_awaitable;

// host is the bare name used for resolving and for the certificate check, without IPv6 brackets;
// host_header keeps the authority as written, with brackets and port.
struct Endpoint {
  bool tls = false;
  std::string host, port, target, host_header;
};

// With scheme wss, authority h:8443 and path /a this gives tls, host h, port 8443, target /a and
// host_header h:8443. A missing path becomes "/", a missing or empty port the scheme's default.
// Another scheme or an empty host throws.
Endpoint parse_endpoint(const std::string& url) {
  Endpoint ep;
  std::string rest;
  if (url.rfind("wss://", 0) == 0) {
    ep.tls = true;
    rest = url.substr(6);
  } else if (url.rfind("ws://", 0) == 0) {
    rest = url.substr(5);
  } else {
    throw errors::Error("realtime: unsupported URL " + url);
  }
  auto slash = rest.find('/');
  std::string authority = slash == std::string::npos ? rest : rest.substr(0, slash);
  ep.target = slash == std::string::npos ? "/" : rest.substr(slash);
  ep.host_header = authority;
  // A bracketed IPv6 host holds colons of its own, so the port is looked for right after the
  // closing bracket instead of at the last colon.
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string::npos) throw errors::Error("realtime: bad host in " + url);
    ep.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') ep.port = authority.substr(close + 2);
  } else {
    auto colon = authority.rfind(':');
    ep.host = colon == std::string::npos ? authority : authority.substr(0, colon);
    if (colon != std::string::npos) ep.port = authority.substr(colon + 1);
  }
  if (ep.port.empty()) ep.port = ep.tls ? "443" : "80";
  if (ep.host.empty()) throw errors::Error("realtime: no host in " + url);
  return ep;
}

std::string auth_message(const std::string& token) {
  return nlohmann::json{{"access_token", token}, {"type", "auth"}}.dump();
}

// One connection's life on one io_context: the handshakes, then a reader, a re-auth timer and a
// queue of outgoing messages (the websocket allows one write at a time).
template <class WS>
class Conn {
 public:
  Conn(net::io_context& ioc, WS& ws, const cancel::Context& ctx, Signal& signal, const RealtimeOptions& opts)
      : ioc_(ioc), ws_(ws), ctx_(ctx), signal_(signal), opts_(opts), reauth_(ioc) {}

  // The first error is kept, since later ones tend to be its consequences. Stopping the io_context
  // makes ioc.run() return, and run_session() then rethrows what is stored here.
  void fail(std::exception_ptr e) {
    if (!error_) error_ = e;
    ioc_.stop();
  }
  std::exception_ptr error() const { return error_; }

  // Queues a message and starts drain() unless one is already running. must says whether a failed
  // write ends the session.
  void send(std::string msg, bool must) {
    out_.push_back({std::move(msg), must});
    if (writing_) return;
    // Set before the spawn, because drain() may start later; a second send() in between would
    // otherwise start a second writer.
    writing_ = true;
    net::co_spawn(ioc_, drain(), [this](std::exception_ptr e) {
      if (e) fail(e);
    });
  }

  net::awaitable<void> drain() {
    while (!out_.empty()) {
      // Copied into the coroutine's frame, so the bytes stay valid during the write after the
      // queue entry is popped.
      auto [msg, must] = out_.front();
      out_.pop_front();
      ws_.text(true);
      beast::error_code ec;
      co_await ws_.async_write(net::buffer(msg), net::redirect_error(use_awaitable, ec));
      // An unanswered ping is the server's business; only auth messages must get through.
      if (ec && must) {
        writing_ = false;
        throw beast::system_error(ec);
      }
    }
    writing_ = false;
  }

  // Ends only by throwing: on a read error, a binary message or text that is not JSON. JSON
  // without a string "type", or with an unknown one, is skipped.
  net::awaitable<void> read_loop() {
    beast::flat_buffer buf;
    for (;;) {
      co_await ws_.async_read(buf, use_awaitable);
      if (!ws_.got_text()) throw errors::Error("realtime: binary message");
      std::string text = beast::buffers_to_string(buf.data());
      // Emptied after each message, as async_read appends and the next message would be joined to
      // this one.
      buf.consume(buf.size());
      nlohmann::json msg = nlohmann::json::parse(text);  // throws on non-JSON
      if (!msg.is_object()) continue;
      auto t = msg.find("type");
      if (t == msg.end() || !t->is_string()) continue;
      if (*t == "ping") {
        send(nlohmann::json{{"type", "pong"}}.dump(), false);
      } else if (*t == "head") {
        signal_.send();
      }
    }
  }

  // Waits first, because run_session() has already sent the first auth message.
  net::awaitable<void> reauth_loop() {
    for (;;) {
      reauth_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(opts_.reauth));
      co_await reauth_.async_wait(use_awaitable);
      // tokens() runs on the session's thread, so reads wait until it returns. If it throws, the
      // session ends through on_end.
      send(auth_message(opts_.tokens(ctx_)), true);
    }
  }

 private:
  net::io_context& ioc_;
  WS& ws_;
  const cancel::Context& ctx_;
  Signal& signal_;
  const RealtimeOptions& opts_;
  net::steady_timer reauth_;
  std::deque<std::pair<std::string, bool>> out_;
  bool writing_ = false;
  std::exception_ptr error_;
};

// Blocks until the session is over. Since ioc.run() does not return before that, the coroutines
// can hold references to conn, start and the arguments.
template <class WS>
void run_session(net::io_context& ioc, WS& ws, const Endpoint& ep, const cancel::Context& ctx, Signal& signal,
                 const RealtimeOptions& opts, const std::string& token, const std::function<void()>& on_subscribed,
                 const std::function<net::awaitable<void>()>& secure) {
  Conn<WS> conn(ioc, ws, ctx, signal, opts);
  auto timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(opts.connect_timeout);
  auto start = [&]() -> net::awaitable<void> {
    tcp::resolver resolver(ioc);
    auto results = co_await resolver.async_resolve(ep.host, ep.port, use_awaitable);
    auto& low = beast::get_lowest_layer(ws);
    // One deadline spans both the TCP connect and the secure() step, so a slow connect leaves less
    // time for TLS.
    low.expires_after(timeout);
    co_await low.async_connect(results, use_awaitable);
    co_await secure();
    // The websocket stream has timeouts of its own from here on; the TCP stream's deadline would
    // otherwise still fire and cut a healthy session.
    low.expires_never();
    websocket::stream_base::timeout t = websocket::stream_base::timeout::suggested(beast::role_type::client);
    t.handshake_timeout = timeout;
    // A connection that goes silent (a peer gone without a word) is found by websocket pings:
    // one after half of this idle time, and the session ends when nothing comes back.
    t.idle_timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(opts.reauth) * 2;
    t.keep_alive_pings = true;
    ws.set_option(t);
    co_await ws.async_handshake(ep.host_header, ep.target, use_awaitable);
    ws.text(true);
    // Auth goes out before subscribe. Both are written directly, not through Conn::send(), which
    // is fine because the loops that could write at the same time start later.
    std::string auth = auth_message(token);
    co_await ws.async_write(net::buffer(auth), use_awaitable);
    std::string sub = nlohmann::json{{"type", "subscribe"}, {"vault_ids", {opts.vault.str()}}}.dump();
    co_await ws.async_write(net::buffer(sub), use_awaitable);
    // Runs once the subscribe message is written; no reply from the server is awaited.
    if (on_subscribed) on_subscribed();
    // Either loop ending ends the session. The fallback error covers a loop that returns without
    // an exception.
    auto on_end = [&conn](std::exception_ptr e) {
      conn.fail(e ? e : std::make_exception_ptr(errors::Error("realtime: connection ended")));
    };
    net::co_spawn(ioc, conn.read_loop(), on_end);
    net::co_spawn(ioc, conn.reauth_loop(), on_end);
  };
  net::co_spawn(ioc, start(), [&conn](std::exception_ptr e) {
    if (e) conn.fail(e);
  });
  // io_context::stop() may be called from another thread, so cancellation can interrupt the
  // blocking run() below. The callback is removed afterwards because it refers to ioc.
  auto id = ctx.on_cancel([&ioc] { ioc.stop(); });
  ioc.run();
  ctx.remove_callback(id);
  // Closed at once, without a closing handshake, when the objects go.
  if (ctx.done()) return;
  if (auto e = conn.error()) std::rethrow_exception(e);
}

}  // namespace

// The callback is copied under the lock and called after its release, so it may call take() or
// set_notify() without deadlock.
bool Signal::send() {
  std::function<void()> notify;
  {
    std::lock_guard lock(mu_);
    if (pending_) return false;
    pending_ = true;
    notify = notify_;
  }
  if (notify) notify();
  return true;
}

// Reads and clears in one locked step, so a signal sent just afterwards is queued anew and not
// lost.
bool Signal::take() {
  std::lock_guard lock(mu_);
  bool p = pending_;
  pending_ = false;
  return p;
}

void Signal::set_notify(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  notify_ = std::move(fn);
}

// Removing "http" from an https address leaves its "s", so the result begins with "wss"; plain
// http gives "ws".
std::string realtime_url(const std::string& server) {
  std::string rest = server.starts_with("http") ? server.substr(4) : server;
  return "ws" + rest + "/v1/realtime";
}

void realtime_session(const cancel::Context& ctx, Signal& signal, const RealtimeOptions& opts,
                     const std::function<void()>& on_subscribed) {
  // Fetched afresh for each session and outside the try block, so an exception from the token
  // source reaches the caller unwrapped.
  std::string token = opts.tokens(ctx);
  Endpoint ep = parse_endpoint(realtime_url(opts.server));
  net::io_context ioc;
  try {
    if (!ep.tls) {
      websocket::stream<beast::tcp_stream> ws(ioc);
      run_session(ioc, ws, ep, ctx, signal, opts, token, on_subscribed,
                  []() -> net::awaitable<void> { co_return; });
      return;
    }
    ssl::context tls(ssl::context::tls_client);
    tls.set_default_verify_paths();
    tls.set_verify_mode(ssl::verify_peer);
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(ioc, tls);
    // Server name indication has to be set before the handshake; it tells a server with several
    // certificates which one to present.
    if (!SSL_set_tlsext_host_name(ws.next_layer().native_handle(), ep.host.c_str())) {
      throw errors::Error("realtime: cannot set the TLS server name");
    }
    // verify_peer checks the certificate chain; this also ties the certificate to ep.host, without
    // which one issued for a different name would pass.
    ws.next_layer().set_verify_callback(ssl::host_name_verification(ep.host));
    auto& layer = ws.next_layer();
    run_session(ioc, ws, ep, ctx, signal, opts, token, on_subscribed, [&layer]() -> net::awaitable<void> {
      co_await layer.async_handshake(ssl::stream_base::client, use_awaitable);
    });
  } catch (const errors::Error&) {
    // Already in the module's own form, so it is not wrapped a second time; other exceptions get
    // the "realtime: " prefix and are kept as the cause.
    throw;
  } catch (const std::exception& e) {
    throw errors::Error(std::string("realtime: ") + e.what(), std::current_exception());
  }
}

// Failures in a row wait 1, 2, 4, 8, 16, 32 and then 60 seconds. A session that subscribed sets
// delay back, so the wait after it is 1 second again.
void listen(const cancel::Context& ctx, Signal& signal, const RealtimeOptions& opts) {
  using namespace std::chrono;
  auto sleep = opts.sleep ? opts.sleep : [](const cancel::Context& c, nanoseconds d) { return c.wait_for(d); };
  nanoseconds delay = seconds(1);
  while (!ctx.done()) {
    try {
      realtime_session(ctx, signal, opts, [&] {
        delay = seconds(1);
        if (opts.on_subscribed) opts.on_subscribed();
      });
    } catch (const std::exception& e) {
      // An exception that coincides with cancellation is not logged as a lost connection.
      if (ctx.done()) return;
      if (opts.log) opts.log->debug("realtime connection lost", {{"error", e.what()}});
    }
    if (ctx.done()) return;
    if (sleep(ctx, delay)) return;
    delay = std::min<nanoseconds>(delay * 2, seconds(60));
  }
}

}  // namespace korvel::syncclient
