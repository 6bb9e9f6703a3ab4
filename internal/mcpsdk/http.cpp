/*
 * Serves MCP sessions over HTTP with Boost.Asio and Beast. A connection reads a request head, asks
 * the router for a reply or an endpoint, and hands POST, GET and DELETE to that endpoint, which
 * maps session ids to slots. Session work goes to a handler thread pool, and answers are posted
 * back to the connection's strand, which takes the place of a lock for its state. The host state
 * and each endpoint have a mutex of their own. Shutdown closes endpoints, acceptors and
 * connections, and wait() then joins the threads and empties the queue.
 */
#include "internal/mcpsdk/http.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <openssl/crypto.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <list>
#include <map>
#include <optional>
#include <thread>

#include "common/ascii.hpp"

namespace korvel::mcpsdk {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// The media types of an Accept or Content-Type value, lower-cased, parameters dropped.
std::vector<std::string> media_types(std::string_view value) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= value.size()) {
    size_t comma = value.find(',', pos);
    std::string_view item = value.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    item = item.substr(0, item.find(';'));
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    std::string t = ascii::to_lower(item);
    if (!t.empty()) out.push_back(std::move(t));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

bool accepts(const RequestHead& head, std::string_view type) {
  for (const auto& t : media_types(head.header("Accept")))
    if (t == type || t == "*/*") return true;
  return false;
}

HttpReply json_reply(unsigned status, const Json& message) {
  HttpReply r;
  r.status = status;
  r.content_type = "application/json";
  r.body = to_text(message);
  return r;
}

// Whether a message or batch holds a request, which a POST must answer with a JSON body or an
// event stream even when no answer is due.
bool carries_request(const Json& message) {
  // A notification has no id and a response has no method, so neither counts. An empty batch holds
  // no request either.
  auto is_request = [](const Json& m) { return m.is_object() && m.contains("id") && m.contains("method"); };
  if (!message.is_array()) return is_request(message);
  return std::any_of(message.begin(), message.end(), is_request);
}

const char* const kSessionHeader = "Mcp-Session-Id";
const char* const kVersionHeader = "MCP-Protocol-Version";

}  // namespace

std::string RequestHead::header(std::string_view name) const {
  // Names compare without regard to case and the first match wins. A missing header and an empty
  // one both give "", so callers that must tell them apart use has_header.
  for (const auto& [k, v] : headers)
    if (ascii::iequals(k, name)) return v;
  return {};
}

bool RequestHead::has_header(std::string_view name) const { return header_count(name) > 0; }

size_t RequestHead::header_count(std::string_view name) const {
  size_t n = 0;
  for (const auto& [k, v] : headers) n += ascii::iequals(k, name) ? 1 : 0;
  return n;
}

HttpReply HttpReply::text(unsigned status, std::string_view message) {
  HttpReply r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  r.body = std::string(message) + "\n";
  return r;
}

bool constant_time_equals(std::string_view a, std::string_view b) {
  // Differing lengths return at once, so the time taken depends on the lengths but not on where
  // the contents differ. The empty case returns before the compare because an empty view may carry
  // a null pointer.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Endpoint::host_port() const {
  const std::string port_text = std::to_string(port);
  if (address.find(':') != std::string::npos) return "[" + address + "]:" + port_text;
  return address + ":" + port_text;
}

namespace detail {

// Where a session's server notifications go: the open GET stream.
struct SseSink {
  virtual ~SseSink() = default;
  virtual void send_event(std::string json_text) = 0;  // any thread
  virtual void end() = 0;                              // any thread
};

struct HostState {
  explicit HostState(HttpServerOptions o)
      : options(o), work(asio::make_work_guard(io)),
        handlers(std::make_unique<asio::thread_pool>(o.handler_threads == 0 ? 1 : o.handler_threads)) {}

  void accept(const std::shared_ptr<tcp::acceptor>& acceptor);
  void fail(std::error_code ec);
  void shutdown();
  // Takes mu because wait() swaps the pool out under the same lock. A job posted after that swap
  // is dropped rather than reaching a pool being destroyed.
  void post_job(std::function<void()> job) {
    std::lock_guard lock(mu);
    if (handlers) asio::post(*handlers, std::move(job));
  }

  HttpServerOptions options;
  // The I/O objects come first so that they are destroyed last.
  asio::io_context io;
  // Keeps io.run() from returning while no operation is pending. shutdown() resets it, which lets
  // the I/O threads finish once their remaining handlers have run.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::unique_ptr<asio::thread_pool> handlers;

  Router router;
  std::mutex mu;  // guards the members below it
  std::condition_variable cv;
  bool started = false;
  bool stopping = false;
  bool joined = false;
  std::error_code failure;
  std::vector<std::shared_ptr<tcp::acceptor>> acceptors;
  // Weak, since a connection is kept alive by its own pending handlers. accept() prunes the
  // expired entries.
  std::list<std::weak_ptr<Connection>> connections;
  // Weak, because each endpoint holds this state strongly and a strong pointer back would form a
  // cycle.
  std::vector<std::weak_ptr<StreamableHttpHandler::Impl>> endpoints;
  std::vector<std::thread> threads;
};

}  // namespace detail

