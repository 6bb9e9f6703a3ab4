/*
 * Runs the HTTP server and its MCP endpoints in-process on loopback ports and checks what comes
 * back over real sockets. Most tests build a request with rpc(), call() or init_message(), pass it
 * to send(), which opens a new connection and blocks until the full answer has arrived, and
 * compare the Reply. GET streams stay open, so StreamClient reads them on its own thread and lets
 * the test wait for text. The fixture puts two endpoints, one answering with event streams and one
 * with JSON, over one shared Server behind a router. A session starts with initialize, whose
 * answer carries the id that later requests must send. Idle expiry follows a fake clock that the
 * tests advance by hand.
 */
#include "internal/mcpsdk/http.hpp"

#include "internal/mcpsdk/testing/held_tool.hpp"
#include "internal/mcpsdk/schema.hpp"
#include "testsupport/eventually.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>

namespace korvel::mcpsdk {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// --- a small blocking client ----------------------------------------------------------------

struct Reply {
  // Stays 0 when no HTTP answer could be read; the body then holds the socket error's text in
  // angle brackets.
  unsigned status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Gives the first match, and an empty string for a missing header, so absent and
  // present-but-empty look the same here.
  std::string header(std::string_view name) const {
    for (const auto& [k, v] : headers)
      if (beast::iequals(k, beast::string_view(name.data(), name.size()))) return v;
    return {};
  }
  // The JSON-RPC message of an SSE or JSON answer.
  Json message() const {
    // A JSON answer is the message itself. Anything else is searched for its first data line, so
    // later events in the same body are ignored.
    if (header("Content-Type") == "application/json") return Json::parse(body);
    auto at = body.find("data: ");
    // An event stream without any event gives a null Json, not a parse error.
    if (at == std::string::npos) return Json();
    // Skips the 6 characters of "data: " and stops before the line feed. For "event:
    // message\ndata: {}\n\n" the match is at 15 and the line feed at 23, so 23 - 15 - 6 = 2
    // characters are parsed.
    return Json::parse(body.substr(at + 6, body.find('\n', at) - at - 6));
  }
};

// A default Request is a POST to /mcp with no headers of its own; send() adds Host and the body
// framing.
struct Request {
  std::string method = "POST";
  std::string target = "/mcp";
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::pair<std::string, std::string>> added_headers;  // sent besides any of the same name
  std::string body;
  bool chunked = false;
  bool head_only = false;  // send the head (with its Content-Length) and no body
};

// Sends one request on a connection of its own and blocks until the whole answer is in. An answer
// that stays open, such as an accepted GET stream, would keep it waiting, so those go through
// StreamClient.
Reply send(std::uint16_t port, const Request& r) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(20s);  // a safety net against hangs, not a measured time
  beast::error_code ec;
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  // A refused connection is reported as status 0, which the shutdown test uses to see that the
  // port is closed.
  if (ec) return Reply{0, {}, "<" + ec.message() + ">"};
  http::request<http::string_body> req;
  req.method_string(r.method);
  req.target(r.target);
  req.version(11);
  // Set before the caller's headers, so a Host given in r.headers replaces this one.
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  // set() replaces a field of the same name while insert() adds another beside it. That is how a
  // test can send two Host or two Origin headers.
  for (const auto& [k, v] : r.headers) req.set(k, v);
  for (const auto& [k, v] : r.added_headers) req.insert(k, v);
  req.body() = r.body;
  // With chunked coding no Content-Length is sent, so the server learns the size only by reading.
  // Otherwise prepare_payload() derives the length from the body.
  if (r.chunked)
    req.chunked(true);
  else
    req.prepare_payload();
  if (r.head_only) {
    // The Content-Length was already computed from the full body, so the head announces bytes that
    // are never sent.
    http::request_serializer<http::string_body> sr(req);
    http::write_header(stream, sr, ec);
  } else {
    http::write(stream, req, ec);  // the server may refuse before it reads everything
  }
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Raises the client's own limit on the answer so that Beast's default does not get in the way;
  // it has nothing to do with the server's max_body.
  parser.body_limit(64u << 20);
  // Reuses ec, so a failed write is forgotten if an answer can still be read. A server that
  // refuses early may close its side while the body is being sent.
  http::read(stream, buffer, parser, ec);
  Reply out;
  if (ec) {
    out.body = "<" + ec.message() + ">";
    return out;
  }
  out.status = parser.get().result_int();
  for (const auto& f : parser.get()) out.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
  out.body = parser.get().body();
  return out;
}

