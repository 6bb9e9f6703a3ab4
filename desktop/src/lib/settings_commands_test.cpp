/*
 * Runs the two settings commands through the dispatcher, against a real settings file in a
 * temporary folder and fakes for the shell, the login entry and the companion program. The fixture
 * wires these into an App and counts service starts, so tests can check the reply, the saved file
 * and the side effects of one request together. Besides the plain round trip they pin down the
 * exact error texts, that refused requests change nothing, the order of the steps after a save,
 * and that callbacks may load settings while a change is being applied.
 */
#include "desktop/src/lib/settings_commands.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>

#include "common/fs.hpp"
#include "desktop/testing/app.hpp"
#include "desktop/src/localmcp/local_mcp.hpp"
#include "desktop/src/platform/fake_autostart.hpp"

namespace korvel::desktop {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Records each call's value, so an empty list means that the tray was not touched. The optional
// hook runs inside the call, which lets a test see what is already saved at that moment.
class TrayShell : public testing::FakeShell {
 public:
  void set_tray_visible(bool visible) override {
    tray.push_back(visible);
    if (on_tray) on_tray();
  }
  std::vector<bool> tray;
  std::function<void()> on_tray;
};

// Each test gets a new fixture, with its own folder and no settings file until something stores
// one.
class SettingsCommandsTest : public ::testing::Test {
 protected:
  SettingsCommandsTest() {
    auto inner = std::make_shared<App::Inner>();
    inner->identifier = "app.korvel.desktop";
    inner->version = "0.1.35";
    inner->paths.config_dir = root_.path() / "config";
    inner->paths.documents_dir = root_.path() / "documents";
    inner->paths.exe_dir = root_.path() / "exe";
    // The shell and autostart fakes exist already: their initialisers below run before this
    // constructor's body.
    inner->shell = shell_;
    inner->platform = std::make_shared<Platform>();
    inner->platform->autostart = autostart_;
    app_ = std::make_unique<App>(inner);

    mcp_ = std::make_shared<LocalMcp>();
    // With each port reported free, the port chosen for a vault is predictable: v1 gets 7374, next
    // to the main port 7373.
    mcp_->port_free = [](std::uint16_t) { return true; };
    mcp_->list_vaults = [this](const App&) { return vaults_; };
    // Counts a start, then waits up to 30 seconds for the companion's serving line, so a reply to
    // a set comes after that wait.
    mcp_->start_wait = [this](const ChildProcess& child) {
      ++starts_;
      child.output().wait_for_text("korvel mcp: serving", 30s);
    };
    app_->manage(mcp_);
    fs::create_dirs(root_.path() / "exe");
    // The fake companion is copied under the name "korvel" into the folder given as exe_dir, and
    // is then made executable for the owner.
    stdfs::copy_file(KORVEL_FAKE_COMPANION, root_.path() / "exe" / "korvel");
    stdfs::permissions(root_.path() / "exe" / "korvel", stdfs::perms::owner_all);
    fs::create_dirs(root_.path() / "vaults" / "v1");
    vaults_ = {LocalVault{"v1", "One", (root_.path() / "vaults" / "v1").string(), std::nullopt, false}};
  }
  // Stops a companion that a test left running while the members its hooks use still exist.
  ~SettingsCommandsTest() override { stop_mcp_server(*mcp_); }

  Reply call(const char* name, nlohmann::json payload = nlohmann::json::object()) {
    return testing::call(*app_, name, std::move(payload));
  }
  // Wraps the record as the command's one argument, `settings`.
  Reply set(nlohmann::json settings) { return call("app_settings_set", {{"settings", std::move(settings)}}); }
  stdfs::path settings_file() { return root_.path() / "config" / "settings.json"; }
  // Writes the text as given, past the commands' checks, so a test can start from a file that a
  // set would refuse, such as one with port 80.
  void store(const std::string& json) {
    fs::create_dirs(root_.path() / "config");
    fs::write_in_place(settings_file(), json);
  }

