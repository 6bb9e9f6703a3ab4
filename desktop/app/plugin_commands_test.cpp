/*
 * Exercises the plugin commands through a recording host, so that replies and window-system calls
 * can be compared without a display. The base fixture's call helper asks the permission table
 * first and then runs the command, as a page's call would go; a few tests skip the helper to
 * choose the scopes or the payload themselves. The updater fixture adds an installed copy in a
 * temporary folder and a signed package served by in-memory fetch and download functions. Updater
 * work runs in place here, so its reply and its changes on disk can be checked as soon as the call
 * returns.
 */
#include "desktop/app/plugin_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/fs.hpp"
#include "desktop/testing/update.hpp"
#include "desktop/testing/app.hpp"
#include "build_version.hpp"

namespace korvel::desktop {
namespace {

using testing::FakeShell;
using testing::TestApp;

// Writes the calls it receives to one log, so a test can check both their order and that a refused
// call did not arrive. Results come from the public fields, which a test sets before the call.
class FakeHost : public PluginHost {
 public:
  std::vector<std::string> log;
  std::vector<MessageDialog> dialogs;
  std::string dialog_answer = "Ok";
  std::optional<std::string> open_error;
  std::optional<std::string> notify_error;
  std::vector<std::string> windows = {"main", "about"};

  bool known(const std::string& w) const { return std::find(windows.begin(), windows.end(), w) != windows.end(); }

  // Answers before returning, so the reply is there when run_plugin_command returns. The dialog is
  // kept whole because the reply shows only the chosen text, not the labels or the dismissal
  // answer.
  void show_message(const std::string& window, const MessageDialog& d, std::function<void(std::string)> done) override {
    log.push_back("message " + window);
    dialogs.push_back(d);
    done(dialog_answer);
  }
  std::optional<std::string> open_url(const std::string& url) override {
    log.push_back("open " + url);
    return open_error;
  }
  // Like the other window members, logs before checking the label, so a call for an unknown window
  // leaves a log entry even though it gives false.
  bool set_theme(const std::string& window, const std::optional<std::string>& theme) override {
    log.push_back("theme " + window + " " + theme.value_or("system"));
    return known(window);
  }
  bool set_title(const std::string& window, const std::string& title) override {
    log.push_back("title " + window + " " + title);
    return known(window);
  }
  bool toggle_maximize(const std::string& window) override {
    log.push_back("maximize " + window);
    return known(window);
  }
  bool start_dragging(const std::string& window) override {
    log.push_back("drag " + window);
    return known(window);
  }
  bool close_window(const std::string& window) override {
    log.push_back("close " + window);
    return known(window);
  }
  bool has_window(const std::string& window) override { return known(window); }
  void emit_to(const std::string& window, const std::string& event, const std::string& payload) override {
    log.push_back("emit_to " + window + " " + event + " " + payload);
  }
  std::optional<std::string> notify(const std::string& title, const std::string& body) override {
    log.push_back("notify " + title + "|" + body);
    return notify_error;
  }
  std::optional<std::string> schedule_restart() override {
    log.push_back("restart");
    return std::nullopt;
  }
};

class PluginCommands : public ::testing::Test {
 protected:
  TestApp t;
  context::AppContext ctx = context::build_app_context_with({}, context::builtin_icon_png(), {});
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  // host is copied here, so it must be declared earlier; both pointers then refer to one FakeHost.
  // ctx is held by address, so a test's later changes to it reach the commands. run_in_background
  // stays empty, which makes updater work run inside the call.
  PluginServices services{t.app, &ctx, host};