const char* kAcceptBoth = "application/json, text/event-stream";

// Content-Type is at index 0 and Accept at index 1, and tests edit them by position, so keep this
// order. An empty session leaves the id header out, as the first initialize needs.
Request rpc(const std::string& session, const Json& message, const std::string& target = "/mcp") {
  Request r;
  r.target = target;
  r.headers = {{"Content-Type", "application/json"}, {"Accept", kAcceptBoth}};
  if (!session.empty()) r.headers.emplace_back("Mcp-Session-Id", session);
  r.body = to_text(message);
  return r;
}

// Null params leave the member out of the message altogether; an empty object would be sent as
// such.
Json call(const std::string& method, Json params = nullptr, int id = 1) {
  Json m = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) m["params"] = std::move(params);
  return m;
}

Json init_message(const std::string& version = "2025-11-25") {
  return call("initialize", {{"protocolVersion", version}, {"capabilities", Json::object()},
                             {"clientInfo", {{"name", "t"}, {"version", "1"}}}});
}

// A GET stream read on a thread of its own, raw, so the test sees exactly what the server writes.
class StreamClient {
 public:
  // The session must exist already. A failed connect or write throws here, before the reader
  // thread is started.
  StreamClient(std::uint16_t port, const std::string& session, const std::string& target = "/mcp") : socket_(io_) {
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    std::string head = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nAccept: text/event-stream\r\nMcp-Session-Id: " + session + "\r\n\r\n";
    asio::write(socket_, asio::buffer(head));
    // Started in the constructor's body, when the members declared after reader_ (the mutex, the
    // condition variable, the data and the flag) have been initialised.
    reader_ = std::thread([this] {
      char chunk[4096];
      for (;;) {
        boost::system::error_code ec;
        size_t n = socket_.read_some(asio::buffer(chunk), ec);
        // Taken after the blocking read, so a quiet stream does not keep waiting tests from the
        // lock.
        std::lock_guard lock(mu_);
        // Any error ends the stream: the server's close as well as this client's own close().
        if (ec) {
          ended_ = true;
          cv_.notify_all();
          return;
        }
        data_.append(chunk, n);
        cv_.notify_all();
      }
    });
  }
  ~StreamClient() {
    // Wakes the reader out of its blocking read first; otherwise the join would last as long as
    // the server keeps the stream open.
    close();
    reader_.join();
  }
  // Searches everything received since the connection began, response head and chunk framing
  // included, so text that came earlier also counts. Returns false after 10 seconds.
  bool wait_for(std::string_view needle) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return data_.find(needle) != std::string::npos; });
  }
  bool wait_ended() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 10s, [&] { return ended_; });
  }
  std::string data() {
    std::lock_guard lock(mu_);
    return data_;
  }
  void close() {
    boost::system::error_code ignored;
    // Shuts the connection down but keeps the socket open, since the reader may still be inside
    // read_some. The destructor calls this again after an explicit close(), and the error that may
    // give is ignored.
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::string data_;
  bool ended_ = false;
};

// --- fixture --------------------------------------------------------------------------------

struct FakeClock {
  // Atomic because the server's threads read the clock while the test moves it.
  std::atomic<std::int64_t> minutes{0};
  std::chrono::steady_clock::time_point now() const {
    // Time stands still unless a test adds minutes: the clock starts at minute 1000, and adding 29
    // makes it 1029.
    return std::chrono::steady_clock::time_point(std::chrono::minutes(1000 + minutes.load()));
  }
};

const char* kToken = "Bearer kv_local_0123456789abcdef0123456789abcdef";

// Both endpoints share one Server with its tools and resources, but each counts its own sessions.
struct McpsdkHttp : ::testing::Test {
  // Declared first and so destroyed last, after the handlers whose clock option reads it.
  FakeClock clock;
  std::shared_ptr<Server> server;
  std::unique_ptr<HttpServer> http;
  std::shared_ptr<StreamableHttpHandler> sse, json;
  std::uint16_t port = 0;

