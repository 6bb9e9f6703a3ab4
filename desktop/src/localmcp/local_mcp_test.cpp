/*
 * Drives run_mcp_server, stop_mcp_server and the two status commands against a fake companion
 * program copied into a temporary application's program folder. The fixture replaces the clock,
 * the port probe and the vault registry by hooks of LocalMcp, so starts are awaited by event and
 * ports are predictable. A test first writes settings, vaults and, if needed, the fake's mode
 * file, because a run reads them afresh, and then starts the run. Results come back as the JSON of
 * a dispatched command, as the files args.txt and token.txt next to the fake, and as the process
 * ids noted by the start hook.
 */
#include "desktop/src/localmcp/local_mcp.hpp"
#include "desktop/src/localmcp/mcp_plan.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <future>
#include <thread>

#include "common/fs.hpp"
#include "common/utf8.hpp"
#include "desktop/src/lib/dispatcher.hpp"
#include "desktop/src/lib/settings.hpp"
#include "desktop/testing/app.hpp"
#include "desktop/src/vaults/vaults.hpp"
#include "testsupport/eventually.hpp"

namespace korvel::desktop {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using testing::TestApp;

// The start check of the tests: instead of 400 ms on the clock, wait until the fake companion says
// it serves or has ended (then until it can be reaped), whichever comes first.
void wait_for_fake(const ChildProcess& child) {
  child.output().wait_for_text("korvel mcp: serving", 30s);
  // Finished output only says that the pipe was closed; the process may not be waitable yet.
  // WNOWAIT blocks until it is, but leaves the reaping to has_ended(), which the run calls next.
  if (child.output().finished()) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child.pid()), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
  }
}

// Signal 0 only asks whether the id exists. A zombie still counts as existing, so true means the
// child has been reaped as well as ended.
bool process_gone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

class LocalMcpTest : public ::testing::Test {
 protected:
  LocalMcpTest() {
    mcp_ = std::make_shared<LocalMcp>();
    // The run calls this once after each successful spawn, with run_mutex held and before it asks
    // has_ended(). The ids therefore count real starts, including companions that end at once. The
    // lock is dropped before the wait, so a test can look at the ids meanwhile.
    mcp_->start_wait = [this](const ChildProcess& child) {
      {
        std::lock_guard lock(pids_mutex_);
        started_pids_.push_back(child.pid());
      }
      wait_for_fake(child);
    };
    // With every port free the search depends on the settings alone: from 7373 the first vault
    // gets 7374 and the next 7375, whatever the machine has in use.
    mcp_->port_free = [](std::uint16_t) { return true; };
    // A run asks for the list twice, possibly on a thread of its own, hence the lock and the copy.
    mcp_->list_vaults = [this](const App&) {
      std::lock_guard lock(vaults_mutex_);
      return vaults_;
    };
    t_.app.manage(mcp_);
    exe_ = t_.app.paths().exe_dir;
    fs::create_dirs(exe_);
    stdfs::copy_file(KORVEL_FAKE_COMPANION, exe_ / "korvel");
    stdfs::permissions(exe_ / "korvel", stdfs::perms::owner_all);
  }
  // Runs before the members are destroyed, so the companion is ended and reaped while its folder
  // and the application still exist.
  ~LocalMcpTest() override { stop_mcp_server(*mcp_); }

  const App& app() { return t_.app; }
  stdfs::path config() { return *t_.app.paths().config_dir; }

