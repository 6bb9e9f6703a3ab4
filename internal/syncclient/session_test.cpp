/*
 * Exercises credentials on disk, token refresh and login against a scripted transport instead of a
 * network. Each test sets a handler on a ScriptDoer, passes it to a session or to login(), and
 * then checks three things: what was returned or thrown, which requests were recorded, and what
 * the credentials file holds. The session tests run on a fixture that gives them a private folder;
 * the login test needs no file. Handlers capture test locals by reference, so they must not be
 * called after the test body ends.
 */
#include "internal/syncclient/session.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/fs.hpp"
#include "internal/syncclient/apierror.hpp"
#include "internal/syncclient/credentials.hpp"
#include "testsupport/temp_dir.hpp"

namespace korvel::syncclient {
namespace {

namespace stdfs = std::filesystem;

// Records each request before answering it, so sent.back() is the latest request even when the
// handler's reply leads to an error. The mutex covers only the recording: handlers run outside it
// and may overlap when two threads send. Tests read sent without the lock, once the calls they
// made have returned.
class ScriptDoer : public apiclient::Doer {
 public:
  std::function<apiclient::Response(const apiclient::Request&)> handler;
  std::vector<apiclient::Request> sent;
  std::mutex mu;
  apiclient::Response send(const apiclient::Request& req) override {
    {
      std::lock_guard lock(mu);
      sent.push_back(req);
    }
    return handler(req);
  }
};

apiclient::Response reply(int status, std::string body, std::string ct = "application/json") {
  apiclient::Response r;
  r.status = status;
  r.headers = {{"Content-Type", ct}};
  r.body = std::move(body);
  return r;
}

// The tokens are spliced in without JSON escaping, so pass only text that needs none. The default
// lifetime of 900 s is far above the 60 s margin, so a token made with it stays cached for the
// length of a test.
std::string token_json(const std::string& access, const std::string& refresh, int expires_in = 900) {
  return R"({"access_token":")" + access + R"(","device_id":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee","expires_in":)" +
         std::to_string(expires_in) + R"(,"refresh_token":")" + refresh +
         R"(","token_type":"Bearer","user":{"email":"ada@example.com","id":"aaaaaaaa-bbbb-cccc-dddd-000000000001"}})";
}

class TempDir : public ::testing::Test {
 protected:
  // Credentials live in a folder only its owner may enter.
  void SetUp() override { ::chmod(dir_.c_str(), 0700); }
  std::string path(const char* name = "credentials.json") { return (dir_ / name).string(); }
  korvel::testsupport::TempDir tmp_;
  // Must stay declared after tmp_: members are initialised in declaration order, and this one is
  // read from tmp_.
  const stdfs::path dir_ = tmp_.path();
};