  void SetUp() override {
    ServerOptions options;
    // Throwing here refuses the subscription, and the client gets this code and message as a
    // JSON-RPC error.
    options.on_subscribe = [](const RequestContext&, const std::string& uri) {
      if (uri == "mem://missing") throw JsonRpcError(errc::invalid_params, "no such resource");
    };
    server = Server::create({"korvel", "Korvel", "v1"}, options);
    server->add_tool({"echo", "", "Echo.", schema::Object().required("text", schema::string()).build(),
                      schema::Object().required("text", schema::string()).build(), std::nullopt},
                     [](const RequestContext&, const Json& args) {
                       // A plain exception from a tool is expected back as a normal result with
                       // isError set and this text, not as a protocol error.
                       if (args.at("text") == "fail") throw std::runtime_error("it failed");
                       return ToolResult::structured({{"text", args.at("text")}});
                     });
    server->add_resource_template({"mem://{name}", "mem", "", "", "text/plain"},
                                  [](const RequestContext&, const std::string& uri) -> std::vector<ResourceContents> {
                                    return {{uri, "text/plain", std::string("body"), std::nullopt}};
                                  });
    http = std::make_unique<HttpServer>();
    StreamableHttpOptions o;
    o.clock = [this] { return clock.now(); };
    sse = StreamableHttpHandler::create(server, *http, o);
    // The first endpoint took its options by value, so this change affects the second one alone;
    // both use the same fake clock.
    o.json_response = true;
    json = StreamableHttpHandler::create(server, *http, o);
    http->set_router([this](const RequestHead& head) -> Route {
      if (head.path == "/mcp") return sse;
      if (head.path == "/json") return json;
      if (head.path == "/guarded") {
        // The shape of the command's filter: host, then origin, then token, before the protocol.
        if (head.header("Host") != "127.0.0.1:" + std::to_string(port)) return HttpReply::text(421, "unknown host");
        // A missing and an empty Origin both pass. Two Origin headers never get this far, because
        // the server refuses them before calling the router.
        if (!head.header("Origin").empty()) return HttpReply::text(403, "browser requests are not accepted");
        // The whole header value is compared, the "Bearer " scheme included.
        if (!constant_time_equals(head.header("Authorization"), kToken)) {
          HttpReply r = HttpReply::text(401, "missing or wrong token");
          r.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"korvel-local\"");
          return r;
        }
        return sse;
      }
      return HttpReply::text(404, "404 page not found");
    });
    // The port is stored before start(), because the router reads it on the I/O threads for its
    // Host check.
    port = http->listen("127.0.0.1", 0).port;
    http->start();
  }

  void TearDown() override {
    // Must come before wait(), which blocks until the server has been shut down.
    http->shutdown();
    EXPECT_FALSE(http->wait());
  }

  // Does the full handshake and returns the session id. The checks are EXPECTs because gtest's
  // ASSERT macros cannot be used in a function that returns a value.
  std::string initialize(const std::string& target = "/mcp") {
    Reply r = send(port, rpc("", init_message(), target));
    EXPECT_EQ(r.status, 200u) << r.body;
    const std::string id = r.header("Mcp-Session-Id");
    EXPECT_EQ(send(port, rpc(id, {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}, target)).status, 202u);
    return id;
  }
};

TEST_F(McpsdkHttp, HandshakeAndToolCalls) {
  // Asks for an older version than the helper's default, to see that the answer keeps to the one
  // requested.
  Reply init = send(port, rpc("", init_message("2025-06-18")));
  EXPECT_EQ(init.status, 200u);
  EXPECT_EQ(init.header("Content-Type"), "text/event-stream");
  const std::string id = init.header("Mcp-Session-Id");
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(init.body.starts_with("event: message\ndata: {"));
  EXPECT_TRUE(init.body.ends_with("}\n\n"));
  EXPECT_EQ(init.message().at("result").at("protocolVersion"), "2025-06-18");
  EXPECT_EQ(init.message().at("result").at("serverInfo").at("name"), "korvel");

  Reply note = send(port, rpc(id, {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}));
  EXPECT_EQ(note.status, 202u);
  EXPECT_EQ(note.body, "");

  Request ok = rpc(id, call("tools/call", {{"name", "echo"}, {"arguments", {{"text", "hi"}}}}, 2));
  ok.headers.emplace_back("MCP-Protocol-Version", "2025-06-18");
  // The structured result appears twice: as an object, and serialised inside the text content,
  // hence the escaped quotes.
  EXPECT_EQ(to_text(send(port, ok).message().at("result")),
            R"({"content":[{"type":"text","text":"{\"text\":\"hi\"}"}],"structuredContent":{"text":"hi"}})");
  Json failed = send(port, rpc(id, call("tools/call", {{"name", "echo"}, {"arguments", {{"text", "fail"}}}}, 3))).message();
  EXPECT_EQ(failed.at("result").at("isError"), true);
  EXPECT_EQ(failed.at("result").at("content")[0].at("text"), "it failed");
  // Arguments that lack the required "text" are a protocol error, unlike the call above, where the
  // tool ran and failed.
  Json bad = send(port, rpc(id, call("tools/call", {{"name", "echo"}, {"arguments", Json::object()}}, 4))).message();
  EXPECT_EQ(bad.at("error").at("code"), errc::invalid_params);
  Json unknown = send(port, rpc(id, call("nope/nope", nullptr, 5))).message();
  EXPECT_EQ(unknown.at("error").at("code"), errc::method_not_found);

  // The JSON-answering endpoint: same protocol, plain JSON bodies.
  const std::string jid = initialize("/json");
  Reply j = send(port, rpc(jid, call("ping", nullptr, 7), "/json"));
  EXPECT_EQ(j.header("Content-Type"), "application/json");
  EXPECT_EQ(j.body, R"({"jsonrpc":"2.0","id":7,"result":{}})");
  // One session each: the handler counts its own sessions, although both endpoints share the
  // server.
  EXPECT_EQ(sse->session_count(), 1u);
  EXPECT_EQ(json->session_count(), 1u);
}

