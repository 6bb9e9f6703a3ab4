// The companion against the test server: sign-in, vault list, sign-out and their failures, each
// run as the real program.
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "testsupport/eventually.hpp"
#include "testsupport/run_program.hpp"
#include "testsupport/temp_dir.hpp"
#include "testsupport/testserver_process.hpp"
#include "common/fs.hpp"

namespace korvel {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

// Fixed ids let the tests spell out the expected listing in full.
const char* kVaultA = "0190a6f4-0000-7000-8000-00000000000a";
const char* kVaultB = "0190a6f4-0000-7000-8000-00000000000b";

// Ada signs in with a password alone, Bob also needs a code, and the personal token belongs to
// Ada. The third vault carries deleted_at, and the listings below expect just the first two.
json base_state() {
  return {
      {"users",
       {{{"id", "0190a6f4-0000-7000-8000-000000000001"}, {"email", "ada@example.com"}, {"password", "correct horse"}},
        {{"id", "0190a6f4-0000-7000-8000-000000000002"},
         {"email", "bob@example.com"},
         {"password", "pw2"},
         {"mfa_code", "123456"}}}},
      {"pats", {{{"token", "kv_pat_robot"}, {"user_id", "0190a6f4-0000-7000-8000-000000000001"}}}},
      {"vaults",
       {{{"id", kVaultA}, {"name", "Work"}, {"created_at", "2026-01-01T00:00:00Z"}},
        {{"id", kVaultB}, {"name", "Journal \xC3\xA9t\xC3\xA9"}, {"created_at", "2026-01-02T00:00:00Z"}},
        {{"id", "0190a6f4-0000-7000-8000-00000000000c"}, {"name", "Old"}, {"deleted_at", "2026-02-01T00:00:00Z"}}}},
  };
}

// Gives each test its own server process and its own temporary home, so sign-ins, request logs and
// planted faults do not carry over between tests. Without node or the test server the tests are
// skipped, not failed.
class ServerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::TestServerProcess::available()) GTEST_SKIP() << "node or the test server is missing";
    server_ = std::make_unique<testsupport::TestServerProcess>(base_state());
  }
  void TearDown() override { server_.reset(); }

  std::string config() const { return (home_ / "cfg").string(); }
  std::string creds() const { return config() + "/credentials.json"; }

  testsupport::Result korvel(const std::vector<std::string>& args, const std::string& input = "",
                          std::map<std::string, std::string> env = {},
                          const std::function<void(pid_t)>& during = nullptr) {
    // emplace keeps an entry that is already there, so a test can pass its own folder or home.
    env.emplace("KORVEL_CONFIG_DIR", config());
    env.emplace("HOME", home_.string());
    return testsupport::run_program(KORVEL_BINARY, args, env, input,
                                 {"KORVEL_TOKEN", "KORVEL_SERVER", "XDG_CONFIG_HOME"}, during);
  }

  void login_ada() {
    // The doubled slash is deliberate: the sign-in has to work with it, as the client strips
    // trailing slashes.
    auto r = korvel({"login", "-server", server_->url() + "//", "-email", "ada@example.com"}, "correct horse\n");
    ASSERT_EQ(r.code, 0) << r.err;
  }

  std::unique_ptr<testsupport::TestServerProcess> server_;
  const testsupport::TempDir home_dir_;
  const stdfs::path home_ = home_dir_.path();
};

TEST_F(ServerProgram, LoginWithoutSecondFactorSavesCredentials) {
  // No -email flag is given, so the first input line answers the email prompt and the second the
  // password prompt.
  auto r = korvel({"login", "-server", server_->url() + "/"}, "ada@example.com\n  correct horse  \n");
  EXPECT_EQ(r.code, 0) << r.err;
  // Piped input is not echoed, so no line break separates the prompts from each other or from the
  // result.
  EXPECT_EQ(r.out, "Email: Password: Signed in as ada@example.com\n");
  EXPECT_EQ(r.err, "");

  struct stat st {};
  ASSERT_EQ(::stat(creds().c_str(), &st), 0);
  // The mask removes the file-type bits and leaves the permissions: owner access alone for the
  // file, and likewise for its folder.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(config().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto saved = json::parse(korvel::fs::read_file(creds()));
  auto devices = server_->state()["devices"];
  ASSERT_EQ(devices.size(), 1u);
  // Compares the raw text instead of parsed JSON, which also fixes the key order, the absence of
  // spaces and the server address without its slash.
  EXPECT_EQ(korvel::fs::read_file(creds()),
            "{\"server\":\"" + server_->url() + "\",\"email\":\"ada@example.com\",\"device_id\":\"" +
                devices[0]["id"].get<std::string>() + "\",\"refresh_token\":\"" +
                devices[0]["refresh_token"].get<std::string>() + "\"}");
  EXPECT_EQ(devices[0]["platform"], "cli");
  EXPECT_EQ(devices[0]["name"].get<std::string>().rfind("korvel CLI on ", 0), 0u);
  // The password went out trimmed (input is not a console) and nothing secret was printed.
  auto log = server_->requests();
  EXPECT_EQ(json::parse(log[0]["body"].get<std::string>())["password"], "correct horse");
  EXPECT_EQ(r.out.find("rt_"), std::string::npos);
}