// --- MCP endpoint -----------------------------------------------------------------------------

struct StreamableHttpHandler::Impl : std::enable_shared_from_this<StreamableHttpHandler::Impl> {
  struct Slot {
    std::shared_ptr<Session> session;
    // Weak so that a slot does not keep a closed connection alive. A pointer that still locks
    // means the session has its GET stream.
    std::weak_ptr<detail::SseSink> stream;
    // Counts POSTs being handled plus the open GET stream. While it is above zero the session
    // cannot expire, however long a request runs.
    size_t active = 0;
    Clock::time_point last_active;
  };

  std::shared_ptr<Server> server;
  std::shared_ptr<detail::HostState> host;
  StreamableHttpOptions options;
  mutable std::mutex mu;  // guards sessions, sweep_timer and closed
  std::map<std::string, std::shared_ptr<Slot>> sessions;
  std::weak_ptr<asio::steady_timer> sweep_timer;
  bool closed = false;

  // Callers hold mu here, so a clock supplied through the options must not call back into this
  // endpoint: the mutex is not recursive.
  Clock::time_point now() const { return options.clock ? options.clock() : Clock::now(); }

  bool idle_expired(const Slot& slot, Clock::time_point t) const {
    // The limit itself counts as expired: with a timeout of 60 s and last use at 100 s, the slot
    // is still live at 159 s and expired at 160 s.
    return slot.active == 0 && t - slot.last_active >= options.idle_timeout;
  }

  // Takes the slot out of the table (the caller holds mu) and returns what must be ended outside
  // the lock.
  static void end_slot(const std::shared_ptr<Slot>& slot) {
    // Every caller has already taken the slot out of the table and released mu. The notification
    // callback made in open_session locks mu, so a session that called it from close() would
    // deadlock if the lock were still held.
    slot->session->close();
    if (auto stream = slot->stream.lock()) stream->end();
  }

  // The live slot of a session id; an idle-expired one is closed on the way.
  std::shared_ptr<Slot> find(const std::string& id) {
    std::shared_ptr<Slot> expired;
    {
      std::lock_guard lock(mu);
      auto it = sessions.find(id);
      if (it == sessions.end()) return nullptr;
      // Expiry is checked on lookup as well, so a session past its limit is refused even if the
      // periodic sweep has not reached it yet.
      if (!idle_expired(*it->second, now())) return it->second;
      expired = it->second;
      sessions.erase(it);
    }
    end_slot(expired);
    return nullptr;
  }

  void begin_use(Slot& slot) {
    std::lock_guard lock(mu);
    ++slot.active;
  }
  void end_use(Slot& slot) {
    std::lock_guard lock(mu);
    if (slot.active > 0) --slot.active;
    // Idle time is measured from the end of a use, not from its start.
    slot.last_active = now();
  }

  void expire_idle() {
    std::vector<std::shared_ptr<Slot>> expired;
    {
      std::lock_guard lock(mu);
      // One reading of the clock serves the whole pass, so every slot is judged against the same
      // moment.
      const auto t = now();
      for (auto it = sessions.begin(); it != sessions.end();) {
        if (idle_expired(*it->second, t)) {
          expired.push_back(it->second);
          it = sessions.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const auto& s : expired) end_slot(s);
  }

  void close_all() {
    std::map<std::string, std::shared_ptr<Slot>> all;
    std::shared_ptr<asio::steady_timer> timer;
    {
      std::lock_guard lock(mu);
      // Set under the same lock that empties the table. An initialize that completes later sees
      // the flag in post() and does not store its session in a closed endpoint.
      closed = true;
      all.swap(sessions);
      timer = sweep_timer.lock();
    }
    for (const auto& [id, s] : all) end_slot(s);
    // A timer may not be used from two threads at once, so the cancel is posted to the timer's
    // strand. The lambda holds the timer until the cancel has run.
    if (timer) asio::post(timer->get_executor(), [timer] { timer->cancel(); });
  }

  void start_sweep() {
    auto timer = std::make_shared<asio::steady_timer>(asio::make_strand(host->io));
    sweep_timer = timer;
    // The sweep gets a weak pointer, so a waiting timer does not keep the endpoint alive; the
    // chain ends at the next tick after the endpoint is gone.
    schedule_sweep(weak_from_this(), timer);
  }

  static void schedule_sweep(std::weak_ptr<Impl> weak, std::shared_ptr<asio::steady_timer> timer) {
    auto self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mu);
      // Ends the chain after close_all(). A repeat call runs in the timer's strand, so if closed
      // is set just after this check, the posted cancel runs after async_wait below and still
      // stops the wait.
      if (self->closed) return;
    }
    timer->expires_after(self->options.sweep_interval);
    // The handler holds the timer, which is what keeps it alive between ticks, as the endpoint's
    // own pointer to it is weak. The next interval starts when the sweep is done, so sweeps do not
    // overlap.
    timer->async_wait([weak, timer](const boost::system::error_code& ec) {
      if (ec) return;
      if (auto s = weak.lock()) s->expire_idle();
      schedule_sweep(weak, timer);
    });
  }

