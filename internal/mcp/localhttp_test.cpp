/*
 * Checks the loopback HTTP front of the vault server: which addresses it may listen on, which
 * requests get through its filter, and which configurations it refuses at start. The fixture
 * builds a real handler over two temporary folders and sends it hand-made request heads, so no
 * socket is opened by these tests themselves. An accepted request is identified by asking the
 * chosen endpoint's server for its vault list, which shows both that routing worked and that no
 * other vault is visible there. Refused requests are compared by status and exact body.
 */
#include "internal/mcp/localhttp.hpp"

#include <gtest/gtest.h>

#include "internal/mcp/testing/server.hpp"

namespace korvel::mcp {
namespace {

using namespace korvel::mcp::testing;

// Forty characters, comfortably over the minimum of 32 that the start-up check below enforces.
const std::string kToken(40, 't');

// Turns a thrown message into a value that can be compared. The fixed text for a normal return
// makes a missing exception show up as a readable mismatch.
std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(LoopbackHosts, AllowedHostValues) {
  EXPECT_EQ(loopback_hosts("127.0.0.1:7373"), (std::vector<std::string>{"127.0.0.1:7373", "localhost:7373"}));
  EXPECT_EQ(loopback_hosts("127.0.0.2:80"), (std::vector<std::string>{"127.0.0.2:80", "localhost:80"}));
  EXPECT_EQ(loopback_hosts("[::1]:7373"), (std::vector<std::string>{"[::1]:7373", "localhost:7373"}));
  EXPECT_EQ(loopback_hosts("127.0.0.1:0"), (std::vector<std::string>{"127.0.0.1:0", "localhost:0"}));
  const std::string refused = "must be a loopback address, such as 127.0.0.1:7373";
  // A host name is refused even when it is localhost, and so are the wildcard addresses and an
  // empty host, which would listen on more than loopback.
  for (const char* addr : {"localhost:7373", "0.0.0.0:7373", "192.168.1.2:7373", "[::]:7373", ":7373"}) {
    EXPECT_EQ(error_of([&] { loopback_hosts(addr); }), refused) << addr;
  }
  // These three fail while host and port are being split, so they carry the splitter's message
  // with the address in it instead of the loopback message above. An IPv6 address needs brackets,
  // since its own colons can't be told from the one before the port.
  EXPECT_EQ(error_of([] { loopback_hosts("127.0.0.1"); }), "address 127.0.0.1: missing port in address");
  EXPECT_EQ(error_of([] { loopback_hosts("::1:80"); }), "address ::1:80: too many colons in address");
  EXPECT_EQ(error_of([] { loopback_hosts("[::1:80"); }), "address [::1:80: missing ']' in address");
}

// Serves vaults "work" and "home" together under port 7373, and gives "home" an address of its own
// on port 7374. The members are destroyed in reverse order, so the handler goes before the server
// and the folders it was built on.
struct Filter : ::testing::Test {
  TempDir a, b;
  mcpsdk::HttpServer host;
  std::unique_ptr<LocalHTTPHandler> h;
  void SetUp() override {
    h = LocalHTTPHandler::create(host, cancel::Context::background(),
                                 {{"work", a.path().string(), ""}, {"home", b.path().string(), ""}}, kToken,
                                 loopback_hosts("127.0.0.1:7373"), {{"home", loopback_hosts("127.0.0.1:7374")}},
                                 false, "v");
  }
  void TearDown() override { h->stop(); }