  // Runs a call through the permission table and the command, as the shell does.
  Reply call(const std::string& name, nlohmann::json args = nlohmann::json::object(), const std::string& window = "main") {
    const auto acl = context::check_call(ctx.permissions, name, window, true, false);
    // A call the table denies ends here with the table's own error text and does not reach the
    // command or the host.
    if (!acl.allowed) return Reply::error(acl.error);
    CommandCall c;
    c.name = name;
    c.payload = std::move(args);
    c.window = window;
    // Replies are collected in a list instead of a single variable so that a command answering
    // twice, or not at all, fails the size check.
    std::vector<Reply> replies;
    run_plugin_command(services, c, acl.scopes, [&](Reply r) { replies.push_back(std::move(r)); });
    EXPECT_EQ(replies.size(), 1u) << name;
    return replies.empty() ? Reply::error("no reply") : replies[0];
  }
};

TEST_F(PluginCommands, VersionFromBothWindows) {
  // The adjacent literals join into the version wrapped in quotes, which is the JSON text of a
  // string.
  EXPECT_EQ(call("plugin:app|version", {}, "main"), Reply::json_text("\"" KORVEL_VERSION "\""));
  EXPECT_EQ(call("plugin:app|version", {}, "about"), Reply::json_text("\"" KORVEL_VERSION "\""));
}

TEST_F(PluginCommands, MessageBoxesAnswerTheChosenButton) {
  EXPECT_EQ(call("plugin:dialog|message", {{"message", "Saved"}, {"title", "Korvel"}, {"kind", "info"}}),
            Reply::json_text("\"Ok\""));
  ASSERT_EQ(host->dialogs.size(), 1u);
  EXPECT_EQ(host->dialogs[0].message, "Saved");
  EXPECT_EQ(host->dialogs[0].buttons, std::vector<std::string>{"Ok"});

  // The host's answer is set apart from the box's contents, so this shows that the reply carries
  // what the host reported and not a default.
  host->dialog_answer = "No";
  EXPECT_EQ(call("plugin:dialog|message", {{"message", "Install?"}, {"buttons", "YesNo"}}, "about"),
            Reply::json_text("\"No\""));
  EXPECT_EQ(host->dialogs[1].buttons, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(host->dialogs[1].dismissed, "No");
  EXPECT_EQ(host->dialogs[1].title, "Korvel");  // no title: the product's name
  EXPECT_EQ(host->log.back(), "message about");

  host->dialog_answer = "Go";
  // The nested braces build {"OkCancelCustom": ["Go", "Stop"]}. Its texts serve as labels and as
  // answers, and the second one is the answer for a box closed without a button.
  EXPECT_EQ(call("plugin:dialog|message", {{"message", "m"}, {"buttons", {{"OkCancelCustom", {"Go", "Stop"}}}}}),
            Reply::json_text("\"Go\""));
  EXPECT_EQ(host->dialogs[2].labels, (std::vector<std::string>{"Go", "Stop"}));
  EXPECT_EQ(host->dialogs[2].dismissed, "Stop");

  EXPECT_EQ(call("plugin:dialog|message", {{"title", "x"}}),
            Reply::error("command plugin:dialog|message missing required key message"));
  EXPECT_EQ(call("plugin:dialog|message", {{"message", "m"}, {"kind", "shout"}}).kind, Reply::Kind::Error);
  EXPECT_EQ(call("plugin:dialog|message", {{"message", "m"}, {"buttons", "Maybe"}}).kind, Reply::Kind::Error);
  EXPECT_EQ(host->dialogs.size(), 3u);  // bad arguments show nothing
}

TEST_F(PluginCommands, OpenerKeepsToItsScope) {
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://korvel.app/help"}}), Reply::null());
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "mailto:help@korvel.app"}}, "about"), Reply::null());
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "http://korvel.app/"}}),
            Reply::error("Not allowed to open url http://korvel.app/"));
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}),
            Reply::error("Not allowed to open url file:///etc/passwd"));
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://x.example/"}, {"with", "firefox"}}).kind,
            Reply::Kind::Error);
  // Five calls were made but two addresses are logged: the scope refusals and the named program
  // were stopped before the host was asked to open anything.
  EXPECT_EQ(host->log, (std::vector<std::string>{"open https://korvel.app/help", "open mailto:help@korvel.app"}));
  host->open_error = "no handler";
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://korvel.app/"}}), Reply::error("no handler"));
  // Without the grant's scope nothing opens at all.
  CommandCall c{"plugin:opener|open_url", nlohmann::json{{"url", "https://korvel.app/"}}, {}, "main"};
  std::vector<Reply> replies;
  // Called directly, since the call helper would supply the scopes from the permission table. The
  // same address got through to the host just above, so the empty scope list is what makes the
  // difference.
  run_plugin_command(services, c, {}, [&](Reply r) { replies.push_back(r); });
  EXPECT_EQ(replies, std::vector<Reply>{Reply::error("Not allowed to open url https://korvel.app/")});
}