  // Declared first and therefore destroyed last, after the app and the service that use paths
  // inside it.
  testing::TempDir root_;
  std::shared_ptr<TrayShell> shell_ = std::make_shared<TrayShell>();
  std::shared_ptr<FakeAutostart> autostart_ = std::make_shared<FakeAutostart>();
  std::unique_ptr<App> app_;
  std::shared_ptr<LocalMcp> mcp_;
  std::vector<LocalVault> vaults_;
  int starts_ = 0;
};

// Compared as text, so key order and the lack of spaces are part of what is tested.
constexpr const char* kDefaultView =
    R"({"trayIcon":true,"keepRunning":true,"autoUpdate":true,"mcp":{"enabled":false,"port":7373,"readOnly":false,)"
    R"("excludedVaults":[],"vaultPorts":{}},"notifications":{"comment":true,"share":true,"mention":true,)"
    R"("resolved":true},"openAtLogin":false})";

TEST_F(SettingsCommandsTest, GetGivesTheStoredSettingsAndTheLoginState) {
  // Nothing is stored yet, so this is the view made of defaults.
  EXPECT_EQ(call("app_settings_get"), Reply::json_text(kDefaultView));
  // Covers three rules at once: missing keys take defaults, excluded vaults keep their order, and
  // vault ports given as z, a come back as a, z.
  store(R"({"keepRunning": false, "mcp": {"excludedVaults": ["b\"q", "a"], "vaultPorts": {"z": 9001, "a": 9000}}})");
  autostart_->set_enabled(true);
  EXPECT_EQ(call("app_settings_get").body,
            R"({"trayIcon":true,"keepRunning":false,"autoUpdate":true,"mcp":{"enabled":false,"port":7373,)"
            R"("readOnly":false,"excludedVaults":["b\"q","a"],"vaultPorts":{"a":9000,"z":9001}},)"
            R"("notifications":{"comment":true,"share":true,"mention":true,"resolved":true},"openAtLogin":true})");
  // A login state that cannot be found out reads as off.
  autostart_->fail_query("no session");
  // Autostart is still switched on in the fake, so the false comes from the failed query.
  EXPECT_NE(call("app_settings_get").body.find(R"("openAtLogin":false)"), std::string::npos);
}

TEST_F(SettingsCommandsTest, SetSavesAppliesAndAnswersWithTheViewReadAgain) {
  // Holds unknown keys on two levels; they must be skipped without failing the request.
  const Reply reply = set({{"trayIcon", false},
                           {"openAtLogin", true},
                           {"unknown", {1, 2}},
                           {"notifications", {{"share", false}, {"extra", "x"}}}});
  EXPECT_EQ(reply.body,
            R"({"trayIcon":false,"keepRunning":true,"autoUpdate":true,"mcp":{"enabled":false,"port":7373,)"
            R"("readOnly":false,"excludedVaults":[],"vaultPorts":{}},"notifications":{"comment":true,"share":false,)"
            R"("mention":true,"resolved":true},"openAtLogin":true})");
  // One call for one set, with the new value.
  EXPECT_EQ(shell_->tray, std::vector<bool>{false});
  EXPECT_TRUE(autostart_->enabled());
  // The login state belongs to the platform and unknown keys are dropped, so neither may reach the
  // file.
  const std::string file = fs::read_file(settings_file());
  EXPECT_EQ(file.find("unknown"), std::string::npos);
  EXPECT_EQ(file.find("openAtLogin"), std::string::npos);
  EXPECT_FALSE(load_app_settings(*app_).notifications.share);
}

TEST_F(SettingsCommandsTest, BadArgumentsAreRefusedAndChangeNothing) {
  // Expected where reading the argument fails. The last case, port 1023, reads well and fails the
  // range check, so its text comes without the prefix.
  const std::string prefix = "invalid args `settings` for command `app_settings_set`: ";
  struct Case {
    nlohmann::json payload;
    std::string error;
  } cases[] = {
      {nlohmann::json::object(), prefix + "command app_settings_set missing required key settings"},
      {{{"settings", "x"}}, prefix + "invalid type: string \"x\", expected struct AppSettingsView"},
      {{{"settings", nlohmann::json::object()}}, prefix + "missing field `openAtLogin`"},
      {{{"settings", {{"openAtLogin", nullptr}}}}, prefix + "invalid type: null, expected a boolean"},
      {{{"settings", {{"openAtLogin", false}, {"trayIcon", "yes"}}}},
       prefix + "invalid type: string \"yes\", expected a boolean"},
      {{{"settings", {{"openAtLogin", false}, {"mcp", {{"port", 65536}}}}}},
       prefix + "invalid value: integer `65536`, expected u16"},
      {{{"settings", {{"openAtLogin", false}, {"mcp", {{"port", -1}}}}}},
       prefix + "invalid value: integer `-1`, expected u16"},
      {{{"settings", {{"openAtLogin", false}, {"mcp", {{"port", 7373.5}}}}}},
       prefix + "invalid type: floating point `7373.5`, expected u16"},
      {{{"settings", {{"openAtLogin", false}, {"mcp", {{"vaultPorts", {{"a", true}}}}}}}},
       prefix + "invalid type: boolean `true`, expected u16"},
      {{{"settings", {{"openAtLogin", false}, {"mcp", {{"excludedVaults", {1}}}}}}},
       prefix + "invalid type: integer `1`, expected a string"},
      {{{"settings", {{"openAtLogin", false}, {"mcp", true}}}},
       prefix + "invalid type: boolean `true`, expected struct McpSettings"},
      {{{"settings", {{"openAtLogin", false}, {"mcp", {{"port", 1023}}}}}}, "choose a port from 1024 to 65535"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("app_settings_set", c.payload), Reply::error(c.error)) << c.payload.dump();
  }
  // No file existed before the loop, so its absence shows that not one of the refused requests
  // saved.
  EXPECT_FALSE(stdfs::exists(settings_file()));
  EXPECT_TRUE(shell_->tray.empty());
  EXPECT_EQ(autostart_->changes(), 0);

  // Both ends of the allowed range are accepted.
  for (int port : {1024, 65535}) {
    EXPECT_EQ(set({{"openAtLogin", false}, {"mcp", {{"port", port}}}}).kind, Reply::Kind::Json) << port;
  }
}