  std::shared_ptr<Session> open_session(const std::shared_ptr<Slot>& slot) {
    // All three are weak. The slot owns the session, so a callback kept by the session and holding
    // the slot strongly would form a cycle that is never freed.
    std::weak_ptr<detail::HostState> weak_host = host;
    std::weak_ptr<Impl> weak_self = weak_from_this();
    std::weak_ptr<Slot> weak_slot = slot;
    return server->open_session(
        [weak_host](std::function<void()> job) {
          if (auto h = weak_host.lock()) h->post_job(std::move(job));
        },
        [weak_self, weak_slot](const Json& message) {
          auto self = weak_self.lock();
          auto s = weak_slot.lock();
          if (!self || !s) return;
          std::shared_ptr<detail::SseSink> stream;
          {
            std::lock_guard lock(self->mu);
            // The lock covers only the pointer lookup; the strong reference then keeps the
            // connection alive through send_event.
            stream = s->stream.lock();
          }
          // Without an open GET stream there is nowhere to send it: the protocol lets a server
          // drop notifications that no stream can carry.
          if (stream) stream->send_event(to_text(message));
        });
  }

  // A finished stream sent as an ordinary reply body, unlike the GET stream, which stays open and
  // is written in chunks by the connection.
  static HttpReply event_stream(std::string events) {
    HttpReply r;
    r.status = 200;
    r.content_type = "text/event-stream";
    r.headers.emplace_back("Cache-Control", "no-cache");
    r.body = std::move(events);
    return r;
  }

  HttpReply answer(const Json& message) const {
    if (options.json_response) return json_reply(200, message);
    // The blank line ends the event. The JSON text must not contain a raw line break, which would
    // cut the data field short.
    return event_stream("event: message\ndata: " + to_text(message) + "\n\n");
  }

  // Checks shared by every method: the protocol version header and the session id.
  std::optional<HttpReply> check_version(const RequestHead& head) const {
    // A client that sends no version header is let through; only a version that is named and not
    // supported is refused.
    if (!head.has_header(kVersionHeader)) return std::nullopt;
    const std::string v = head.header(kVersionHeader);
    if (is_supported_version(v)) return std::nullopt;
    std::string list;
    for (auto s : kProtocolVersions) list += (list.empty() ? "" : ", ") + std::string(s);
    return HttpReply::text(400, "Bad Request: Unsupported protocol version: " + v +
                                    " (supported versions: " + list + ")");
  }

  std::variant<std::shared_ptr<Slot>, HttpReply> require_session(const RequestHead& head) {
    const std::string id = head.header(kSessionHeader);
    if (id.empty()) return HttpReply::text(400, "Bad Request: Mcp-Session-Id header is required");
    // An unknown id and one that has just expired give the same 404, while a missing or empty id
    // gives 400.
    if (auto slot = find(id)) return slot;
    return HttpReply::text(404, "Session not found");
  }

  // Refusals that need no body, so that a refused request is never read.
  std::optional<HttpReply> check_post_head(const RequestHead& head) {
    if (!accepts(head, "application/json") || !accepts(head, "text/event-stream"))
      return HttpReply::text(406, "Not Acceptable: Accept must contain both application/json and "
                                  "text/event-stream");
    auto types = media_types(head.header("Content-Type"));
    if (types.size() != 1 || types[0] != "application/json")
      return HttpReply::text(415, "Unsupported Media Type: Content-Type must be application/json");
    if (auto refuse = check_version(head)) return refuse;
    // The session is checked here and again in post(). This first check refuses a dead session
    // without reading the body; no header passes, since the request may be an initialize.
    if (head.has_header(kSessionHeader)) {
      auto found = require_session(head);
      if (auto* refuse = std::get_if<HttpReply>(&found)) return *refuse;
    }
    return std::nullopt;
  }