  // A vault whose folder exists.
  LocalVault add_vault(const std::string& id) {
    const stdfs::path dir = t_.root.path() / "vaults" / id;
    fs::create_dirs(dir);
    LocalVault v{id, id, dir.string(), std::nullopt, false};
    std::lock_guard lock(vaults_mutex_);
    vaults_.push_back(v);
    return v;
  }
  // Changes reach the service only through the saved file, since each run loads the settings
  // again. Nothing is started here; the caller has to start a run.
  void enable(std::function<void(McpSettings&)> change = {}) {
    AppSettings s = load_app_settings(app());
    s.mcp.enabled = true;
    if (change) change(s.mcp);
    ASSERT_EQ(save_app_settings(app(), s), std::nullopt);
  }
  Json status() {
    static constexpr CommandSpec table[] = {{"mcp_status", false, &mcp_status},
                                            {"mcp_new_token", false, &mcp_new_token}};
    // Preset to an error so that a reply that never arrives fails the kind check. The reply must
    // come before dispatch_command returns, because it is read straight after.
    Reply out = Reply::error("no reply");
    dispatch_command(table, app(), CommandCall{"mcp_status"}, [&](Reply r) { out = std::move(r); });
    EXPECT_EQ(out.kind, Reply::Kind::Json) << out.body;
    return Json::parse(out.body);
  }
  Json new_token() {
    static constexpr CommandSpec table[] = {{"mcp_new_token", false, &mcp_new_token}};
    Reply out = Reply::error("no reply");
    dispatch_command(table, app(), CommandCall{"mcp_new_token"}, [&](Reply r) { out = std::move(r); });
    EXPECT_EQ(out.kind, Reply::Kind::Json) << out.body;
    return Json::parse(out.body);
  }
  // The fake writes one argument per line, so "mcp\n-listen\n" gives two entries. Text after the
  // last newline would be left out.
  std::vector<std::string> child_args() {
    std::vector<std::string> lines;
    std::string text = fs::read_file(exe_ / "args.txt");
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.push_back(text.substr(start, nl - start));
    }
    return lines;
  }
  // The mode stays in force for later runs until it is overwritten, so it must be set before the
  // run it is meant for.
  void set_mode(const std::string& mode) { fs::write_in_place(exe_ / "mode", mode); }

  TestApp t_;
  std::shared_ptr<LocalMcp> mcp_;
  stdfs::path exe_;
  std::mutex vaults_mutex_;
  std::vector<LocalVault> vaults_;
  std::mutex pids_mutex_;
  // In order of starting, guarded by pids_mutex_. Tests read it without the lock only when no run
  // can be going on.
  std::vector<pid_t> started_pids_;
};

