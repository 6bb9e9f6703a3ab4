/*
 * Runs a StdioTransport on two pipes in place of standard input and output, with run() on a thread
 * of its own. The tests write JSON lines into one pipe, read answers from the other, and end run()
 * in three ways: end of input, stop() and a failed write. The future carries the outcome, so
 * done.get() rethrows whatever run() threw.
 */
#include "internal/mcpsdk/stdio.hpp"

#include "internal/mcpsdk/schema.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace korvel::mcpsdk {
namespace {

using namespace std::chrono_literals;

// Owns both ends, since the transport never closes its descriptors. Closing one end early is how a
// test signals end of input or a reader that went away.
struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    r = fds[0];
    w = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (r >= 0) ::close(r);
    // The value -1 marks the end as closed, so the destructor does not close the same number
    // twice.
    r = -1;
  }
  void close_write() {
    if (w >= 0) ::close(w);
    w = -1;
  }
  void write(std::string_view s) const { ASSERT_EQ(::write(w, s.data(), s.size()), ssize_t(s.size())); }
};

// Reads one line from fd, waiting at most a few seconds (a safety net, not a measured time).
std::string read_line(int fd, std::string& buffer) {
  for (;;) {
    // The buffer is searched before reading because one read may bring several lines. What follows
    // the line feed stays for the next call, so a test must pass the same buffer each time.
    if (auto nl = buffer.find('\n'); nl != std::string::npos) {
      std::string line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      return line;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return "<timeout>";
    char chunk[4096];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return "<eof>";
    buffer.append(chunk, size_t(n));
  }
}

std::shared_ptr<Server> make_server() {
  ServerOptions options;
  // Accepts every uri; the notification test needs subscribing to work.
  options.on_subscribe = [](const RequestContext&, const std::string&) {};
  auto server = Server::create({"korvel", "Korvel", "v1"}, options);
  server->add_tool({"echo", "", "Echo.", schema::Object().required("text", schema::string()).build(), nullptr,
                    std::nullopt},
                   [](const RequestContext&, const Json& args) { return ToolResult::text(args.at("text")); });
  server->add_resource({"mem://a", "a", "", "", "text/plain"},
                       [](const RequestContext&, const std::string& uri) -> std::vector<ResourceContents> {
                         return {{uri, "text/plain", std::string("A"), std::nullopt}};
                       });
  return server;
}

// Has no line feed of its own; each test adds one when writing it.
const char* kInit =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";

TEST(McpsdkStdio, ServesUntilEndOfInputAndAnswersEverything) {
  Pipe in, out;
  StdioTransport transport(make_server(), {in.r, out.w, 4});
  auto done = std::async(std::launch::async, [&] { transport.run(); });

  // Messages split across writes, two in one write, a blank line, CRLF, a parse error, and a last
  // line without its line feed.
  in.write(std::string(kInit) + "\n{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n\n{\"jsonrpc\":\"2.0\",\"id\":2,");
  in.write("\"method\":\"tools/call\",\"params\":{\"name\":\"echo\",\"arguments\":{\"text\":\"hi\"}}}\r\n");
  in.write("{not json\n{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"ping\"}");
  // With the writing end closed, the transport reads end of input and must still handle the
  // unfinished ping line.
  in.close_write();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  done.get();  // no error: end of input is a normal end

  std::string buffer;
  std::map<std::string, Json> by_id;
  // Five messages give four answers, as the notification gets none. With four handler threads
  // their order is open, so they are keyed by id; the parse error is found under "null".
  for (int i = 0; i < 4; ++i) {
    Json m = Json::parse(read_line(out.r, buffer));
    by_id[to_text(m.at("id"))] = m;
  }
  EXPECT_EQ(by_id["1"].at("result").at("protocolVersion"), "2025-11-25");
  EXPECT_EQ(by_id["2"].at("result").at("content")[0].at("text"), "hi");
  EXPECT_EQ(by_id["3"].at("result"), Json::object());
  EXPECT_EQ(by_id["null"].at("error").at("code"), errc::parse_error);
  // The test has to close this end itself before it can see end of file, which shows that no fifth
  // answer was written.
  out.close_write();
  EXPECT_EQ(read_line(out.r, buffer), "<eof>");
  EXPECT_TRUE(transport.session()->closed());
}

TEST(McpsdkStdio, NotificationsReachTheClientAndStopEndsRun) {
  Pipe in, out;
  auto server = make_server();
  StdioTransport transport(server, {in.r, out.w, 2});
  auto done = std::async(std::launch::async, [&] { transport.run(); });
  std::string buffer;
  in.write(std::string(kInit) + "\n");
  EXPECT_NE(read_line(out.r, buffer).find("\"id\":1"), std::string::npos);
  in.write(R"({"jsonrpc":"2.0","id":2,"method":"resources/subscribe","params":{"uri":"mem://a"}})" "\n");
  // Reading this answer first makes sure the subscription exists before the update is sent out.
  EXPECT_EQ(read_line(out.r, buffer), R"({"jsonrpc":"2.0","id":2,"result":{}})");
  server->resource_updated("mem://a");
  EXPECT_EQ(read_line(out.r, buffer),
            R"({"jsonrpc":"2.0","method":"notifications/resources/updated","params":{"uri":"mem://a"}})");

  // The input is still open: stop() alone ends run().
  transport.stop();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  done.get();
}

TEST(McpsdkStdio, AClosedOutputIsAnErrorNotASignal) {
  Pipe in, out;
  // With no reader left, the first answer written fails with EPIPE.
  out.close_read();
  StdioTransport transport(make_server(), {in.r, out.w, 1});
  auto done = std::async(std::launch::async, [&] { transport.run(); });
  in.write(std::string(kInit) + "\n");
  // The input is still open, so it is the failed write alone that ends run().
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  try {
    done.get();
    FAIL() << "expected a write error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EPIPE);
  }
}

}  // namespace
}  // namespace korvel::mcpsdk