  void post(const RequestHead& head, std::string body, std::function<void(HttpReply)> done) {
    // The session first (it may have ended while the body arrived): a body is parsed only for a
    // live session or an initialize.
    std::shared_ptr<Slot> slot;
    if (head.has_header(kSessionHeader)) {
      auto found = require_session(head);
      if (auto* refuse = std::get_if<HttpReply>(&found)) {
        done(std::move(*refuse));
        return;
      }
      slot = std::get<std::shared_ptr<Slot>>(found);
    }
    Json message;
    try {
      // A body that does not parse is answered with a JSON-RPC error whose id is null, because no
      // request id is known.
      message = parse_message(body);
    } catch (const JsonRpcError& e) {
      done(json_reply(400, make_error(nullptr, e.code(), e.what(), e.data())));
      return;
    }
    auto self = shared_from_this();
    if (!slot) {
      // A batch is an array and so fails the object test: initialize has to come alone and, with
      // an id, as a request.
      const bool initialize = message.is_object() && message.contains("id") &&
                              message.value("method", Json()) == "initialize";
      if (!initialize) {
        done(HttpReply::text(400, "Bad Request: Mcp-Session-Id header is required"));
        return;
      }
      // The slot exists before its session because the notification callback needs a weak pointer
      // to it. Until the initialize succeeds the slot is not in the table, so no lookup or sweep
      // can see it.
      slot = std::make_shared<Slot>();
      slot->session = open_session(slot);
      slot->active = 1;
      // The callback holds both the endpoint and the slot. For a new session this reference stands
      // in for the table entry that does not exist yet.
      slot->session->handle(std::move(message), [self, slot, done](std::optional<Json> a) {
        Json reply_message = a ? std::move(*a) : make_error(nullptr, errc::internal_error, "Internal error");
        HttpReply r = self->answer(reply_message);
        // Only an answer with a result creates a session. An error answer, or no answer at all,
        // which becomes an internal error above, leaves keep false.
        bool keep = reply_message.contains("result");
        if (keep) {
          std::lock_guard lock(self->mu);
          // If the endpoint was closed in the meantime, the client still gets the result, but
          // without a session header, and the session is closed.
          keep = !self->closed;
          if (keep) {
            slot->active = 0;
            slot->last_active = self->now();
            // Stored before done() sends the reply, so a client that uses the new id at once will
            // find it.
            self->sessions[slot->session->id()] = slot;
          }
        }
        if (keep)
          r.headers.emplace_back(kSessionHeader, slot->session->id());
        else
          slot->session->close();  // a failed initialize leaves no session behind
        done(std::move(r));
      });
      return;
    }
    begin_use(*slot);
    // Worked out before the message is moved into handle() below, after which it can no longer be
    // inspected.
    const bool request = carries_request(message);
    slot->session->handle(std::move(message), [self, slot, done, request](std::optional<Json> a) {
      // Ends the use before the reply goes out, so the idle time starts at the answer and not when
      // the client has received it.
      self->end_use(*slot);
      if (a) return done(self->answer(*a));
      if (request) return done(event_stream(""));  // cancelled by the client: it waits for nothing
      // Reached when the message held only notifications or responses: 202 with an empty body.
      HttpReply accepted;
      accepted.status = 202;
      done(std::move(accepted));
    });
  }

  // GET: nullopt when the stream is taken on (the caller then starts it).
  std::optional<HttpReply> open_stream(const RequestHead& head, const std::shared_ptr<detail::SseSink>& sink,
                                       std::function<void(std::function<void()>)> set_on_end) {
    if (!accepts(head, "text/event-stream"))
      return HttpReply::text(406, "Not Acceptable: Accept must contain text/event-stream");
    if (auto refuse = check_version(head)) return refuse;
    auto found = require_session(head);
    if (auto* refuse = std::get_if<HttpReply>(&found)) return *refuse;
    auto slot = std::get<std::shared_ptr<Slot>>(found);
    {
      // The test for an existing stream and the registration of the new one share one lock, so of
      // two simultaneous GETs for a session one gets the stream and the other gets 409.
      std::lock_guard lock(mu);
      if (slot->stream.lock())
        return HttpReply::text(409, "Conflict: the session already has an open stream");
      slot->stream = sink;
      // The open stream counts as a use and holds off idle expiry until the callback below runs.
      ++slot->active;
    }
    std::weak_ptr<Impl> weak_self = weak_from_this();
    std::weak_ptr<detail::SseSink> weak_sink = sink;
    // The connection stores this callback, so it refers to its own sink weakly; a strong pointer
    // would make the connection keep itself alive.
    set_on_end([weak_self, slot, weak_sink] {
      auto self = weak_self.lock();
      if (!self) return;
      std::lock_guard lock(self->mu);
      if (slot->active > 0) --slot->active;
      slot->last_active = self->now();
      auto current = slot->stream.lock();
      // Clears the entry only if it is dead or still this connection's, so a late callback cannot
      // detach a newer stream.
      if (!current || current == weak_sink.lock()) slot->stream.reset();
    });
    return std::nullopt;
  }

  HttpReply remove(const RequestHead& head) {
    if (auto refuse = check_version(head)) return *refuse;
    auto found = require_session(head);
    if (auto* refuse = std::get_if<HttpReply>(&found)) return *refuse;
    auto slot = std::get<std::shared_ptr<Slot>>(found);
    {
      std::lock_guard lock(mu);
      // Erasing an id that is already gone does nothing, so a DELETE that races with a sweep is
      // harmless here.
      sessions.erase(slot->session->id());
    }
    end_slot(slot);
    HttpReply r;
    r.status = 204;
    return r;
  }
};