TEST_F(McpsdkHttp, SessionAndRequestRules) {
  const std::string id = initialize();
  struct Case {
    const char* name;
    Request request;
    unsigned status;
    const char* body;
  };
  // Takes the request by value and returns the edited copy, so each case changes its own request.
  auto with = [](Request r, std::function<void(Request&)> f) {
    f(r);
    return r;
  };
  const Json list = call("tools/list");
  // Each row breaks one rule of an otherwise suitable request. The edits by index rely on the
  // order rpc() gives its headers: 0 is Content-Type, 1 is Accept, and the session id follows.
  const Case cases[] = {
      {"no session", rpc("", list), 400, "Bad Request: Mcp-Session-Id header is required\n"},
      {"unknown session", rpc("0000", list), 404, "Session not found\n"},
      {"initialize with unknown session", rpc("0000", init_message()), 404, "Session not found\n"},
      {"accept lacks the stream", with(rpc(id, list), [](Request& r) { r.headers[1].second = "application/json"; }), 406,
       "Not Acceptable: Accept must contain both application/json and text/event-stream\n"},
      {"no accept", with(rpc(id, list), [](Request& r) { r.headers.erase(r.headers.begin() + 1); }), 406,
       "Not Acceptable: Accept must contain both application/json and text/event-stream\n"},
      {"content type", with(rpc(id, list), [](Request& r) { r.headers[0].second = "text/plain"; }), 415,
       "Unsupported Media Type: Content-Type must be application/json\n"},
      {"version header", with(rpc(id, list), [](Request& r) { r.headers.emplace_back("MCP-Protocol-Version", "1999-01-01"); }),
       400, "Bad Request: Unsupported protocol version: 1999-01-01 (supported versions: 2025-11-25, 2025-06-18, 2025-03-26)\n"},
      {"get without session", with(Request{}, [](Request& r) { r.method = "GET"; r.headers = {{"Accept", "text/event-stream"}}; }),
       400, "Bad Request: Mcp-Session-Id header is required\n"},
      {"get without accept", with(Request{}, [&](Request& r) { r.method = "GET"; r.headers = {{"Mcp-Session-Id", id}}; }),
       406, "Not Acceptable: Accept must contain text/event-stream\n"},
      {"delete unknown", with(Request{}, [](Request& r) { r.method = "DELETE"; r.headers = {{"Mcp-Session-Id", "x"}}; }),
       404, "Session not found\n"},
      {"put", with(Request{}, [](Request& r) { r.method = "PUT"; }), 405, "Method Not Allowed\n"},
      {"other path", with(rpc(id, list), [](Request& r) { r.target = "/v/x/mcp"; }), 404, "404 page not found\n"},
  };
  for (const auto& c : cases) {
    Reply r = send(port, c.request);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
  }
  EXPECT_EQ(send(port, with(Request{}, [](Request& r) { r.method = "PUT"; })).header("Allow"), "GET, POST, DELETE");

  // Malformed JSON gets HTTP 400 with a JSON-RPC error as its body, where the refusals in the
  // table are plain text.
  Reply parse = send(port, with(rpc(id, list), [](Request& r) { r.body = "{nope"; }));
  EXPECT_EQ(parse.status, 400u);
  EXPECT_EQ(parse.header("Content-Type"), "application/json");
  EXPECT_EQ(Json::parse(parse.body).at("error").at("code"), errc::parse_error);
  // The brackets balance, so it is the depth that is refused: 100000 levels against a limit of
  // 1000. The id is null because the body holds none.
  Reply deep = send(port, with(rpc(id, list), [](Request& r) { r.body = std::string(100000, '[') + std::string(100000, ']'); }));
  EXPECT_EQ(deep.status, 400u);
  EXPECT_EQ(deep.body, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error","data":"nested deeper than 1000 levels"}})");

  // A failed initialize leaves no session and hands out no id.
  Reply failed = send(port, rpc("", call("initialize", {{"capabilities", Json::object()}})));
  // The HTTP exchange itself succeeded, so the JSON-RPC error travels in a 200.
  EXPECT_EQ(failed.status, 200u);
  EXPECT_EQ(failed.message().at("error").at("code"), errc::invalid_params);
  EXPECT_EQ(failed.header("Mcp-Session-Id"), "");
  // Initializing an existing session again is refused by the protocol.
  EXPECT_EQ(send(port, rpc(id, init_message())).message().at("error").at("code"), errc::invalid_request);
  // Still the one from initialize(): neither the refused cases nor the failed initialize left a
  // session behind.
  EXPECT_EQ(sse->session_count(), 1u);

  Request del;
  del.method = "DELETE";
  del.headers = {{"Mcp-Session-Id", id}};
  EXPECT_EQ(send(port, del).status, 204u);
  EXPECT_EQ(send(port, rpc(id, list)).status, 404u);
  EXPECT_EQ(sse->session_count(), 0u);
}