TEST_F(LocalMcpTest, WhileOffTheStatusStillGivesATokenInAPrivateFile) {
  run_mcp_server(app(), *mcp_);
  EXPECT_TRUE(started_pids_.empty());
  const Json s = status();
  // The comparison stops inside the key "token", because the value after it is random. It also
  // pins the order of the keys and the default port.
  EXPECT_EQ(s.dump().substr(0, 50), R"({"running":false,"port":7373,"vaultPorts":{},"toke)");
  EXPECT_TRUE(s["error"].is_null());
  const std::string token = s["token"];
  EXPECT_EQ(token.size(), 73u);
  EXPECT_EQ(token.substr(0, 9), "kv_local_");
  // The 9 characters of prefix are followed by two UUIDs of 32 digits: 9 + 64 = 73.
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef", 9), std::string::npos);
  EXPECT_EQ(fs::read_file(config() / "mcp-token"), token);
  struct stat st {};
  ASSERT_EQ(::stat((config() / "mcp-token").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(config().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The same token again.
  EXPECT_EQ(status()["token"], token);
}

TEST_F(LocalMcpTest, ATokenFromTheFileIsKeptWhileItIsLongEnough) {
  fs::create_dirs(config());
  // The limit of 32 bytes applies to the trimmed text: 31 letters and a newline fill 32 bytes but
  // are replaced, while exactly 32 letters are kept. The 0xFF case is long enough and fails on its
  // encoding alone.
  struct Case {
    std::string file;
    bool kept;
  } cases[] = {
      {std::string(31, 'a') + "\n", false},
      {"  " + std::string(40, 'b') + " \n", true},
      {std::string(32, 'c'), true},
      {std::string(40, 'd') + "\xFF", false},  // not UTF-8
      {"", false},
  };
  for (const auto& c : cases) {
    // A wider mode is asked for so that the check for 0600 covers both ways: a kept file is
    // tightened by chmod, a replaced one is created private.
    fs::write_in_place(config() / "mcp-token", c.file, 0644);
    const std::string token = status()["token"];
    if (c.kept) {
      EXPECT_EQ(token, std::string(utf8::trim_white_space(c.file))) << c.file;
      EXPECT_EQ(fs::read_file(config() / "mcp-token"), c.file) << "the file is left as it is";
    } else {
      EXPECT_EQ(token.size(), 73u) << c.file;
      EXPECT_EQ(fs::read_file(config() / "mcp-token"), token);
    }
    struct stat st {};
    ASSERT_EQ(::stat((config() / "mcp-token").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a secret is the user's alone";
  }
}

TEST_F(LocalMcpTest, NewTokenAlwaysWritesOneAlsoWhileOff) {
  const std::string first = status()["token"];
  // The token is written before the run looks at mcp.enabled, so the file changes although nothing
  // is started.
  const Json s = new_token();
  EXPECT_NE(s["token"], first);
  EXPECT_EQ(fs::read_file(config() / "mcp-token"), s["token"]);
  EXPECT_FALSE(s["running"]);
}

// Something other than a file in place of the token (a FIFO nobody reads, a folder, a link) is
// replaced by a new private file; writing never opens what is there, so nothing blocks while the
// token lock is held and status and regeneration keep answering.
TEST_F(LocalMcpTest, ATokenIsWrittenAsANewFileWhateverStoodInItsPlace) {
  fs::create_dirs(config(), 0700);
  const stdfs::path file = config() / "mcp-token";
  const stdfs::path aside = t_.root.path() / "elsewhere";
  fs::write_in_place(aside, "untouched", 0644);
  using Make = void (*)(const stdfs::path& file, const stdfs::path& aside);
  // None of these can supply a usable token: "short" and the "untouched" behind the link are both
  // under 32 bytes. So even a plain status has to write a new one.
  const std::pair<const char*, Make> cases[] = {
      {"fifo", [](const stdfs::path& f, const stdfs::path&) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
      {"link to a file", [](const stdfs::path& f, const stdfs::path& a) { stdfs::create_symlink(a, f); }},
      {"dangling link", [](const stdfs::path& f, const stdfs::path& a) { stdfs::create_symlink(a / "none", f); }},
      {"read-only file", [](const stdfs::path& f, const stdfs::path&) { fs::write_in_place(f, "short", 0400); }},
  };
  for (const auto& [what, make] : cases) {
    for (const bool regenerate : {false, true}) {
      std::error_code ec;
      // Removes the link itself and not its target, so the file aside survives from case to case.
      stdfs::remove(file, ec);
      make(file, aside);
      // On its own thread, so that a write that blocks fails the test instead of hanging it.
      auto token = std::async(std::launch::async, [&] { return regenerate ? new_token()["token"].get<std::string>() : status()["token"].get<std::string>(); });
      if (token.wait_for(30s) != std::future_status::ready) {
        // Let a writer stuck on the FIFO go, so the test can end.
        fs::UniqueFd release(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        ADD_FAILURE() << what << ": the token write blocked";
        token.wait();
        continue;
      }
      const std::string got = token.get();
      EXPECT_EQ(got.size(), 73u) << what;
      struct stat st {};
      // lstat does not follow links, so a link still standing here would show up as one instead of
      // passing for its target.
      ASSERT_EQ(::lstat(file.c_str(), &st), 0) << what;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << what;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << what;
      EXPECT_EQ(fs::read_file(file), got) << what;
      // Would differ if the token had been written through the link.
      EXPECT_EQ(fs::read_file(aside), "untouched") << what;
    }
  }
}

TEST_F(LocalMcpTest, TheCompanionServesTheVaultsWithItsArgumentsTokenAndPorts) {
  const LocalVault a = add_vault("A");
  const LocalVault b = add_vault("B");
  add_vault("C");
  enable([](McpSettings& m) {
    // C must appear neither in the arguments nor among the saved ports, although it is registered.
    m.excluded_vaults = {"C"};
    m.read_only = true;
  });
  run_mcp_server(app(), *mcp_);
  ASSERT_EQ(started_pids_.size(), 1u);

  EXPECT_EQ(child_args(), (std::vector<std::string>{"mcp", "-listen", "127.0.0.1:7373", "-vault", "A=" + a.path,
                                                    "-vault-listen", "A=127.0.0.1:7374", "-vault", "B=" + b.path,
                                                    "-vault-listen", "B=127.0.0.1:7375", "-read-only"}));
  // The new ports were saved.
  EXPECT_EQ(load_app_settings(app()).mcp.vault_ports, (std::map<std::string, std::uint16_t>{{"A", 7374}, {"B", 7375}}));

  const Json s = status();
  EXPECT_EQ(s.dump(), R"({"running":true,"port":7373,"vaultPorts":{"A":7374,"B":7375},"token":")" +
                          std::string(s["token"]) + R"(","error":null})");
  // The token travels in the child's environment and not in its arguments; the fake stores what it
  // received there.
  EXPECT_EQ(fs::read_file(exe_ / "token.txt"), s["token"]);

  // A new token restarts the companion with it.
  const pid_t first = started_pids_[0];
  const Json renewed = new_token();
  EXPECT_TRUE(renewed["running"]);
  EXPECT_EQ(fs::read_file(exe_ / "token.txt"), renewed["token"]);
  // The command stops the old companion before it starts the next, and answers only after both.
  EXPECT_TRUE(process_gone(first));

  const pid_t second = *mcp_child_pid(*mcp_);
  // An intended stop drops the child without setting an error, unlike a companion that ends by
  // itself.
  stop_mcp_server(*mcp_);
  EXPECT_TRUE(process_gone(second));
  EXPECT_FALSE(status()["running"]);
  EXPECT_TRUE(status()["error"].is_null());
}

TEST_F(LocalMcpTest, ACompanionThatEndsAtOnceLeavesItsMessage) {
  const LocalVault v = add_vault("v1");
  stdfs::remove(v.path);  // registered, but its folder has gone
  enable();
  run_mcp_server(app(), *mcp_);
  Json s = status();
  EXPECT_FALSE(s["running"]);
  EXPECT_EQ(s["error"], "mcp: vault v1: open " + v.path + ": no such file or directory");
  // A companion that has ended by the start check is never stored, only its message is.
  EXPECT_EQ(mcp_child_pid(*mcp_), std::nullopt);

  set_mode("quiet-exit");
  // With no usable output the error falls back to the fixed text.
  run_mcp_server(app(), *mcp_);
  EXPECT_EQ(status()["error"], "the MCP server stopped");

  set_mode("raw-exit");
  run_mcp_server(app(), *mcp_);
  EXPECT_EQ(status()["error"], "something else went wrong");

  // None of these was stored, so stop_mcp_server had nothing to end; the run's own has_ended()
  // must have reaped them.
  for (pid_t pid : started_pids_) EXPECT_TRUE(process_gone(pid)) << "reaped";

  // Turning the service off clears the error.
  AppSettings off = load_app_settings(app());
  off.mcp.enabled = false;
  ASSERT_EQ(save_app_settings(app(), off), std::nullopt);
  run_mcp_server(app(), *mcp_);
  EXPECT_TRUE(status()["error"].is_null());
}

TEST_F(LocalMcpTest, AMissingCompanionOrVaultListIsTheStatusError) {
  add_vault("A");
  enable();
  stdfs::remove(exe_ / "korvel");
  run_mcp_server(app(), *mcp_);
  EXPECT_EQ(status()["error"], "the command line tool is missing from " + exe_.string());
  EXPECT_TRUE(started_pids_.empty());

  // The program is still missing, yet the list's error is reported: a run needs the vault list
  // before it looks for the program.
  mcp_->list_vaults = [](const App&) -> std::vector<LocalVault> { throw CommandError("vaults.json: Permission denied"); };
  run_mcp_server(app(), *mcp_);
  EXPECT_EQ(status()["error"], "vaults.json: Permission denied");
}

TEST_F(LocalMcpTest, ACompanionThatEndsLaterIsFoundByTheNextStatus) {
  add_vault("A");
  enable();
  run_mcp_server(app(), *mcp_);
  ASSERT_TRUE(status()["running"]);
  const pid_t pid = *mcp_child_pid(*mcp_);
  ::kill(pid, SIGTERM);
  // Without this wait the status could still find the companion alive. WNOWAIT keeps it reapable
  // for has_ended().
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);

  // One call is enough: the status drops the ended child and sets the error before it reads the
  // error for its reply.
  const Json s = status();
  EXPECT_FALSE(s["running"]);
  EXPECT_EQ(s["vaultPorts"], Json::object());
  EXPECT_EQ(s["error"], "the MCP server stopped");
  EXPECT_EQ(mcp_child_pid(*mcp_), std::nullopt);
  EXPECT_TRUE(process_gone(pid));
}

TEST_F(LocalMcpTest, AnotherPortInTheFileMeansNotRunningOnIt) {
  add_vault("A");
  enable();
  run_mcp_server(app(), *mcp_);
  AppSettings s = load_app_settings(app());
  s.mcp.port = 8000;
  ASSERT_EQ(save_app_settings(app(), s), std::nullopt);
  // No run follows the save, so the companion still listens on 7373. It counts as running only on
  // the port the settings name, while its vault ports are reported as they are.
  const Json status_now = status();
  EXPECT_FALSE(status_now["running"]);
  EXPECT_EQ(status_now["port"], 8000);
  EXPECT_EQ(status_now["vaultPorts"], (Json{{"A", 7374}}));
}

TEST_F(LocalMcpTest, AChattyCompanionDoesNotStallAndRunsAreSerialised) {
  add_vault("A");
  enable();
  set_mode("noise");
  std::thread first([&] { run_mcp_server(app(), *mcp_); });
  std::thread second([&] { run_mcp_server(app(), *mcp_); });
  first.join();
  second.join();
  // Both runs start a companion, one after the other; the later run ends the earlier one's. Which
  // thread came first does not matter to the checks below.
  ASSERT_EQ(started_pids_.size(), 2u);
  EXPECT_TRUE(status()["running"]);
  const pid_t kept = *mcp_child_pid(*mcp_);
  for (pid_t pid : started_pids_) {
    if (pid != kept) {
      EXPECT_TRUE(process_gone(pid)) << "the earlier companion was ended and reaped";
    }
  }
  stop_mcp_server(*mcp_);
  EXPECT_TRUE(process_gone(kept));
}

TEST_F(LocalMcpTest, WithoutAnInjectedListTheRegistryIsBroughtUpToDate) {
  mcp_->list_vaults = nullptr;
  // Needed because the fallback list takes the Vaults state from the application.
  t_.app.manage(std::make_shared<Vaults>());
  enable();
  run_mcp_server(app(), *mcp_);
  // The managed vaults folder starts with one vault, "Notes", which is served with a port.
  const auto args = child_args();
  // Seven are mcp, -listen and its address, -vault and id=path, -vault-listen and id=address. The
  // id is not known here, so only the last 12 characters of the path entry are compared.
  ASSERT_EQ(args.size(), 7u) << fs::read_file(exe_ / "args.txt");
  EXPECT_EQ(args[4].substr(args[4].size() - 12), "Korvel/Notes");
  EXPECT_EQ(args[5], "-vault-listen");
  EXPECT_TRUE(status()["running"]);
}

}  // namespace
}  // namespace korvel::desktop

namespace korvel::desktop {
namespace {

TEST_F(LocalMcpTest, ARegistrySaveRestartsTheServiceOnlyWhileItIsOn) {
  add_vault("A");
  restart_mcp_after_registry_save(app());
  // Off: no restart thread; a run now still sees nothing started.
  run_mcp_server(app(), *mcp_);
  EXPECT_TRUE(started_pids_.empty());

  enable();
  restart_mcp_after_registry_save(app());
  // The restart runs on its own thread; the next run waits for it (runs are serialised).
  testsupport::eventually([&] {
    std::lock_guard lock(pids_mutex_);
    return !started_pids_.empty();
  });
  // The id is noted in the middle of a run, so the restart may still be going on. Taking run_mutex
  // waits for its end, before the fixture is torn down. The order, run_mutex then pids_mutex_, is
  // the one the start hook follows.
  std::lock_guard run(mcp_->run_mutex);
  std::lock_guard lock(pids_mutex_);
  EXPECT_EQ(started_pids_.size(), 1u);
}

}  // namespace
}  // namespace korvel::desktop