TEST_F(ServerProgram, LoginWithSecondFactor) {
  // The code has no newline after it; a last line cut off by the end of input still counts as an
  // answer.
  auto r = korvel({"login", "-server", server_->url(), "-email", "bob@example.com"}, "pw2\n123456");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Password: Authenticator code: Signed in as bob@example.com\n");
  auto log = server_->requests();
  // One request carries the password and the second carries the code.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["path"], "/v1/auth/login/2fa");

  // A wrong code ends the sign-in with the server's error; nothing is saved and no second try.
  stdfs::remove(creds());
  // Empties the log so that the count below covers just the next attempt.
  server_->clear_requests();
  // The third line holds the right code. It must stay unread: a retry would sign in and show up as
  // a third request.
  r = korvel({"login", "-server", server_->url(), "-email", "bob@example.com"}, "pw2\n000000\n123456\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "korvel: korvel API: 401 invalid_code: That code is not right.\n");
  EXPECT_FALSE(stdfs::exists(creds()));
  EXPECT_EQ(server_->requests().size(), 2u);

  // No code typed at all: the end of input is the error.
  r = korvel({"login", "-server", server_->url(), "-email", "bob@example.com"}, "pw2\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "korvel: EOF\n");
}

TEST_F(ServerProgram, PasswordFromAConsoleIsNotEchoedNorTrimmed) {
  json st = base_state();
  // The spaces are part of this password, so the sign-in succeeds just if the client sends them
  // unchanged.
  st["users"][0]["password"] = " correct horse ";
  server_->set_state(st);
  // Everything the child needs is made before the fork.
  std::string env_cfg = "KORVEL_CONFIG_DIR=" + config();
  std::string env_home = "HOME=" + home_.string();
  std::string url = server_->url();
  // The child gets these two variables and nothing else from the test's environment. The pointers
  // lead into the strings above, which must still exist when the child starts.
  char* envp[] = {env_cfg.data(), env_home.data(), nullptr};
  int master = -1;
  // The child's standard streams become a pseudo-terminal, so the program takes its console path;
  // the test types and reads through master.
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::execle(KORVEL_BINARY, KORVEL_BINARY, "login", "-server", url.c_str(), "-email", "ada@example.com", nullptr, envp);
    ::_exit(127);
  }
  std::string seen;
  // Collects output until the text shows up, giving up after 200 polls of 50 ms, about 10 seconds
  // of silence. It reports nothing itself, so the outcome has to be checked in seen.
  auto read_until = [&](const std::string& what) {
    for (int i = 0; i < 200 && seen.find(what) == std::string::npos; ++i) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(master, buf, sizeof buf);
      // On Linux, reading the master side fails once the child has closed its end, so an error
      // here also means the output is over.
      if (n <= 0) break;
      seen.append(buf, static_cast<size_t>(n));
    }
  };
  // Wait for the prompt before typing: text sent while the terminal still echoes would turn up in
  // seen and fail the echo check.
  read_until("Password: ");
  ASSERT_NE(seen.find("Password: "), std::string::npos) << seen;
  std::string typed = " correct horse \n";
  ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  read_until("Signed in as");
  read_until("\n");
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  EXPECT_EQ(seen.find("correct"), std::string::npos) << seen;  // echo was off
  // The terminal turns a newline into "\r\n". This one is printed by the program, as the typed
  // Enter is not echoed.
  EXPECT_NE(seen.find("Password: \r\nSigned in as ada@example.com"), std::string::npos) << seen;
}