  // The status of a routed request (200 for an MCP endpoint), and which endpoint.
  std::pair<unsigned, std::string> route(const std::string& hostname, const std::string& path,
                                         const std::string& auth, const std::string& origin = "") {
    // An empty argument leaves its header out entirely, which is how the cases below express a
    // missing Host, token or Origin.
    mcpsdk::RequestHead head;
    head.method = "POST";
    head.path = path;
    head.target = path;
    if (!hostname.empty()) head.headers.emplace_back("Host", hostname);
    if (!auth.empty()) head.headers.emplace_back("Authorization", auth);
    if (!origin.empty()) head.headers.emplace_back("Origin", origin);
    auto r = h->route(head);
    // The route is either a finished reply or an endpoint to hand the request to; only the second
    // kind reaches the vault listing.
    if (auto* reply = std::get_if<mcpsdk::HttpReply>(&r)) return {reply->status, reply->body};
    auto& endpoint = std::get<std::shared_ptr<mcpsdk::StreamableHttpHandler>>(r);
    if (!endpoint) return {404, "null endpoint"};
    // The ids are joined in listing order, so "work;home;" means the all-vault endpoint and
    // "home;" an endpoint limited to that vault.
    std::string vaults;
    Json list = MemoryClient(endpoint->server()).ok("list_vaults")["vaults"];
    for (const auto& v : list) vaults += v["id"].get<std::string>() + ";";
    return {200, vaults};
  }
};

TEST_F(Filter, RequestMatrix) {
  const std::string bearer = "Bearer " + kToken;
  using R = std::pair<unsigned, std::string>;
  EXPECT_EQ(route("127.0.0.1:7373", "/mcp", bearer), (R{200, "work;home;"}));
  // Host names are compared without regard to case.
  EXPECT_EQ(route("LOCALHOST:7373", "/mcp", bearer), (R{200, "work;home;"}));
  EXPECT_EQ(route("127.0.0.1:7373", "/v/work/mcp", bearer), (R{200, "work;"}));
  EXPECT_EQ(route("127.0.0.1:7373", "/v/home/mcp", bearer), (R{200, "home;"}));
  EXPECT_EQ(route("127.0.0.1:7373", "/v/nope/mcp", bearer), (R{404, "404 page not found\n"}));
  // Paths must match exactly: a trailing slash is enough to miss the endpoint.
  EXPECT_EQ(route("127.0.0.1:7373", "/mcp/", bearer), (R{404, "404 page not found\n"}));
  EXPECT_EQ(route("127.0.0.1:7373", "/", bearer), (R{404, "404 page not found\n"}));
  // A vault's own address serves only /mcp, and only that vault.
  EXPECT_EQ(route("127.0.0.1:7374", "/mcp", bearer), (R{200, "home;"}));
  EXPECT_EQ(route("localhost:7374", "/v/home/mcp", bearer), (R{404, "404 page not found\n"}));

  // The port is part of the allowed value, so the right address without it is still unknown.
  EXPECT_EQ(route("127.0.0.1", "/mcp", bearer), (R{421, "unknown host\n"}));
  EXPECT_EQ(route("", "/mcp", bearer), (R{421, "unknown host\n"}));
  // There is no token here either, yet the answer is 421 and not 401: the host is checked before
  // the token.
  EXPECT_EQ(route("evil.example:7373", "/mcp", ""), (R{421, "unknown host\n"}));
  // Having an Origin is enough for refusal, even with a valid token and an origin that equals the
  // served address.
  EXPECT_EQ(route("127.0.0.1:7373", "/mcp", bearer, "http://127.0.0.1:7373"),
            (R{403, "browser requests are not accepted\n"}));
  // Near misses of the right header: none at all, a doubled space, a lower-case scheme, one
  // character too many, a token of the right length that differs only in its last character, and
  // the token without its scheme.
  for (const std::string& auth : {std::string(), "Bearer  " + kToken, "bearer " + kToken, "Bearer " + kToken + "x",
                                  "Bearer " + kToken.substr(1) + "u", kToken}) {
    EXPECT_EQ(route("127.0.0.1:7373", "/mcp", auth), (R{401, "missing or wrong token\n"})) << auth;
  }
  // Built by hand because the helper returns only status and body, while this case is about the
  // headers of the 401 reply.
  mcpsdk::RequestHead head;
  head.path = "/mcp";
  head.headers = {{"Host", "127.0.0.1:7373"}};
  auto r = h->route(head);
  auto& reply = std::get<mcpsdk::HttpReply>(r);
  EXPECT_EQ(reply.headers, (std::vector<std::pair<std::string, std::string>>{
                               {"X-Content-Type-Options", "nosniff"},
                               {"WWW-Authenticate", "Bearer realm=\"korvel-local\""}}));
}

TEST(LocalHTTPHandlerStart, Refusals) {
  TempDir a;
  mcpsdk::HttpServer host;
  auto ctx = cancel::Context::background();
  auto hosts = loopback_hosts("127.0.0.1:7373");
  // Returns the start-up error for a set of vaults. Everything but the vaults, the token and the
  // per-vault hosts stays fixed, so each case varies just what it is about.
  auto make = [&](std::vector<LocalVault> vaults, const std::string& token,
                  std::vector<std::pair<std::string, std::vector<std::string>>> per = {}) {
    return error_of([&] { LocalHTTPHandler::create(host, ctx, vaults, token, hosts, per, false, "v"); });
  };
  // One character below the minimum length.
  EXPECT_EQ(make({{"a", a.path().string(), ""}}, std::string(31, 'x')), "mcp: the token must be at least 32 characters");
  // The first vault is fine, so this shows that the ids after it are checked too.
  EXPECT_EQ(make({{"ok", a.path().string(), ""}, {"bad id", a.path().string(), ""}}, kToken),
            "mcp: vault ID \"bad id\" must be letters, digits, - and _");
  EXPECT_EQ(make({{"", a.path().string(), ""}}, kToken), "mcp: vault ID \"\" must be letters, digits, - and _");
  // Each character is allowed here; it is the length of 65 that is refused, with the same message.
  EXPECT_EQ(make({{std::string(65, 'a'), a.path().string(), ""}}, kToken),
            "mcp: vault ID \"" + std::string(65, 'a') + "\" must be letters, digits, - and _");
  EXPECT_EQ(make({{"a", a.path().string(), ""}, {"a", a.path().string(), ""}}, kToken),
            "mcp: vault ID \"a\" is given twice");
  // Only the first 16 characters, the part up to the colon after the id, are compared, because the
  // rest is the reason for the failed open.
  EXPECT_EQ(make({{"gone", "/nonexistent/kv", ""}}, kToken).substr(0, 16), "mcp: vault gone:");
  EXPECT_EQ(make({{"a", a.path().string(), ""}}, kToken, {{"b", loopback_hosts("127.0.0.1:7374")}}),
            "mcp: a port is given for vault \"b\", which is not served");
}

}  // namespace
}  // namespace korvel::mcp