TEST_F(PluginCommands, WindowCommandsActOnTheCallingWindow) {
  EXPECT_EQ(call("plugin:window|set_theme", {{"value", "dark"}}), Reply::null());
  // A null value is accepted and reaches the host as no theme, which the fake logs as "system".
  EXPECT_EQ(call("plugin:window|set_theme", {{"value", nullptr}}, "about"), Reply::null());
  EXPECT_EQ(call("plugin:window|set_title", {{"value", "Notes - Korvel"}}), Reply::null());
  EXPECT_EQ(call("plugin:window|internal_toggle_maximize"), Reply::null());
  EXPECT_EQ(call("plugin:window|start_dragging", {}, "about"), Reply::null());
  EXPECT_EQ(call("plugin:window|close", {}, "about"), Reply::null());
  EXPECT_EQ(host->log, (std::vector<std::string>{"theme main dark", "theme about system", "title main Notes - Korvel",
                                                 "maximize main", "drag about", "close about"}));
  EXPECT_EQ(call("plugin:window|set_theme", {{"value", "sepia"}}).kind, Reply::Kind::Error);
  // The label overrides the calling window, so the error names "gone" and not "main".
  EXPECT_EQ(call("plugin:window|set_title", {{"value", "x"}, {"label", "gone"}}), Reply::error("window not found: gone"));
  // Closing is granted to the about window but not to main, so this is refused by the permission
  // table before window_command runs.
  EXPECT_EQ(call("plugin:window|close", {}, "main"), Reply::error("Command plugin:window|close not allowed by ACL"));
}

TEST_F(PluginCommands, EventsGoToAllPagesOrOneWindow) {
  EXPECT_EQ(call("plugin:event|emit", {{"event", "korvel://theme"}, {"payload", {{"a", 1}}}}), Reply::null());
  EXPECT_EQ(t.shell->events(), (std::vector<FakeShell::Event>{{"korvel://theme", "{\"a\":1}"}}));
  // No payload is given, so the event carries the JSON text null, as the log below shows.
  EXPECT_EQ(call("plugin:event|emit_to", {{"target", "main"}, {"event", "x"}}, "about"), Reply::null());
  EXPECT_EQ(call("plugin:event|emit_to", {{"target", {{"kind", "WebviewWindow"}, {"label", "about"}}}, {"event", "y"},
                                          {"payload", "p"}}),
            Reply::null());
  // A closed or unknown target still counts as success. The log below has no entry for "nobody",
  // which shows that the event was dropped before emit_to.
  EXPECT_EQ(call("plugin:event|emit_to", {{"target", "nobody"}, {"event", "z"}}), Reply::null());
  EXPECT_EQ(host->log, (std::vector<std::string>{"emit_to main x null", "emit_to about y \"p\""}));
  EXPECT_EQ(call("plugin:event|emit", {{"event", "bad name"}}), Reply::error("invalid event name bad name"));
  EXPECT_EQ(call("plugin:event|emit", {{"event", ""}}), Reply::error("invalid event name "));
  // The id comes from a counter shared by the whole process, so its value depends on which tests
  // ran before; only the kind of reply is compared.
  EXPECT_EQ(call("plugin:event|listen", {{"event", "korvel://menu"}}).kind, Reply::Kind::Json);
  EXPECT_EQ(call("plugin:event|unlisten", {{"event", "korvel://menu"}, {"eventId", 1}}), Reply::null());
  EXPECT_EQ(call("plugin:event|emit", {{"event", "x"}}, "nowhere"), Reply::error("Command plugin:event|emit not allowed by ACL"));
}

TEST_F(PluginCommands, NotificationsFromTheMainWindowOnly) {
  EXPECT_EQ(call("plugin:notification|is_permission_granted"), Reply::json(true));
  EXPECT_EQ(call("plugin:notification|request_permission"), Reply::json("granted"));
  EXPECT_EQ(call("plugin:notification|notify", {{"options", {{"title", "Ann"}, {"body", "replied · Notes"}}}}),
            Reply::null());
  EXPECT_EQ(call("plugin:notification|batch",
                 {{"notifications", nlohmann::json::array({{{"title", "A"}}, {{"title", "B"}, {"body", "b"}}})}}),
            Reply::null());
  // The batch keeps its order, and an entry without a body is shown with an empty one, hence
  // "notify A|".
  EXPECT_EQ(host->log, (std::vector<std::string>{"notify Ann|replied · Notes", "notify A|", "notify B|b"}));
  EXPECT_EQ(call("plugin:notification|notify", {{"options", {{"body", "x"}}}}), Reply::error("a notification needs a title"));
  // The braces give a JSON null as the payload, which is reported like an object lacking the key.
  EXPECT_EQ(call("plugin:notification|notify", {}), Reply::error("command plugin:notification|notify missing required key options"));
  host->notify_error = "no notification server";
  EXPECT_EQ(call("plugin:notification|notify", {{"options", {{"title", "T"}}}}), Reply::error("no notification server"));
  EXPECT_EQ(call("plugin:notification|get_active"), Reply::json(Json::array()));
  EXPECT_EQ(call("plugin:notification|notify", {{"options", {{"title", "T"}}}}, "about"),
            Reply::error("Command plugin:notification|notify not allowed by ACL"));
}