TEST_F(ServerProgram, LoginFailures) {
  auto r = korvel({"login", "-server", server_->url(), "-email", "ada@example.com"}, "wrong\n");
  EXPECT_EQ(r.code, 1);
  // The server's status, code and message all reach the user.
  EXPECT_EQ(r.err, "korvel: korvel API: 401 invalid_credentials: Wrong email or password.\n");
  EXPECT_FALSE(stdfs::exists(creds()));

  r = korvel({"login", "-server", server_->url()}, "not an address\npw\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "korvel: email: failed to pass regex validation\n");
  EXPECT_EQ(server_->requests().size(), 1u);  // only the first attempt reached the server

  // Asking for help counts as a failed parse: the usage is printed, then the parser's error, and
  // the exit code is 1.
  r = korvel({"vault", "list", "-h"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("Usage of vault list:\n  -server string\n    \tAPI server for a token (default $KORVEL_SERVER or https://"));
  EXPECT_TRUE(r.err.ends_with("  -token-file string\n    \tfile holding a personal API token (instead of $KORVEL_TOKEN)\nkorvel: flag: help requested\n")) << r.err;

  r = korvel({"login", "-nope"});
  EXPECT_EQ(r.code, 1);
  // The message appears twice, first from the parser above the usage and at the end as the
  // program's own error line.
  EXPECT_EQ(r.err.rfind("flag provided but not defined: -nope\nUsage of login:\n  -email string\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("  -server string\n    \tAPI server (default \"https://"), std::string::npos);
  EXPECT_TRUE(r.err.ends_with("\nkorvel: flag provided but not defined: -nope\n"));
}

TEST_F(ServerProgram, VaultListPagesRefreshesAndRotates) {
  json st = base_state();
  // One vault per page, so the two live vaults take two pages and the cursor is put to use.
  st["page_size"] = 1;
  server_->set_state(st);
  login_ada();
  std::string before = json::parse(korvel::fs::read_file(creds()))["refresh_token"];
  server_->clear_requests();

  auto r = korvel({"vault", "list"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kVaultA) + "  Work\n" + kVaultB + "  Journal \xC3\xA9t\xC3\xA9\n");
  auto log = server_->requests();
  // The saved sign-in is first exchanged for an access token; the two page requests follow, the
  // first without a cursor.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["path"], "/v1/auth/refresh");
  EXPECT_EQ(log[1]["query"], "");
  EXPECT_EQ(log[2]["query"], "cursor=c1");
  EXPECT_EQ(log[2]["headers"]["authorization"].get<std::string>().rfind("Bearer at_", 0), 0u);
  std::string after = json::parse(korvel::fs::read_file(creds()))["refresh_token"];
  // The refresh replaced the saved token. If the new one were not written back, the next command
  // would present a used token.
  EXPECT_NE(before, after);

  // The rotated-out token used again ends the sign-in on the server.
  korvel::fs::write_atomic(creds(), json({{"server", server_->url()}, {"email", "ada@example.com"},
                                          {"device_id", "0190a6f4-0000-7000-8000-000000000009"},
                                          {"refresh_token", before}}).dump(),
                           "tmp-creds", {0600, false});
  r = korvel({"vault", "list"});
  EXPECT_EQ(r.code, 1);
  // The server's refusal of the old token is reported as being signed out, together with the
  // command that mends it.
  EXPECT_EQ(r.err, "korvel: signed out (refresh_token_reused); run: korvel login\n");
}

TEST_F(ServerProgram, VaultListEmptyAndPersonalTokens) {
  json st = base_state();
  st["vaults"] = json::array();
  server_->set_state(st);
  // White space around the token in the variable is dropped; the header checked below holds the
  // bare token.
  auto r = korvel({"vault", "list", "-server", server_->url()}, "", {{"KORVEL_TOKEN", "  kv_pat_robot\n"}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "No vaults yet.\n");
  EXPECT_EQ(server_->requests()[0]["headers"]["authorization"], "Bearer kv_pat_robot");

  server_->set_state(base_state());
  std::string token_file = (home_ / "token").string();
  // The token file ends in a newline, as an editor would leave it, and must still work.
  korvel::fs::write_in_place(token_file, "kv_pat_robot\n");
  r = korvel({"vault", "list", "-token-file", token_file}, "", {{"KORVEL_SERVER", server_->url() + "/"}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kVaultA) + "  Work\n" + kVaultB + "  Journal \xC3\xA9t\xC3\xA9\n");

  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string err;
  };
  // The prefix is compared by exact case, so KV_PAT_robot is refused. A token of white space alone
  // counts as none, which leads on to the saved sign-in, absent here. A -token-file that cannot be
  // opened is an error even though KORVEL_TOKEN holds a good token.
  const Case cases[] = {
      {{"vault", "list"}, {{"KORVEL_TOKEN", "kv_pat_nope"}, {"KORVEL_SERVER", server_->url()}},
       "korvel: listing vaults: 401 Unauthorized\n"},
      {{"vault", "list"}, {{"KORVEL_TOKEN", "KV_PAT_robot"}}, "korvel: the token is not a Korvel personal API token (kv_pat_...)\n"},
      {{"vault", "list"}, {{"KORVEL_TOKEN", " \t\n"}}, "korvel: not signed in; run: korvel login\n"},
      {{"vault", "list", "-token-file", (home_ / "missing").string()}, {{"KORVEL_TOKEN", "kv_pat_robot"}},
       "korvel: open " + (home_ / "missing").string() + ": no such file or directory\n"},
      {{"vault", "list"}, {}, "korvel: not signed in; run: korvel login\n"},
  };
  for (const auto& c : cases) {
    r = korvel(c.args, "", c.env);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Exactly the prefix passes the prefix test (and is then refused by the server).
  r = korvel({"vault", "list"}, "", {{"KORVEL_TOKEN", "kv_pat_"}, {"KORVEL_SERVER", server_->url()}});
  EXPECT_EQ(r.err, "korvel: listing vaults: 401 Unauthorized\n");
}

TEST_F(ServerProgram, VaultListBadServerReplies) {
  // A personal token needs no refresh request, so the counts below are vault-list requests alone.
  std::map<std::string, std::string> pat = {{"KORVEL_TOKEN", "kv_pat_robot"}, {"KORVEL_SERVER", server_->url()}};
  // An HTML body carries no API error to quote, so the message falls back to the status line.
  server_->add_fault({{"path", "/v1/vaults"}, {"action", "html"}, {"status", 502}});
  auto r = korvel({"vault", "list"}, "", pat);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "korvel: listing vaults: 502 Bad Gateway\n");

  server_->add_fault({{"path", "/v1/vaults"}, {"status", 503}, {"contentType", "application/problem+json"},
                      {"body", {{"title", "Service Unavailable"}, {"status", 503}}}});
  r = korvel({"vault", "list"}, "", pat);
  EXPECT_EQ(r.err, "korvel: listing vaults: 503 Service Unavailable\n");

  // Every reply names the same next cursor, so the second page already shows that the listing does
  // not advance.
  server_->add_fault({{"path", "/v1/vaults"}, {"status", 200}, {"times", -1},
                      {"body", {{"items", {{{"id", kVaultA}, {"name", "Work"}}}}, {"next_cursor", "same"}}}});
  r = korvel({"vault", "list"}, "", pat);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "korvel: listing vaults: the server did not move past the page cursor \"same\": it gave that "
                   "cursor again\n");
  EXPECT_EQ(server_->requests().size(), 2u + 2u);  // two earlier faults, then two pages

  // A new cursor with every empty page would be paged for ever.
  server_->set_state(base_state());
  server_->add_fault({{"path", "/v1/vaults"}, {"status", 200}, {"times", -1}, {"numbered", true},
                      {"body", {{"items", json::array()}, {"next_cursor", "p{n}"}}}});
  // The time limit turns endless paging into a failed test instead of a stuck one.
  r = korvel({"vault", "list"}, "", pat, testsupport::kill_after(std::chrono::seconds(20)));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "korvel: listing vaults: the server did not move past the page cursor \"p19\": 20 pages in a row "
                   "brought nothing new\n");
  // The very first page is already empty, so 20 requests make up the 20 fruitless pages.
  EXPECT_EQ(server_->requests().size(), 20u);

  // Nor is a listing whose every page repeats a vault already seen, under a fresh cursor: for
  // `vault list` and for the vault lookup of `sync` alike.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"vault", "list"},
                                               std::vector<std::string>{"sync", "Work", (home_ / "s").string()}}) {
    // Names the command in a failure message, since both run through the same checks.
    SCOPED_TRACE(args[0]);
    server_->set_state(base_state());
    server_->add_fault({{"path", "/v1/vaults"}, {"status", 200}, {"times", -1}, {"numbered", true},
                        {"body", {{"items", {{{"id", kVaultA}, {"name", "Work"}}}}, {"next_cursor", "p{n}"}}}});
    r = korvel(args, "", pat, testsupport::kill_after(std::chrono::seconds(20)));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "korvel: listing vaults: the server did not move past the page cursor \"p20\": 20 pages in a "
                     "row brought nothing new\n");
    // The first page does bring a new vault; the 20 after it repeat that vault, so 1 + 20 = 21
    // requests.
    EXPECT_EQ(server_->requests().size(), 21u);
  }
}