StreamableHttpHandler::StreamableHttpHandler(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Connections may still hold the Impl after the handler is gone, so its sessions are closed here
// rather than left to the Impl's destruction.
StreamableHttpHandler::~StreamableHttpHandler() { impl_->close_all(); }

std::shared_ptr<StreamableHttpHandler> StreamableHttpHandler::create(std::shared_ptr<Server> server,
                                                                     HttpServer& host,
                                                                     StreamableHttpOptions options) {
  auto impl = std::make_shared<Impl>();
  impl->server = std::move(server);
  impl->host = host.state_;
  impl->options = std::move(options);
  {
    // Registration and the reading of stopping share one lock. Either shutdown() finds the
    // endpoint in its list, or the endpoint starts out closed and its sweep never begins.
    std::lock_guard lock(host.state_->mu);
    host.state_->endpoints.push_back(impl);
    impl->closed = host.state_->stopping;
  }
  impl->start_sweep();
  return std::shared_ptr<StreamableHttpHandler>(new StreamableHttpHandler(impl));
}

const std::shared_ptr<Server>& StreamableHttpHandler::server() const { return impl_->server; }

std::size_t StreamableHttpHandler::session_count() const {
  std::lock_guard lock(impl_->mu);
  return impl_->sessions.size();
}

void StreamableHttpHandler::expire_idle_sessions() { impl_->expire_idle(); }

void StreamableHttpHandler::close_sessions() {
  std::map<std::string, std::shared_ptr<Impl::Slot>> all;
  {
    std::lock_guard lock(impl_->mu);
    // Unlike close_all(), this leaves closed unset: the sweep goes on and clients can initialize
    // new sessions afterwards.
    all.swap(impl_->sessions);
  }
  for (const auto& [id, s] : all) Impl::end_slot(s);
}

// --- Connections ----------------------------------------------------------------------------

namespace detail {

// The private methods run on the stream's strand, and the public ones dispatch or post to it, so
// the members need no mutex. Each pending operation holds a shared pointer to the connection; when
// none is left, the object goes away. A kept-alive connection loops from read_head through send
// and await_next back to read_head.
class Connection : public SseSink, public std::enable_shared_from_this<Connection> {
 public:
  Connection(HostState& host, tcp::socket socket) : host_(host), stream_(std::move(socket)) {}

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_head(); });
  }

  void close_soon() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
  }

  void send_event(std::string json_text) override {
    asio::post(stream_.get_executor(), [self = shared_from_this(), t = std::move(json_text)] {
      // Events that arrive before the stream has begun or after its end are dropped, as nothing
      // may follow the final chunk.
      if (!self->sse_ || self->closed_ || self->ending_) return;
      self->queue_chunk("event: message\ndata: " + t + "\n\n");
    });
  }

  void end() override {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (!self->sse_ || self->closed_ || self->ending_) return;
      self->ending_ = true;
      // The zero-length chunk ends the chunked body. With ending_ set, write_next closes the
      // connection once the queue has drained, so events queued earlier still go out first.
      self->out_.push_back("0\r\n\r\n");
      self->write_next();
    });
  }

 private:
  void read_head() {
    if (closed_) return;
    // A Beast parser handles one message, so each request gets a new one. buffer_ is kept, since
    // it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(64 * 1024);
    // Beast refuses a large Content-Length while reading the head; the endpoint's own limit is
    // applied once the head is routed (a refused request must not learn about bodies at all).
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(host_.options.header_timeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
  }

  void on_head(beast::error_code ec) {
    if (ec) {
      // Tested before the malformed check because this error belongs to the same category and
      // would otherwise be answered with 400.
      if (ec == http::error::header_limit)
        return send(HttpReply::text(431, "431 Request Header Fields Too Large"), false);
      // A head that does not parse is answered; a time-out, a client that went away or a shutdown
      // just ends the connection.
      const bool malformed = ec.category() == http::make_error_code(http::error::bad_method).category() &&
                             ec != http::error::end_of_stream && ec != http::error::partial_message;
      if (malformed) return send(HttpReply::text(400, "400 Bad Request"), false);
      return close();
    }
    // The deadline set in read_head would otherwise go on applying to later operations on the
    // stream.
    stream_.expires_never();
    auto& req = parser_->get();
    head_ = RequestHead{};
    head_.method = std::string(req.method_string());
    head_.target = std::string(req.target());
    // "/mcp?x=1" gives "/mcp"; without a question mark, find returns npos and the whole target is
    // the path.
    head_.path = head_.target.substr(0, head_.target.find('?'));
    for (const auto& field : req) head_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    keep_alive_ = req.keep_alive();

    if (head_.header_count("Host") > 1) return send(HttpReply::text(400, "Bad Request: repeated Host header"), false);
    if (head_.header_count("Origin") > 1) return send(HttpReply::text(403, "Forbidden: repeated Origin header"), false);

    Route route = HttpReply::text(404, "404 page not found");
    try {
      if (host_.router) route = host_.router(head_);
    } catch (const std::exception&) {
      route = HttpReply::text(500, "500 Internal Server Error");
    }
    // The connection is kept only if the request was read to its end. Otherwise the unread body
    // bytes would be taken for the next request's head. The replies below follow the same rule.
    if (auto* reply = std::get_if<HttpReply>(&route)) return send(std::move(*reply), keep_alive_ && parser_->is_done());
    auto handler = std::get<std::shared_ptr<StreamableHttpHandler>>(route);
    if (!handler) return send(HttpReply::text(404, "404 page not found"), keep_alive_ && parser_->is_done());
    // Holding the Impl itself lets the request finish even if the handler object is destroyed
    // meanwhile.
    endpoint_ = handler->impl_;

    if (head_.method == "POST") {
      if (auto refuse = endpoint_->check_post_head(head_)) return send(std::move(*refuse), keep_alive_ && parser_->is_done());
      return read_body();
    }
    if (head_.method == "GET") {
      // Capturing plain this is enough, because open_stream calls the lambda before it returns.
      auto refuse = endpoint_->open_stream(head_, shared_from_this(), [this](std::function<void()> f) {
        on_sse_end_ = std::move(f);
      });
      if (refuse) return send(std::move(*refuse), keep_alive_ && parser_->is_done());
      // This runs on the strand, so an event sent right after open_stream registered the sink is
      // handled only after begin_sse has set sse_ and queued the response head.
      return begin_sse();
    }
    if (head_.method == "DELETE") return send(endpoint_->remove(head_), keep_alive_ && parser_->is_done());
    HttpReply r = HttpReply::text(405, "Method Not Allowed");
    r.headers.emplace_back("Allow", "GET, POST, DELETE");
    send(std::move(r), keep_alive_ && parser_->is_done());
  }

  void read_body() {
    const size_t limit = endpoint_->options.max_body;
    // A declared length is refused before anything is read; a body equal to the limit passes. A
    // chunked body declares no length and is caught by the parser's limit in read_rest.
    if (auto length = parser_->content_length(); length && *length > limit) return send(too_large(), false);
    parser_->body_limit(limit);
    // The go-ahead is sent only after the head and the declared length have passed, so a client
    // that waits for it does not send a body that is going to be refused.
    if (ascii::iequals(head_.header("Expect"), "100-continue")) {
      // The text must outlive the asynchronous write, so the completion handler shares ownership
      // of it.
      auto text = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
      asio::async_write(stream_, asio::buffer(*text), [self = shared_from_this(), text](beast::error_code ec, std::size_t) {
        if (ec) return self->close();
        self->read_rest();
      });
      return;
    }
    read_rest();
  }

  void read_rest() {
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == http::error::body_limit) return self->send(self->too_large(), false);
      if (ec) return self->close();
      std::string body = std::move(self->parser_->get().body());
      self->endpoint_->post(self->head_, std::move(body), [self](HttpReply r) {
        // The answer may come from a handler thread, while send() touches connection state, so it
        // is posted back to the strand.
        asio::post(self->stream_.get_executor(), [self, r = std::move(r)]() mutable {
          self->send(std::move(r), self->keep_alive_);
        });
      });
    });
  }

  HttpReply too_large() const {
    return HttpReply::text(413, "Request Entity Too Large: the body is limited to " +
                                    std::to_string(endpoint_->options.max_body) + " bytes");
  }

  void send(HttpReply r, bool keep) {
    if (closed_) return;
    // Shared with the completion handler because async_write refers to the message until the write
    // is complete.
    auto res = std::make_shared<http::response<http::string_body>>();
    res->version(11);
    res->result(r.status);
    if (!r.content_type.empty()) res->set(http::field::content_type, r.content_type);
    // insert adds a field even when the name is already there, so repeated header names in a reply
    // are all sent.
    for (auto& [name, value] : r.headers) res->insert(name, value);
    res->body() = std::move(r.body);
    res->keep_alive(keep);
    res->prepare_payload();
    // A request whose body was left unread (a refusal, a body over the limit) is answered and then
    // the rest is drained for a moment: closing with unread data would reset the connection and
    // could destroy the answer before the client reads it.
    const bool unread = parser_ && !parser_->is_done();
    http::async_write(stream_, *res, [self = shared_from_this(), res, keep, unread](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      if (!keep) return unread ? self->linger() : self->close();
      self->await_next();
    });
  }

  // A kept-alive connection may wait for its next request as long as the client likes; the head
  // time-out starts with the request's first byte, as for the first request it starts with the
  // connection. (Closing idle connections early races with clients that reuse them.)
  void await_next() {
    if (closed_) return;
    // Bytes of a following request may have been read along with the last one. Waiting for more
    // would stall a client that has already sent everything.
    if (buffer_.size() > 0) return read_head();
    stream_.expires_never();
    stream_.async_read_some(buffer_.prepare(16 * 1024), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->close();
      // Hands only the n bytes that arrived to the buffer, where the parser then finds them as the
      // start of the head.
      self->buffer_.commit(n);
      self->read_head();
    });
  }

  void linger() {
    beast::error_code ignored;
    // Closing only the sending side tells the client that the answer is complete while its
    // remaining bytes can still be read.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // Set once for the whole drain and not renewed for each read, so a client that keeps sending
    // cannot extend it.
    stream_.expires_after(std::chrono::seconds(2));
    drain(0);
  }

  void drain(size_t drained) {
    if (closed_) return;
    stream_.async_read_some(asio::buffer(probe_), [self = shared_from_this(), drained](beast::error_code ec, std::size_t n) {
      // Stops at an error, the deadline, or more than 8 << 20 = 8388608 bytes in total.
      if (ec || drained + n > (8u << 20)) return self->close();
      self->drain(drained + n);
    });
  }

  void begin_sse() {
    sse_ = true;
    std::string h =
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
        "Transfer-Encoding: chunked\r\n\r\n";
    // The hand-written head goes through the same queue as the events, which guarantees that it is
    // sent before them.
    out_.push_back(std::move(h));
    write_next();
    // The client sends nothing more on this connection; a read ends only when it goes away.
    stream_.socket().async_read_some(asio::buffer(probe_), [self = shared_from_this()](beast::error_code, std::size_t) {
      // The result is ignored: bytes arriving here end the stream just as a disconnect does.
      self->close();
    });
  }

  void queue_chunk(const std::string& data) {
    char size[32];
    // The length is in hexadecimal, so 26 bytes of data go out as "1a", CRLF, the data, CRLF. The
    // data must not be empty, because a chunk of size zero ends the body.
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    out_.push_back(size + data + "\r\n");
    write_next();
  }

  void write_next() {
    // One write is in flight at a time, as overlapping writes could mix their bytes. Later entries
    // wait in the queue, and the completion handler calls this again.
    if (writing_ || out_.empty() || closed_) return;
    writing_ = true;
    asio::async_write(stream_, asio::buffer(out_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->writing_ = false;
      if (ec) return self->close();
      // The entry stays at the front until its write is done, because the write refers to its
      // memory. Appending to a deque does not move existing elements.
      self->out_.pop_front();
      if (self->out_.empty() && self->ending_) return self->close();
      self->write_next();
    });
  }

  void close() {
    if (closed_) return;
    // Set first, so that later calls and handlers still queued find the connection closed and do
    // nothing.
    closed_ = true;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
    if (on_sse_end_) {
      // Moved out before the call so that it runs once and the slot it holds is released when this
      // block ends.
      auto f = std::move(on_sse_end_);
      on_sse_end_ = nullptr;
      f();
    }
  }

  HostState& host_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  RequestHead head_;
  bool keep_alive_ = false;
  std::shared_ptr<StreamableHttpHandler::Impl> endpoint_;
  bool closed_ = false;
  bool sse_ = false;
  bool ending_ = false;
  bool writing_ = false;
  std::deque<std::string> out_;
  std::function<void()> on_sse_end_;
  // Scratch space for reads whose content is thrown away, in drain and begin_sse.
  char probe_[16 * 1024];
};