// The server address is never dialled, because the tests that open a session with these
// credentials also give it a ScriptDoer. The device id matches the one in token_json.
Credentials sample() {
  Credentials c;
  c.server = "http://127.0.0.1:1";
  c.email = "ada@example.com";
  c.device_id = apiclient::Uuid::parse("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
  c.refresh_token = "rt_1";
  return c;
}

using SessionTest = TempDir;

TEST_F(SessionTest, SaveWritesCompactBytesWithMode0600AndLoadsBack) {
  sample().save(path());
  // Compares the whole text, so key order and the absence of spaces are part of what is checked.
  EXPECT_EQ(korvel::fs::read_file(path()),
            R"({"server":"http://127.0.0.1:1","email":"ada@example.com","device_id":"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee","refresh_token":"rt_1"})");
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto back = load_credentials(path());
  EXPECT_EQ(back.server, "http://127.0.0.1:1");
  EXPECT_EQ(back.refresh_token, "rt_1");
  EXPECT_EQ(back.device_id.str(), "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
  // A temporary file left behind by the save would show up here as a second name.
  for (const auto& e : stdfs::directory_iterator(dir_)) EXPECT_EQ(e.path().filename(), "credentials.json");
}

// Goes through a missing file, modes that are too wide, a read-only file, loosely written JSON and
// text that is not JSON.
TEST_F(SessionTest, LoadCredentialsRefusals) {
  try {
    load_credentials(path());
    FAIL();
  } catch (const errors::Error& e) {
    EXPECT_STREQ(e.what(), "not signed in; run: korvel login");
  }
  sample().save(path());
  // One extra bit is enough for a refusal: 0640 adds group read, 0604 read for others, and 0601
  // merely execute for others, although the message speaks of reading.
  for (mode_t mode : {0640, 0604, 0660, 0601}) {
    ::chmod(path().c_str(), mode);
    try {
      load_credentials(path());
      FAIL() << std::oct << mode;
    } catch (const errors::Error& e) {
      EXPECT_EQ(std::string(e.what()), path() + " is readable by others; run chmod 600 " + path());
    }
  }
  ::chmod(path().c_str(), 0400);
  // Owner read alone is enough; the check does not insist on exactly 0600.
  EXPECT_NO_THROW(load_credentials(path()));

  // Keys match without regard to letter case, an unknown key is ignored, and the missing device_id
  // is left zero instead of being refused.
  korvel::fs::write_in_place(path(), R"({"SERVER":"s","Email":"e","extra":[1],"refresh_token":"r"})", 0600);
  auto c = load_credentials(path());
  EXPECT_EQ(c.server, "s");
  EXPECT_EQ(c.email, "e");
  EXPECT_TRUE(c.device_id.is_zero());
  korvel::fs::write_in_place(path(), "not json", 0600);
  EXPECT_THROW(load_credentials(path()), errors::Error);
}

TEST_F(SessionTest, TokenIsCachedUntilSixtySecondsRemain) {
  sample().save(path());
  auto doer = std::make_shared<ScriptDoer>();
  int n = 0;
  doer->handler = [&](const apiclient::Request& req) {
    EXPECT_EQ(req.url, "http://127.0.0.1:1/v1/auth/refresh");
    ++n;
    // Reply n carries at_n and rt_(n+1): the first refresh sends rt_1 and gets at_1 with rt_2, so
    // each token shows which refresh it came from. The 120 s lifetime puts the refresh point 60 s
    // after issue.
    return reply(200, token_json("at_" + std::to_string(n), "rt_" + std::to_string(n + 1), 120));
  };
  auto s = Session::new_session(path(), sample(), doer);
  auto now = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
  // Captures now by reference, so adding to now below moves the session's time without waiting.
  s->set_clock([&] { return now; });
  auto ctx = cancel::Context::background();
  EXPECT_EQ(s->token(ctx), "at_1");
  EXPECT_EQ(doer->sent.back().body, R"({"refresh_token":"rt_1"})");
  EXPECT_EQ(load_credentials(path()).refresh_token, "rt_2");  // saved at once

  now += std::chrono::seconds(59);  // 61 s left
  EXPECT_EQ(s->token(ctx), "at_1");
  EXPECT_EQ(n, 1);
  now += std::chrono::seconds(1);  // 60 s left: refresh
  EXPECT_EQ(s->token(ctx), "at_2");
  EXPECT_EQ(doer->sent.back().body, R"({"refresh_token":"rt_2"})");
  EXPECT_EQ(load_credentials(path()).refresh_token, "rt_3");
}

TEST_F(SessionTest, ConcurrentCallersShareOneRefresh) {
  sample().save(path());
  auto doer = std::make_shared<ScriptDoer>();
  // Atomic because the handler would run on both threads at once if the session stopped
  // serialising its callers.
  std::atomic<int> n{0};
  doer->handler = [&](const apiclient::Request&) {
    ++n;
    // Keeps the first refresh open long enough for the other thread to reach token() meanwhile.
    // Whichever thread comes second waits on the session's mutex, then finds at_x cached and sends
    // nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return reply(200, token_json("at_x", "rt_2"));
  };
  auto s = Session::new_session(path(), sample(), doer);
  std::string a, b;
  std::thread t1([&] { a = s->token(cancel::Context::background()); });
  std::thread t2([&] { b = s->token(cancel::Context::background()); });
  t1.join();
  t2.join();
  EXPECT_EQ(n.load(), 1);
  EXPECT_EQ(a, "at_x");
  EXPECT_EQ(b, "at_x");
}

TEST_F(SessionTest, RefreshFailures) {
  sample().save(path());
  auto doer = std::make_shared<ScriptDoer>();
  struct Case {
    apiclient::Response r;
    std::string err;
  };
  // A 401 is reworded as signed out, with empty parentheses when the body has no code. Other
  // statuses keep the APIError text: the 503 shows its code and title, while the HTML 502 has
  // neither, which leaves "502 : " with nothing after it.
  const Case cases[] = {
      {reply(401, R"({"title":"Unauthorized","status":401})", "application/problem+json"),
       "signed out (); run: korvel login"},
      {reply(401, R"({"code":"refresh_token_reused","detail":"ended"})", "application/problem+json"),
       "signed out (refresh_token_reused); run: korvel login"},
      {reply(503, R"({"code":"maintenance","title":"Service Unavailable"})", "application/problem+json"),
       "korvel API: 503 maintenance: Service Unavailable"},
      {reply(502, "<html>bad gateway</html>", "text/html"), "korvel API: 502 : "},
  };
  for (const auto& c : cases) {
    doer->handler = [&](const apiclient::Request&) { return c.r; };
    // A new session for each case, so no cached token or changed refresh token carries over.
    auto s = Session::new_session(path(), sample(), doer);
    try {
      s->token(cancel::Context::background());
      // Unlike FAIL(), this does not return from the test, so the remaining cases still run.
      ADD_FAILURE() << c.err;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.err);
    }
  }
}

TEST_F(SessionTest, AFailedSaveIsReportedAndTheNewTokenKeptInMemory) {
  sample().save(path());
  auto doer = std::make_shared<ScriptDoer>();
  int n = 0;
  doer->handler = [&](const apiclient::Request&) {
    ++n;
    return reply(200, token_json("at_" + std::to_string(n), "rt_" + std::to_string(n + 1)));
  };
  auto s = Session::new_session(path(), sample(), doer);
  // A folder where the file should be makes the final rename fail (also for a privileged user).
  stdfs::remove(path());
  stdfs::create_directory(path());
  stdfs::create_directory(path() + "/keep");
  try {
    s->token(cancel::Context::background());
    FAIL();
  } catch (const errors::Error& e) {
    // rfind with position 0 tests for a prefix; what follows it is the system's own wording, which
    // varies.
    EXPECT_EQ(std::string(e.what()).rfind("saving the new refresh token: write " + path() + ": ", 0), 0u) << e.what();
  }
  // The server has already replaced rt_1, so memory must hold rt_2 even though the disk never got
  // it.
  EXPECT_EQ(s->credentials().refresh_token, "rt_2");
  // Clears the obstacle so that the second refresh can save.
  stdfs::remove_all(path());
  EXPECT_EQ(s->token(cancel::Context::background()), "at_2");  // not cached: refreshed with rt_2
  EXPECT_EQ(doer->sent.back().body, R"({"refresh_token":"rt_2"})");
}

TEST_F(SessionTest, ClientSendsTheBearerTokenAndStopsWhenNoTokenComes) {
  sample().save(path());
  auto doer = std::make_shared<ScriptDoer>();
  doer->handler = [&](const apiclient::Request& req) {
    if (req.url.find("/auth/refresh") != std::string::npos) return reply(200, token_json("at_9", "rt_2"));
    return reply(200, R"({"items":[]})");
  };
  auto s = Session::new_session(path(), sample(), doer);
  // Sends two requests: the bearer editor first triggers a refresh, then the list goes out with
  // the new token. That is why sent.back() below is the list request.
  auto list = s->Client()->list_vaults_with_response(cancel::Context::background(), std::nullopt);
  EXPECT_TRUE(list.json200.has_value());
  EXPECT_EQ(doer->sent.back().header("Authorization"), "Bearer at_9");

  doer->handler = [&](const apiclient::Request&) { return reply(401, "{}"); };
  // The first session still holds at_9 in its cache and would not refresh; a new one has to, and
  // meets the 401.
  auto s2 = Session::new_session(path(), sample(), doer);
  size_t before = doer->sent.size();
  EXPECT_THROW(s2->Client()->list_vaults_with_response(cancel::Context::background(), std::nullopt), errors::Error);
  EXPECT_EQ(doer->sent.size(), before + 1);  // the refresh only; the list request was never sent
}

// The steps share one doer and one asked counter, so the counts below are running totals.
TEST(Login, WithAndWithoutSecondFactor) {
  auto doer = std::make_shared<ScriptDoer>();
  int asked = 0;
  auto code = [&] {
    ++asked;
    return std::string("123456");
  };
  doer->handler = [&](const apiclient::Request&) { return reply(200, token_json("at", "rt_a")); };
  auto c = login(cancel::Context::background(), "http://h", "Ada <ada@example.com>", " pw ", code, "korvel CLI on box", doer);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(c.email, "Ada <ada@example.com>");
  EXPECT_EQ(c.refresh_token, "rt_a");
  EXPECT_EQ(c.device_id.str(), "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
  EXPECT_EQ(doer->sent.back().body,
            R"({"device":{"name":"korvel CLI on box","platform":"cli"},"email":"ada@example.com","password":" pw "})");

  doer->handler = [&](const apiclient::Request& req) {
    // A 202 means a second factor is wanted: login() asks for the code and sends it with the
    // mfa_token in a second request.
    if (req.url.ends_with("/v1/auth/login")) return reply(202, R"({"mfa_token":"m1","methods":["sms"],"expires_in":5})");
    EXPECT_EQ(req.body, R"({"code":"123456","mfa_token":"m1"})");
    return reply(200, token_json("at", "rt_b"));
  };
  c = login(cancel::Context::background(), "http://h", "ada@example.com", "pw", code, "d", doer);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(c.refresh_token, "rt_b");

  doer->handler = [&](const apiclient::Request& req) {
    if (req.url.ends_with("/v1/auth/login")) return reply(202, R"({"mfa_token":"m1"})");
    return reply(401, R"({"code":"invalid_code","detail":"That code is not right."})", "application/problem+json");
  };
  try {
    login(cancel::Context::background(), "http://h", "ada@example.com", "pw", code, "d", doer);
    FAIL();
  } catch (const APIError& e) {
    EXPECT_STREQ(e.what(), "korvel API: 401 invalid_code: That code is not right.");
  }
  EXPECT_EQ(asked, 2);  // no second try

  size_t before = doer->sent.size();
  // The code prompt itself throws, so only the login request is added to sent.
  EXPECT_THROW(login(cancel::Context::background(), "http://h", "ada@example.com", "pw",
                     [] () -> std::string { throw errors::Error("EOF"); }, "d", doer),
               errors::Error);
  EXPECT_EQ(doer->sent.size(), before + 1);
  EXPECT_THROW(login(cancel::Context::background(), "http://h", "not-an-email", "pw", code, "d", doer), errors::Error);
  // Still before + 1: the malformed address is refused before anything is sent.
  EXPECT_EQ(doer->sent.size(), before + 1);
}

}  // namespace
}  // namespace korvel::syncclient