TEST_F(ServerProgram, InterruptStopsAHangingRequest) {
  // The server accepts the request but does not answer, so just the interrupt can end the wait.
  server_->add_fault({{"path", "/v1/vaults"}, {"action", "hang"}});
  auto r = korvel({"vault", "list"}, "", {{"KORVEL_TOKEN", "kv_pat_robot"}, {"KORVEL_SERVER", server_->url()}},
                  [&](pid_t pid) {
                    // Wait until the request is at the server, then press Ctrl+C.
                    testsupport::eventually([&] { return !server_->requests().empty(); });
                    ::kill(pid, SIGINT);
                  });
  // The signal cancels the request and the program exits normally with code 1, reporting the
  // cancelled call; it is not killed by the signal.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "korvel: Get \"" + server_->url() + "/v1/vaults\": context canceled\n");
}

TEST_F(ServerProgram, LogoutAndUnsafeCredentials) {
  login_ada();
  ::chmod(creds().c_str(), 0644);
  auto r = korvel({"vault", "list"});
  EXPECT_EQ(r.code, 1);
  // The refusal names the file and the command that restores its permissions.
  EXPECT_EQ(r.err, "korvel: " + creds() + " is readable by others; run chmod 600 " + creds() + "\n");
  // The first round removes the file, the second finds none and succeeds as well. Sign-out does
  // not read the credentials, so the loose permissions do not stop it.
  for (int i = 0; i < 2; ++i) {
    r = korvel({"logout", "extra", "words"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "Signed out.\n");
  }
  EXPECT_FALSE(stdfs::exists(creds()));
}

// The saved sign-in is read only from a regular file of sane size: anything else in its place is
// refused by name rather than hanging the program (a FIFO) or reading without end.
TEST_F(ServerProgram, CredentialsThatAreNotASmallRegularFileAreRefusedByName) {
  // A link to a device is named as what it is: told to chmod it, a person (as root) would change
  // the device.
  const std::map<std::string, std::string> why = {{"fifo", " is not a regular file"},
                                                  {"device", " is not a regular file"},
                                                  {"folder", " is not a regular file"},
                                                  {"huge", " is larger than 1 MiB"}};
  // No sign-in takes place here, so the folder has to be made by hand.
  stdfs::create_directories(config());
  // One byte more than 1 MiB, 1,048,577 bytes, is the smallest size over the limit.
  for (const auto& in : testsupport::stand_ins((1 << 20) + 1)) {
    SCOPED_TRACE(in.name);
    // The previous round may have left a folder here, which a plain remove would not delete if it
    // had contents.
    stdfs::remove_all(creds());
    in.make(creds());
    // A program that blocked on the FIFO would be ended by the time limit and fail the checks
    // below.
    auto r = korvel({"vault", "list"}, "", {}, testsupport::kill_after(std::chrono::seconds(20)));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "korvel: credentials file " + creds() + why.at(in.name) + "\n");
  }
}