void HostState::accept(const std::shared_ptr<tcp::acceptor>& acceptor) {
  // Each accepted socket gets a strand of its own, so connections run in parallel while the
  // handlers of one connection never do. One accept is pending per acceptor, and the handler
  // starts the next.
  acceptor->async_accept(asio::make_strand(io), [this, acceptor](boost::system::error_code ec, tcp::socket socket) {
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
      {
        std::lock_guard lock(mu);
        if (stopping) return;
      }
      // Running out of descriptors or memory passes; wait a little and go on accepting.
      if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
          ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
          ec == asio::error::interrupted) {
        auto timer = std::make_shared<asio::steady_timer>(acceptor->get_executor(), std::chrono::milliseconds(50));
        timer->async_wait([this, acceptor, timer](boost::system::error_code wait_ec) {
          if (!wait_ec) accept(acceptor);
        });
        return;
      }
      // Any other error is treated as lasting: it is recorded and stops the whole server, and
      // wait() returns it.
      fail(ec);
      return;
    }
    auto connection = std::make_shared<Connection>(*this, std::move(socket));
    {
      // Checking stopping and adding to the list under one lock means that shutdown() either finds
      // this connection in its copy or the connection is never started.
      std::lock_guard lock(mu);
      if (stopping) return;  // the socket closes with the connection object
      connections.remove_if([](const std::weak_ptr<Connection>& w) { return w.expired(); });
      connections.push_back(connection);
    }
    connection->start();
    accept(acceptor);
  });
}