TEST_F(SettingsCommandsTest, StoredVaultPortsAreKeptAndAllPortsChecked) {
  store(R"({"mcp": {"vaultPorts": {"kept": 9000}}})");
  // The request names "new" alone; "kept" must be carried over from the file.
  Reply reply = set({{"openAtLogin", false}, {"mcp", {{"vaultPorts", {{"new", 9001}}}}}});
  EXPECT_NE(reply.body.find(R"("vaultPorts":{"kept":9000,"new":9001})"), std::string::npos) << reply.body;

  // The stored text is the file before the request, and `mcp` is that part of the request. Clashes
  // are tried between two vaults, between a vault and the main port, and between the main port and
  // a carried-over entry.
  struct Case {
    std::string stored;
    nlohmann::json mcp;
    std::string error;
  } cases[] = {
      {R"({})", {{"vaultPorts", {{"a", 8000}, {"b", 8000}}}}, "port 8000 is already used by another vault"},
      {R"({})", {{"port", 8000}, {"vaultPorts", {{"a", 8000}}}}, "port 8000 is already used by another vault"},
      {R"({"mcp": {"vaultPorts": {"a": 8000}}})", {{"port", 8000}}, "port 8000 is already used by another vault"},
      {R"({"mcp": {"vaultPorts": {"a": 80}}})", nlohmann::json::object(), "choose a port from 1024 to 65535"},
      {R"({})", {{"vaultPorts", {{"a", 1023}}}}, "choose a port from 1024 to 65535"},
  };
  for (const auto& c : cases) {
    store(c.stored);
    EXPECT_EQ(set({{"openAtLogin", false}, {"mcp", c.mcp}}), Reply::error(c.error)) << c.stored << c.mcp.dump();
    // Compares bytes: the stored text is not laid out as the writer would do it, so even saving
    // equal settings again would show.
    EXPECT_EQ(fs::read_file(settings_file()), c.stored) << "nothing changed";
  }
  // Giving the clashing vault another port resolves a clash with a carried-over entry.
  store(R"({"mcp": {"vaultPorts": {"a": 8000}}})");
  // The main port takes 8000 while the request moves a to 8001, so the stored 8000 is not carried
  // over and nothing clashes.
  reply = set({{"openAtLogin", false}, {"mcp", {{"port", 8000}, {"vaultPorts", {{"a", 8001}}}}}});
  EXPECT_NE(reply.body.find(R"("port":8000,"readOnly":false,"excludedVaults":[],"vaultPorts":{"a":8001})"),
            std::string::npos)
      << reply.body;
}

TEST_F(SettingsCommandsTest, OnlyAChangedMcpSettingRestartsTheService) {
  // Enabling differs from the default of off, which counts as an MCP change and starts the service
  // once.
  Reply reply = set({{"openAtLogin", false}, {"mcp", {{"enabled", true}}}});
  EXPECT_EQ(starts_, 1);
  // The restart gave the served vault a port and saved it; the reply shows it.
  EXPECT_NE(reply.body.find(R"("vaultPorts":{"v1":7374})"), std::string::npos) << reply.body;
  const auto pid = mcp_child_pid(*mcp_);
  ASSERT_TRUE(pid);

  // Sends the reply back as the next request, with the port 7374 it reported, so the MCP part
  // equals the stored one and the other changes must not restart the service.
  nlohmann::json same = nlohmann::json::parse(reply.body);
  same["trayIcon"] = false;
  same["keepRunning"] = false;
  same["notifications"]["share"] = false;
  same["openAtLogin"] = true;
  EXPECT_EQ(set(same).kind, Reply::Kind::Json);
  EXPECT_EQ(starts_, 1);
  // The same process id shows that the companion was left running, not replaced.
  EXPECT_EQ(mcp_child_pid(*mcp_), pid);

  same["mcp"]["enabled"] = false;
  EXPECT_EQ(set(same).kind, Reply::Kind::Json);
  EXPECT_EQ(mcp_child_pid(*mcp_), std::nullopt) << "turning it off stops the companion";
  // Signal 0 sends nothing and just asks whether the process exists. An exited child that has not
  // been waited for would still be found, so -1 shows that it was reaped as well.
  EXPECT_EQ(::kill(*pid, 0), -1);
}

