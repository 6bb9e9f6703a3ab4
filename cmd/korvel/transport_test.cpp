// The API client's HTTP layer against the test server: status lines, the stall limit, the
// connect failure and cancellation.
#include <gtest/gtest.h>

#include <thread>

#include "internal/apiclient/client.hpp"
#include "internal/errors/errors.hpp"
#include "testsupport/eventually.hpp"
#include "testsupport/testserver_process.hpp"

namespace korvel {
namespace {

// gtest builds a new fixture for each test, so every test talks to its own server process. Faults
// added and requests logged in one test can't reach another, which is why log.back() can be read
// as the latest call.
class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so no test gets to use
    // server_ while it is still null.
    if (!testsupport::TestServerProcess::available()) GTEST_SKIP() << "node or the test server is missing";
    server_ = std::make_unique<testsupport::TestServerProcess>(nlohmann::json{{"pats", {{{"token", "kv_pat_t"}}}}});
  }
  std::unique_ptr<testsupport::TestServerProcess> server_;
};

TEST_F(Transport, RepliesCarryStatusHeadersAndBody) {
  // The base URL ends in a slash here and has none in the other tests, so both spellings are
  // exercised.
  auto api = apiclient::new_client_with_responses(server_->url() + "/");
  auto r = api->list_vaults_with_response(cancel::Context::background(), std::nullopt);
  EXPECT_EQ(r.http_response.status_line(), "401 Unauthorized");
  ASSERT_TRUE(r.application_problem_json_default.has_value());
  EXPECT_EQ(r.application_problem_json_default->code, "unauthorized");
  // rfind with position 0 tests for a prefix: it gives 0 on a match and npos otherwise. A missing
  // header turns into "" and fails as well.
  EXPECT_EQ(r.headers_default.x_request_id.value_or("").rfind("req-", 0), 0u);

  // A raw body goes out with the caller's content type and nothing added.
  api->client().upload_blob_with_body(cancel::Context::background(), apiclient::Uuid(), "h", "application/octet-stream",
                                   std::string("\0\1\2", 3));
  auto log = server_->requests();
  EXPECT_EQ(log.back()["method"], "PUT");
  EXPECT_EQ(log.back()["headers"]["content-type"], "application/octet-stream");
  // The body begins with a zero byte, so a length of 3 shows that it went out by its size and
  // wasn't ended at the first zero.
  EXPECT_EQ(log.back()["headers"]["content-length"], "3");
  // A bodiless POST sends no content type.
  api->client().finish_upload(cancel::Context::background(), apiclient::Uuid(), "u1");
  log = server_->requests();
  EXPECT_FALSE(log.back()["headers"].contains("content-type"));
}

TEST_F(Transport, StallLimitEndsAHangingRequest) {
  server_->add_fault({{"path", "/v1/vaults"}, {"action", "hang"}});
  apiclient::CurlOptions o;
  // Short enough to keep the test quick, and the same figure has to come back in the message as
  // "300ms".
  o.stall_limit = std::chrono::milliseconds(300);
  auto api = apiclient::new_client(server_->url(), {apiclient::with_http_client(apiclient::new_curl_doer(o))});
  try {
    api->list_vaults(cancel::Context::background(), std::nullopt);
    FAIL();
  } catch (const errors::Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Get \"" + server_->url() + "/v1/vaults\": the server sent nothing for 300ms; giving up");
  }
}

TEST_F(Transport, CancellationAndRefusedConnections) {
  server_->add_fault({{"path", "/v1/vaults"}, {"action", "hang"}});
  auto api = apiclient::new_client(server_->url());
  auto ctx = cancel::Context::background().with_cancel();
  std::thread stopper([&] {
    // Waiting until the server has logged the request makes the cancellation hit a call in flight,
    // not one that hasn't been sent.
    testsupport::eventually([&] { return !server_->requests().empty(); });
    ctx.cancel();
  });
  try {
    api->list_vaults(ctx, std::nullopt);
    FAIL();
  } catch (const errors::Error& e) {
    // Checked in two ways: as a cause that code can look up in the error, and as the ending of the
    // text a person reads.
    EXPECT_NE(errors::find_cause<cancel::Canceled>(e), nullptr);
    EXPECT_TRUE(std::string(e.what()).ends_with(": context canceled"));
  }
  stopper.join();

  // A dropped connection and a closed port are transport errors naming the request.
  server_->add_fault({{"path", "/v1/vaults"}, {"action", "drop"}});
  // This takes a new context because ctx is already cancelled and could end the call for that
  // reason instead of the dropped connection.
  EXPECT_THROW(api->list_vaults(cancel::Context::background(), std::nullopt), errors::Error);
  auto closed = apiclient::new_client("http://127.0.0.1:1");
  try {
    closed->list_vaults(cancel::Context::background(), std::nullopt);
    FAIL();
  } catch (const errors::Error& e) {
    // Only the start is compared; the reason that follows is left open and printed if the check
    // fails.
    EXPECT_EQ(std::string(e.what()).rfind("Get \"http://127.0.0.1:1/v1/vaults\": ", 0), 0u) << e.what();
  }
}

}  // namespace
}  // namespace korvel