void HostState::fail(std::error_code ec) {
  {
    std::lock_guard lock(mu);
    // The first failure is kept. The lock is released before shutdown(), which takes it again.
    if (!failure) failure = ec;
  }
  shutdown();
}

void HostState::shutdown() {
  std::vector<std::shared_ptr<tcp::acceptor>> to_close;
  std::list<std::weak_ptr<Connection>> conns;
  std::vector<std::weak_ptr<StreamableHttpHandler::Impl>> eps;
  {
    std::lock_guard lock(mu);
    // A second call returns at once, so fail(), the destructor and a caller may all ask for
    // shutdown.
    if (stopping) return;
    stopping = true;
    // The lists are copied so that the closing happens without mu. post_job takes mu, so a session
    // that posted a job while closing would otherwise deadlock.
    to_close = acceptors;
    conns = connections;
    eps = endpoints;
  }
  for (const auto& w : eps)
    if (auto e = w.lock()) e->close_all();
  for (const auto& a : to_close)
    asio::post(a->get_executor(), [a] {
      boost::system::error_code ignored;
      a->close(ignored);
    });
  for (const auto& w : conns)
    if (auto c = w.lock()) c->close_soon();
  {
    std::lock_guard lock(mu);
    // From here on io.run() returns as soon as no work is left. This function does not wait for
    // that, so it can be called from an I/O thread, as fail() does.
    work.reset();
  }
  cv.notify_all();
}

}  // namespace detail