// The settings lock is not re-entrant: what a change calls back into (the tray, the service's vault
// list) may read the settings and finds the change saved. A lock taken twice on one thread would
// hang here until the test's time-out.
TEST_F(SettingsCommandsTest, CallbacksOfAChangeReadTheSavedSettings) {
  std::vector<bool> tray_read;
  // This load takes the settings lock itself, so it would hang if the command still held it while
  // calling the shell.
  shell_->on_tray = [&] { tray_read.push_back(load_app_settings(*app_).tray_icon); };
  std::vector<bool> enabled_read;
  // Replaces the fixture's hook with one that also loads the settings, from inside the service's
  // start.
  mcp_->list_vaults = [&](const App& app) {
    enabled_read.push_back(load_app_settings(app).mcp.enabled);
    return vaults_;
  };
  const Reply reply = set({{"trayIcon", false}, {"openAtLogin", false}, {"mcp", {{"enabled", true}}}});
  EXPECT_NE(reply.body.find(R"("vaultPorts":{"v1":7374})"), std::string::npos) << reply.body;
  // One read, already giving the new value: the save comes before the tray call.
  EXPECT_EQ(tray_read, std::vector<bool>{false});
  // Needed because all_of is true for an empty list, which would hide a hook that never ran.
  ASSERT_FALSE(enabled_read.empty());
  EXPECT_TRUE(std::all_of(enabled_read.begin(), enabled_read.end(), [](bool on) { return on; }));
  EXPECT_EQ(starts_, 1);
}

// set_enabled prepares the fake without adding to changes(), so the counter shows just what the
// commands did.
TEST_F(SettingsCommandsTest, StartAtLoginIsSwitchedOnlyWhenItDiffers) {
  EXPECT_EQ(set({{"openAtLogin", false}}).kind, Reply::Kind::Json);
  EXPECT_EQ(autostart_->changes(), 0);
  autostart_->set_enabled(true);
  EXPECT_EQ(set({{"openAtLogin", true}}).kind, Reply::Kind::Json);
  EXPECT_EQ(autostart_->changes(), 0);
  EXPECT_EQ(set({{"openAtLogin", false}}).kind, Reply::Kind::Json);
  // The state was on and off is wanted: the one real difference so far, and so the first change.
  EXPECT_EQ(autostart_->changes(), 1);
  EXPECT_FALSE(autostart_->enabled());

  // A state that cannot be asked: enable when wanted, leave alone otherwise.
  autostart_->fail_query("no session bus");
  EXPECT_EQ(set({{"openAtLogin", false}}).kind, Reply::Kind::Json);
  EXPECT_EQ(autostart_->changes(), 1);
  // Enable is called although the state is unknown, which raises the counter from 1 to 2.
  EXPECT_EQ(set({{"openAtLogin", true}}).kind, Reply::Kind::Json);
  EXPECT_EQ(autostart_->changes(), 2);
  EXPECT_TRUE(autostart_->enabled());
}

TEST_F(SettingsCommandsTest, AFailedLoginSwitchFailsAfterSavingAndWithoutARestart) {
  // Makes the switch itself fail, while asking for the state still works.
  autostart_->fail_changes("Permission denied (os error 13)");
  EXPECT_EQ(set({{"openAtLogin", true}, {"trayIcon", false}, {"mcp", {{"enabled", true}}}}),
            Reply::error("Permission denied (os error 13)"));
  // The tray step comes before the login step, so it has taken effect despite the error reply.
  EXPECT_EQ(shell_->tray, std::vector<bool>{false});
  // The MCP setting did change, but the error ends the command before the restart.
  EXPECT_EQ(starts_, 0);
  const Reply view = call("app_settings_get");
  // The file keeps the whole request, while openAtLogin reports the real state, which is still
  // off.
  EXPECT_NE(view.body.find(R"("trayIcon":false)"), std::string::npos);
  EXPECT_NE(view.body.find(R"("enabled":true)"), std::string::npos);
  EXPECT_NE(view.body.find(R"("openAtLogin":false)"), std::string::npos);
}

}  // namespace
}  // namespace korvel::desktop