TEST_F(PluginCommands, RestartSchedulesTheNewProcessThenExits) {
  EXPECT_EQ(call("plugin:process|restart", {}, "about"), Reply::null());
  EXPECT_EQ(host->log, std::vector<std::string>{"restart"});
  // The exit goes through the app to the shell, not the host, so it is checked apart from the log.
  // Code 0 marks an ordinary exit.
  EXPECT_EQ(t.shell->exit_codes(), std::vector<int>{0});
  EXPECT_EQ(call("plugin:process|exit", {{"code", 3}}), Reply::error("Command plugin:process|exit not allowed by ACL"));
}

TEST_F(PluginCommands, LaunchLinksAreNullWithoutTheService) {
  EXPECT_EQ(call("plugin:deep-link|get_current"), Reply::null());
  EXPECT_EQ(call("plugin:deep-link|get_current", {}, "about"),
            Reply::error("Command plugin:deep-link|get_current not allowed by ACL"));
}

TEST_F(PluginCommands, UpdaterWithoutAKeyNeverFetches) {
  ctx.updater.pubkey = "";
  bool fetched = false;
  // The fake only notes that it ran, so the checks on fetched show that the refusals came before
  // any request for the feed.
  services.fetch = [&](const std::string&) {
    fetched = true;
    return updater::FetchResult{200, "{}"};
  };
  EXPECT_EQ(call("plugin:updater|check"), Reply::error("updates cannot be verified: this build has no update public key"));
  EXPECT_FALSE(fetched);
  // Only the kind is compared because these commands need not fail at the same check or with the
  // same text. download and install are not offered as separate steps.
  for (const char* cmd : {"download", "install", "download_and_install"}) {
    EXPECT_EQ(call(std::string("plugin:updater|") + cmd, {}, "about").kind, Reply::Kind::Error) << cmd;
  }
  EXPECT_FALSE(fetched);
}

// An installed copy at 0.1.35 and a feed offering 0.1.36, served by fakes.
class PluginUpdates : public PluginCommands {
 protected:
  // Lays out an install as a folder per version plus a relative "current" link to the one in use.
  // The executable is given by its path inside the version folder. The fakes read their members
  // when called, so a test may still change the package or the feed after this.
  void SetUp() override {
    std::filesystem::create_directories(root / "0.1.35");
    std::ofstream(root / "0.1.35/korvel_desktop") << "old";
    std::filesystem::create_directory_symlink("0.1.35", root / "current");
    ctx.version = "0.1.35";
    ctx.updater.pubkey = maker.pubkey();
    services.executable = root / "0.1.35/korvel_desktop";
    services.fetch = [this](const std::string& url) {
      fetched.push_back(url);
      const nlohmann::json manifest = {
          {"version", "0.1.36"},
          {"platforms", {{services.target, {{"url", "https://releases.example/korvel-0.1.36.tar.gz"}, {"signature", signature}}}}}};
      return updater::FetchResult{200, manifest.dump()};
    };
    services.download = [this](const std::string& url, const updater::Progress& progress) {
      // Feed and package addresses go into the same list, so a test can check that the feed was
      // read first and that nothing was requested after a refusal.
      fetched.push_back(url);
      // Four reports give three events: 0 percent, about half, the same half again, which is
      // dropped, and 100.
      progress(0, package.size());
      progress(package.size() / 2, package.size());
      progress(package.size() / 2, package.size());  // the same percent again: no second event
      progress(package.size(), package.size());
      return package;
    };
  }
  testing::Signer maker;
  testing::TempDir temp;
  // Members are initialised in the order they are declared, so root must follow temp, and
  // signature must follow both maker and package. Moving one of them up would read a member that
  // has not been built yet.
  const std::filesystem::path root = temp.path();
  std::string package = testing::archive_of({{"korvel_desktop", "new", 0755}});
  std::string signature = maker.sign(package);
  std::vector<std::string> fetched;
};

TEST_F(PluginUpdates, AnInstalledCopyDownloadsVerifiesAndSwitches) {
  EXPECT_EQ(call("plugin:updater|can_install", {}, "about"), Reply::json_text(R"({"canInstall":true,"reason":null})"));
  EXPECT_EQ(call("plugin:updater|download_and_install", {}, "about"), Reply::null());
  EXPECT_EQ(fetched, (std::vector<std::string>{ctx.updater.endpoints[0], "https://releases.example/korvel-0.1.36.tar.gz"}));
  // The link now names the new version while the old folder keeps its contents, so the switch is
  // made by the link and not by overwriting the running program.
  EXPECT_EQ(std::filesystem::read_symlink(root / "current"), "0.1.36");
  EXPECT_EQ(fs::read_file(root / "0.1.36/korvel_desktop"), "new");
  EXPECT_EQ(fs::read_file(root / "0.1.35/korvel_desktop"), "old");
  // Progress reaches the pages once per percent.
  const std::string total = std::to_string(package.size());
  EXPECT_EQ(t.shell->events(), (std::vector<FakeShell::Event>{
                                   {"korvel://update-progress", R"({"received":0,"total":)" + total + "}"},
                                   {"korvel://update-progress", R"({"received":)" + std::to_string(package.size() / 2) + R"(,"total":)" + total + "}"},
                                   {"korvel://update-progress", R"({"received":)" + total + R"(,"total":)" + total + "}"}}));
}