// --- HttpServer -----------------------------------------------------------------------------

HttpServer::HttpServer(HttpServerOptions options) : state_(std::make_shared<detail::HostState>(options)) {}

HttpServer::~HttpServer() {
  shutdown();
  // wait() must come after shutdown(), since it blocks until stopping is set.
  wait();
}

// Call this before start(): the I/O threads read the router without taking mu, and several of them
// may call it at the same time.
void HttpServer::set_router(Router router) {
  std::lock_guard lock(state_->mu);
  state_->router = std::move(router);
}

Endpoint HttpServer::listen(std::string_view address, std::uint16_t port) {
  boost::system::error_code ec;
  const auto ip = asio::ip::make_address(std::string(address), ec);
  if (ec) throw std::system_error(ec, "listen on " + std::string(address));
  const tcp::endpoint where(ip, port);
  auto acceptor = std::make_shared<tcp::acceptor>(asio::make_strand(state_->io));
  tcp::endpoint bound;
  try {
    acceptor->open(where.protocol());
    acceptor->set_option(asio::socket_base::reuse_address(true));
    acceptor->bind(where);
    acceptor->listen(asio::socket_base::max_listen_connections);
    // With port 0 the system picks a free port, so the address returned to the caller comes from
    // the bound socket and not from the arguments.
    bound = acceptor->local_endpoint();
  } catch (const boost::system::system_error& e) {
    throw std::system_error(e.code(), "listen on " + Endpoint{std::string(address), port}.host_port());
  }
  bool accept_now = false;
  {
    std::lock_guard lock(state_->mu);
    if (state_->stopping) throw std::system_error(std::make_error_code(std::errc::operation_canceled), "listen");
    state_->acceptors.push_back(acceptor);
    // Read under the lock that adds the acceptor to the list, so accepting begins exactly once:
    // start() picks it up from the list, or this call begins it because the server is already
    // running.
    accept_now = state_->started;
  }
  if (accept_now) asio::dispatch(acceptor->get_executor(), [s = state_.get(), acceptor] { s->accept(acceptor); });
  return Endpoint{bound.address().to_string(), bound.port()};
}

void HttpServer::start() {
  std::vector<std::shared_ptr<tcp::acceptor>> acceptors;
  {
    std::lock_guard lock(state_->mu);
    if (state_->started || state_->stopping) return;
    state_->started = true;
    acceptors = state_->acceptors;
    const unsigned n = state_->options.io_threads == 0 ? 1 : state_->options.io_threads;
    for (unsigned i = 0; i < n; ++i) state_->threads.emplace_back([s = state_.get()] { s->io.run(); });
  }
  // Sockets opened by listen() before this point are already listening, so clients that connected
  // early wait in the system's backlog and are accepted now.
  for (const auto& a : acceptors)
    asio::dispatch(a->get_executor(), [s = state_.get(), a] { s->accept(a); });
}

void HttpServer::shutdown() { state_->shutdown(); }

// Blocks until shutdown has been requested, then joins the threads. It must not be called from an
// I/O or handler thread, which would end up waiting for itself.
std::error_code HttpServer::wait() {
  auto& s = *state_;
  std::vector<std::thread> threads;
  {
    std::unique_lock lock(s.mu);
    s.cv.wait(lock, [&] { return s.stopping; });
    // The first caller does the joining. A later one returns the failure code at once, possibly
    // before the threads have ended.
    if (s.joined) return s.failure;
    s.joined = true;
    // Taken out so that the joins run without mu, which handlers on those threads still need in
    // order to finish.
    threads.swap(s.threads);
  }
  for (auto& t : threads) t.join();
  // Handler jobs still running finish; their answers have nowhere to go any more.
  std::unique_ptr<asio::thread_pool> pool;
  {
    std::lock_guard lock(s.mu);
    // From here on post_job finds no pool and drops its jobs. The pool is joined outside the lock
    // because a running job may itself call post_job.
    pool.swap(s.handlers);
  }
  if (pool) pool->join();
  pool.reset();
  // Run what is left in the queue (every socket is closed by now, so it only unwinds): the
  // connections it holds keep their endpoints, and through them this state, alive.
  s.io.restart();
  s.io.poll();
  std::lock_guard lock(s.mu);
  return s.failure;
}

}  // namespace korvel::mcpsdk