TEST_F(McpsdkHttp, BodyLimit) {
  const std::string id = initialize();
  const size_t limit = 4u << 20;
  std::string exact = to_text(call("ping", nullptr, 9));
  // JSON allows trailing white space, so padding brings the body to exactly 4194304 bytes while it
  // stays a valid ping.
  exact.append(limit - exact.size(), ' ');
  Request fits_request = rpc(id, Json());
  fits_request.body = exact;
  Reply fits = send(port, fits_request);
  EXPECT_EQ(fits.status, 200u);
  EXPECT_EQ(fits.message().at("id"), 9);

  const char* too_large = "Request Entity Too Large: the body is limited to 4194304 bytes\n";
  Request declared = rpc(id, Json());
  // One byte over the limit, 4194305 in all.
  declared.body = exact + " ";
  declared.head_only = true;  // refused from its Content-Length alone
  Reply r1 = send(port, declared);
  EXPECT_EQ(r1.status, 413u);
  EXPECT_EQ(r1.body, too_large);

  Request chunked = rpc(id, Json());
  chunked.body = exact + " ";
  chunked.chunked = true;  // found out while reading
  Reply r2 = send(port, chunked);
  EXPECT_EQ(r2.status, 413u);
  EXPECT_EQ(r2.body, too_large);

  // The session is unharmed.
  EXPECT_EQ(send(port, rpc(id, call("ping"))).status, 200u);
}