// One confirmation installs an update once: while the about window installs it, a check from
// another window (the daily one, the menu's) offers nothing, and once it is installed, until the
// restart, only a newer one.
TEST_F(PluginUpdates, AnUpdateBeingInstalledIsNotOfferedAgain) {
  // Replies given to the main window while the about window's download is still in progress.
  std::vector<Reply> meanwhile;
  const auto download = services.download;
  services.download = [&](const std::string& url, const updater::Progress& progress) {
    // Calls back in from the middle of the download, on the same thread. This works only because
    // the updater does not hold its mutex while downloading; with the lock held, the nested calls
    // could not go on. The guard makes the nested calls once, even if one of them were to reach
    // this function.
    if (meanwhile.empty()) {
      meanwhile.push_back(call("plugin:updater|check", {}, "main"));
      meanwhile.push_back(call("plugin:updater|download_and_install", {}, "main"));
    }
    return download(url, progress);
  };
  EXPECT_EQ(call("plugin:updater|download_and_install", {}, "about"), Reply::null());
  EXPECT_EQ(meanwhile, (std::vector<Reply>{Reply::error("an update is being installed"),
                                           Reply::error("an update is being installed")}));
  // ctx.version is still 0.1.35 here, so the feed's 0.1.36 would look newer. The reply is null
  // because the check compares against the version recorded as installed.
  EXPECT_EQ(call("plugin:updater|check", {}, "main"), Reply::null());
  EXPECT_EQ(std::filesystem::read_symlink(root / "current"), "0.1.36");
}

TEST_F(PluginUpdates, RefusalsLeaveTheRunningVersion) {
  // A changed byte after signing: downloaded, refused, nothing unpacked.
  package[package.size() / 2] ^= 1;
  // The signature was made from the unchanged package when the fixture was built, so flipping one
  // bit in the middle is enough to break the match.
  EXPECT_EQ(call("plugin:updater|download_and_install"), Reply::error("the update package does not match its signature"));
  EXPECT_EQ(std::filesystem::read_symlink(root / "current"), "0.1.35");
  EXPECT_FALSE(std::filesystem::exists(root / "0.1.36"));
  // A refused install leaves the update on offer.
  const Reply offered = call("plugin:updater|check", {}, "main");
  // This also shows that the failed install gave up its claim; otherwise the check would answer
  // that an update is being installed.
  EXPECT_EQ(offered.kind, Reply::Kind::Json);
  EXPECT_NE(offered, Reply::null());

  // A copy that is not installed says why and downloads nothing.
  fetched.clear();
  // Takes effect without rebuilding anything, since each updater call reads the path from services
  // again.
  services.executable = root / "elsewhere/korvel_desktop";
  const std::string why = "this copy of Korvel runs from " + (root / "elsewhere").string() +
                          ", not from a folder the install script made, so it cannot replace itself";
  EXPECT_EQ(call("plugin:updater|can_install"), Reply::json_text(nlohmann::json{{"canInstall", false}, {"reason", why}}.dump()));
  EXPECT_EQ(call("plugin:updater|download_and_install"), Reply::error(why));
  // fetched was emptied before these calls, so it shows that not even the feed was read: the
  // install location is checked before the network is used.
  EXPECT_TRUE(fetched.empty());
}

TEST_F(PluginCommands, RawBodiesAreRefusedWithTheCommandLayersText) {
  // The payload is a plain string, not a JSON object, and the scope list is empty. The error
  // speaks of the payload and not of the scope, which shows that the url argument is read before
  // the scope check.
  CommandCall c{"plugin:opener|open_url", std::string("https://x"), {}, "main"};
  std::vector<Reply> replies;
  run_plugin_command(services, c, {}, [&](Reply r) { replies.push_back(r); });
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0],
            Reply::error("command plugin:opener|open_url expected a value for key url but the IPC call used a bytes payload"));
}

}  // namespace
}  // namespace korvel::desktop