TEST_F(ServerProgram, SyncChecksArgumentsAndTheVault) {
  std::map<std::string, std::string> pat = {{"KORVEL_TOKEN", "kv_pat_robot"}, {"KORVEL_SERVER", server_->url()}};
  const std::string usage = "korvel: usage: korvel sync [-watch] [-on-change CMD] VAULT DIR\n";
  // Each case leaves a number of operands other than two. In the third, -watch comes after the
  // operands and so counts as one itself; in the fourth it is a flag and leaves just "Work".
  for (std::vector<std::string> args : {std::vector<std::string>{"sync"}, {"sync", "Work"}, {"sync", "Work", "d", "-watch"},
                                        {"sync", "-watch", "Work"}}) {
    auto r = korvel(args, "", pat);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, usage);
  }
  // The arguments are well formed, so the command gets as far as the vault list and fails on the
  // name.
  auto r = korvel({"sync", "Nope", "d"}, "", pat);
  EXPECT_EQ(r.err, "korvel: no vault named \"Nope\"; run korvel vault list\n");
  // The value is refused while the flags are parsed, before the command connects, and the usage
  // follows the message.
  r = korvel({"sync", "-watch=maybe", "Work", "d"}, "", pat);
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("invalid boolean value \"maybe\" for -watch: parse error\nUsage of sync:\n")) << r.err;
}

}  // namespace
}  // namespace korvel