TEST_F(McpsdkHttp, ResourceUpdatesReachSubscribedSessionsOverTheirStreams) {
  const std::string a = initialize(), b = initialize();
  StreamClient stream_a(port, a), stream_b(port, b);
  // The response head shows that the stream is open, so the updates below are sent with both
  // streams in place.
  ASSERT_TRUE(stream_a.wait_for("HTTP/1.1 200 OK\r\n"));
  ASSERT_TRUE(stream_b.wait_for("HTTP/1.1 200 OK\r\n"));
  EXPECT_NE(stream_a.data().find("Content-Type: text/event-stream\r\n"), std::string::npos);
  EXPECT_EQ(send(port, rpc(a, call("resources/subscribe", {{"uri", "mem://one"}}))).message().at("result"), Json::object());
  EXPECT_EQ(send(port, rpc(b, call("resources/subscribe", {{"uri", "mem://two"}}))).message().at("result"), Json::object());
  Json refused = send(port, rpc(b, call("resources/subscribe", {{"uri", "mem://missing"}}))).message();
  EXPECT_EQ(to_text(refused.at("error")), R"({"code":-32602,"message":"no such resource"})");
  EXPECT_EQ(send(port, rpc(a, call("resources/read", {{"uri", "mem://one"}}))).message().at("result").at("contents")[0].at("text"),
            "body");

  server->resource_updated("mem://one");
  server->resource_updated("mem://two");
  EXPECT_TRUE(stream_a.wait_for(
      R"(event: message)" "\n" R"(data: {"jsonrpc":"2.0","method":"notifications/resources/updated","params":{"uri":"mem://one"}})" "\n\n"));
  EXPECT_TRUE(stream_b.wait_for(R"("params":{"uri":"mem://two"}})"));
  // Checked after each stream has received its own update; neither may hold the other session's
  // URI.
  EXPECT_EQ(stream_b.data().find("mem://one"), std::string::npos);
  EXPECT_EQ(stream_a.data().find("mem://two"), std::string::npos);

  // One stream per session.
  Request second;
  second.method = "GET";
  second.headers = {{"Accept", "text/event-stream"}, {"Mcp-Session-Id", a}};
  // The refusal is a complete answer, so send() returns although this is a GET.
  EXPECT_EQ(send(port, second).status, 409u);

  // Ending the session ends its stream (with the last chunk).
  Request del;
  del.method = "DELETE";
  del.headers = {{"Mcp-Session-Id", a}};
  EXPECT_EQ(send(port, del).status, 204u);
  EXPECT_TRUE(stream_a.wait_ended());
  // A dropped connection would end the stream too; the zero-length chunk shows that the server
  // finished the response properly.
  EXPECT_TRUE(stream_a.data().ends_with("0\r\n\r\n"));
}

TEST_F(McpsdkHttp, IdleSessionsExpireByTheClock) {
  const std::string id = initialize();
  // With a limit of 30 minutes, the ping at minute 29 restarts the count. At minute 58 the session
  // has been idle for 29, so the sweep spares it and the next ping restarts the count again. At
  // minute 88 it has been idle for exactly 30, which already expires it.
  clock.minutes += 29;
  EXPECT_EQ(send(port, rpc(id, call("ping"))).status, 200u);  // use restarts the count
  clock.minutes += 29;
  sse->expire_idle_sessions();
  EXPECT_EQ(send(port, rpc(id, call("ping"))).status, 200u);
  clock.minutes += 30;
  EXPECT_EQ(send(port, rpc(id, call("ping"))).status, 404u);  // refused when next used
  EXPECT_EQ(sse->session_count(), 0u);

  // An open stream keeps its session in use; the count starts when the stream ends.
  const std::string held = initialize();
  {
    StreamClient stream(port, held);
    ASSERT_TRUE(stream.wait_for("\r\n\r\n"));
    // Longer than the limit, so the session survives the sweep only because its stream is open.
    clock.minutes += 45;
    sse->expire_idle_sessions();
    EXPECT_EQ(sse->session_count(), 1u);
    stream.close();
  }
  // The server notices the closed stream on its own thread; wait for that, then let time pass.
  EXPECT_TRUE(testsupport::eventually([&] {
    // Advanced on every attempt, because the idle count starts when the server notices the close.
    // Time added before that moment does not count, so a single step could be lost.
    clock.minutes += 31;
    sse->expire_idle_sessions();
    return sse->session_count() == 0;
  }));
}

TEST_F(McpsdkHttp, TheRouterSeesRequestsFirst) {
  // Host is right and Origin absent, so the first request gets as far as the token check.
  Request r = rpc("", init_message(), "/guarded");
  Reply no_token = send(port, r);
  EXPECT_EQ(no_token.status, 401u);
  EXPECT_EQ(no_token.body, "missing or wrong token\n");
  EXPECT_EQ(no_token.header("WWW-Authenticate"), "Bearer realm=\"korvel-local\"");
  EXPECT_EQ(no_token.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(no_token.header("X-Content-Type-Options"), "nosniff");

  // From here the token is right, so the refusals that follow come from the Origin and Host
  // checks.
  r.headers.emplace_back("Authorization", kToken);
  r.headers.emplace_back("Origin", "http://evil.example");
  EXPECT_EQ(send(port, r).status, 403u);
  r.headers.pop_back();
  // Replaces the Host that send() sets, instead of adding a second one.
  r.headers.emplace_back("Host", "localhost:1");
  EXPECT_EQ(send(port, r).body, "unknown host\n");
  r.headers.pop_back();
  Reply ok = send(port, r);
  EXPECT_EQ(ok.status, 200u);
  EXPECT_FALSE(ok.header("Mcp-Session-Id").empty());

  // A refused request's body is never read: an oversized one gets the refusal, not 413.
  Request big = rpc("", Json(), "/guarded");
  // 5 MiB against a limit of 4 MiB, without a token: the router's 401 has to win.
  big.body.assign((5u << 20), ' ');
  big.head_only = true;
  EXPECT_EQ(send(port, big).status, 401u);
  // Of all the requests here, just the accepted initialize opened a session.
  EXPECT_EQ(sse->session_count(), 1u);
}

TEST_F(McpsdkHttp, RepeatedHostOrOriginHeadersAreRefusedBeforeAnyCheckReadsOne) {
  // A filter reading the first of two would pass "127.0.0.1:port" and serve "evil.example", or an
  // empty Origin followed by a real one.
  Request r = rpc("", init_message(), "/guarded");
  r.headers.emplace_back("Authorization", kToken);
  // The correct Host that send() sets goes first and this one second, so a check of the first
  // value alone would pass.
  r.added_headers = {{"Host", "evil.example"}};
  Reply two_hosts = send(port, r);
  EXPECT_EQ(two_hosts.status, 400u);
  EXPECT_EQ(two_hosts.body, "Bad Request: repeated Host header\n");
  // The first value is empty, which the router's Origin check would take for no Origin at all.
  r.added_headers = {{"Origin", ""}, {"Origin", "http://evil.example"}};
  Reply two_origins = send(port, r);
  EXPECT_EQ(two_origins.status, 403u);
  EXPECT_EQ(two_origins.body, "Forbidden: repeated Origin header\n");
  EXPECT_EQ(sse->session_count(), 0u);
  // Each once: served.
  r.added_headers.clear();
  EXPECT_EQ(send(port, r).status, 200u);
}

TEST(McpsdkHttpServer, HeaderTimeoutClosesSlowClients) {
  HttpServerOptions options;
  options.header_timeout = 100ms;
  HttpServer http(options);
  http.set_router([](const RequestHead&) -> Route { return HttpReply::text(200, "ok"); });
  const auto port = http.listen("127.0.0.1", 0).port;
  http.start();
  asio::io_context io;
  tcp::socket s(io);
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  // Complete header lines, but without the empty line that ends a head.
  asio::write(s, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\n")));  // the head never ends
  char c;
  boost::system::error_code ec;
  // Blocks until the server closes the connection, so no sleep is needed. An end of file shows
  // that it closed without sending a byte.
  s.read_some(asio::buffer(&c, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);

  // On a kept-alive connection the clock starts with the next request's first byte.
  tcp::socket k(io);
  k.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  const std::string get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  asio::write(k, asio::buffer(get));
  std::string got;
  char buf[1024];
  // The body is "ok" plus the line feed that HttpReply::text adds, so finding it means the whole
  // answer is in and the connection is ready for the next request.
  while (got.find("ok\n") == std::string::npos) {
    size_t n = k.read_some(asio::buffer(buf), ec);
    if (ec) break;
    got.append(buf, n);
  }
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got;
  // Idle past the head time-out: still open. A stalled head started after the idle began shows
  // when the time-out has passed, by being cut off.
  tcp::socket witness(io);
  witness.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  asio::write(witness, asio::buffer(std::string("GET / HT")));
  // Returns once the witness is cut off, a full time-out after it connected. By then k, which went
  // idle earlier, has waited at least that long.
  witness.read_some(asio::buffer(&c, 1), ec);
  EXPECT_EQ(ec, asio::error::eof);
  asio::write(k, asio::buffer(get), ec);
  EXPECT_FALSE(ec);
  // Emptied so that the first answer cannot satisfy the loop for the second one.
  got.clear();
  while (got.find("ok\n") == std::string::npos) {
    size_t n = k.read_some(asio::buffer(buf), ec);
    if (ec) break;
    got.append(buf, n);
  }
  EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got;
  asio::write(k, asio::buffer(std::string("GET / HT")), ec);  // a head that stalls is cut off
  got.clear();
  // Reads until the connection ends. Nothing may arrive first: a stalled head is dropped without
  // an answer.
  for (;;) {
    size_t n = k.read_some(asio::buffer(buf), ec);
    if (ec) break;
    got.append(buf, n);
  }
  EXPECT_EQ(ec, asio::error::eof);
  EXPECT_EQ(got, "");
  http.shutdown();
  EXPECT_FALSE(http.wait());
}

TEST(McpsdkHttpServer, SeveralListenersAndShutdown) {
  auto server = Server::create({"x", "", "1"});
  HttpServer http;
  auto handler = StreamableHttpHandler::create(server, http);
  // Any path but /mcp gets a null endpoint, which the server itself turns into a 404.
  http.set_router([&](const RequestHead& head) -> Route {
    if (head.path == "/mcp") return handler;
    return std::shared_ptr<StreamableHttpHandler>();  // no endpoint: 404
  });
  const Endpoint first = http.listen("127.0.0.1", 0);
  const Endpoint second = http.listen("127.0.0.1", 0);
  EXPECT_NE(first.port, second.port);
  EXPECT_EQ(first.host_port(), "127.0.0.1:" + std::to_string(first.port));
  EXPECT_EQ((Endpoint{"::1", 7373}).host_port(), "[::1]:7373");
  EXPECT_THROW(http.listen("127.0.0.1", first.port), std::system_error);  // taken
  EXPECT_THROW(http.listen("localhost", 0), std::system_error);           // not an address
  http.start();

  Reply a = send(first.port, rpc("", init_message()));
  Reply b = send(second.port, rpc("", init_message()));
  EXPECT_EQ(a.status, 200u);
  EXPECT_EQ(b.status, 200u);
  // Sessions belong to the endpoint, not to the listener, so the two ports add up.
  EXPECT_EQ(handler->session_count(), 2u);
  EXPECT_EQ(send(first.port, rpc("", init_message(), "/other")).body, "404 page not found\n");

  StreamClient stream(first.port, a.header("Mcp-Session-Id"));
  ASSERT_TRUE(stream.wait_for("\r\n\r\n"));
  // Called from another thread because wait() blocks this one until the shutdown happens.
  std::thread stopper([&] { http.shutdown(); });
  EXPECT_FALSE(http.wait());  // a shutdown is not a failure
  stopper.join();
  // The shutdown cuts the open stream and leaves no session in either the endpoint or the Server
  // behind it.
  EXPECT_TRUE(stream.wait_ended());
  EXPECT_EQ(handler->session_count(), 0u);
  EXPECT_TRUE(server->sessions().empty());
  Reply after = send(first.port, rpc("", init_message()));
  EXPECT_EQ(after.status, 0u);  // nobody listens any more
}

// A call cancelled by the client ends its POST with an event stream that holds no answer (the
// client stopped waiting for one); the session answers what comes next.
TEST_F(McpsdkHttp, ACancelledCallEndsItsPostWithoutAnAnswer) {
  testing::HeldTool held;
  held.add_to(*server);
  // Counts across both passes, since the same held tool serves both endpoints: the wait is for 1
  // in the first pass and 2 in the second.
  int calls = 0;
  for (const std::string target : {"/mcp", "/json"}) {
    SCOPED_TRACE(target);
    const std::string id = initialize(target);
    // send() returns only when the POST has ended, so the call needs a thread of its own while the
    // cancellation goes out on another connection.
    auto pending = std::async(std::launch::async, [&, id, target] {
      return send(port, rpc(id, call("tools/call", {{"name", "held"}}, 9), target));
    });
    ASSERT_TRUE(held.wait_started(++calls));
    // The 9 must match the id of the pending call, which is how the cancellation finds it.
    EXPECT_EQ(send(port, rpc(id, testing::cancel_message(9), target)).status, 202u);
    ASSERT_EQ(pending.wait_for(20s), std::future_status::ready);
    const Reply r = pending.get();
    EXPECT_EQ(r.status, 200u);
    // Holds for /json too: with no message to send there is no JSON body, so that endpoint also
    // falls back to an empty event stream.
    EXPECT_EQ(r.header("Content-Type"), "text/event-stream");
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(send(port, rpc(id, call("ping", nullptr, 10), target)).message().at("id"), 10);
  }
}

TEST_F(McpsdkHttp, ManySessionsAtOnce) {
  std::vector<std::thread> clients;
  std::atomic<int> good{0};
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&, c] {
      Reply init = send(port, rpc("", init_message()));
      const std::string id = init.header("Mcp-Session-Id");
      for (int i = 0; i < 20; ++i) {
        const std::string text = std::to_string(c) + "/" + std::to_string(i);
        // The ids 0 to 19 repeat in each client, but the text does not: client 3's call 17 sends
        // "3/17". An answer delivered to the wrong session would therefore fail the comparison.
        Json m = send(port, rpc(id, call("tools/call", {{"name", "echo"}, {"arguments", {{"text", text}}}}, i))).message();
        if (m.value("id", -1) == i && m.at("result").at("structuredContent").at("text") == text) ++good;
      }
    });
  }
  for (auto& t : clients) t.join();
  // 8 clients with 20 calls each, so 160 matching answers.
  EXPECT_EQ(good.load(), 8 * 20);
  // The clients never send DELETE, so their 8 sessions are still open.
  EXPECT_EQ(sse->session_count(), 8u);
}

}  // namespace
}  // namespace korvel::mcpsdk
