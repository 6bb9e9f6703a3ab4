#include "desktop/app/lifecycle.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "desktop/src/localmcp/local_mcp.hpp"
#include "desktop/src/lib/settings.hpp"
#include "desktop/testing/app.hpp"
#include "desktop/src/vaults/vaults.hpp"

namespace korvel::desktop {
namespace {

class FakeWindows : public WindowHost {
 public:
  bool hide_window(const std::string& label) override {
    hidden.push_back(label);
    return hide_works;
  }
  bool tray_icon_shown() const override { return tray_shown; }
  bool ask_page_to_close(const std::string& label) override {
    asked.push_back(label);
    return page_answers;
  }
  std::vector<std::string> hidden;
  std::vector<std::string> asked;
  bool page_answers = false;
  bool hide_works = true;
  bool tray_shown = true;
};

class CloseHandling : public ::testing::Test {
 protected:
  void SetUp() override {
    t.app.manage(std::make_shared<Vaults>());
    t.app.manage(std::make_shared<LocalMcp>());
  }
  void set_keep_running(bool keep) {
    AppSettings settings;
    settings.keep_running = keep;
    std::filesystem::create_directories(*t.app.paths().config_dir);
    ASSERT_EQ(save_app_settings(t.app, settings), std::nullopt);
  }
  testing::TestApp t;
  FakeWindows windows;
};

TEST_F(CloseHandling, WithoutASettingsFileTheMainWindowHidesAndTheProgramKeepsRunning) {
  EXPECT_TRUE(on_main_window_event(t.app, windows, "main", WindowEvent::CloseRequested));
  EXPECT_EQ(windows.hidden, std::vector<std::string>{"main"});
  EXPECT_TRUE(t.shell->exit_codes().empty());
}

TEST_F(CloseHandling, KeepRunningIsReadAtEachCloseRequest) {
  set_keep_running(false);
  EXPECT_TRUE(on_main_window_event(t.app, windows, "main", WindowEvent::CloseRequested));
  EXPECT_TRUE(windows.hidden.empty());
  EXPECT_EQ(t.shell->exit_codes(), std::vector<int>{0});

  set_keep_running(true);  // changed while running: the next close hides
  EXPECT_TRUE(on_main_window_event(t.app, windows, "main", WindowEvent::CloseRequested));
  EXPECT_EQ(windows.hidden, std::vector<std::string>{"main"});
  EXPECT_EQ(t.shell->exit_codes(), std::vector<int>{0});
}

// Keeping running hides the window only while a tray icon can bring it back; on a desktop with no
// tray (or with the icon switched off) closing the window quits.
TEST_F(CloseHandling, KeepRunningHidesOnlyWhileATrayIconIsShown) {
  struct Case {
    bool keep_running;
    bool tray_shown;
    bool hides;
  } cases[] = {
      {true, true, true},
      {true, false, false},
      {false, true, false},
      {false, false, false},
  };
  for (const auto& c : cases) {
    testing::TestApp app;
    app.app.manage(std::make_shared<Vaults>());
    app.app.manage(std::make_shared<LocalMcp>());
    AppSettings settings;
    settings.keep_running = c.keep_running;
    std::filesystem::create_directories(*app.app.paths().config_dir);
    ASSERT_EQ(save_app_settings(app.app, settings), std::nullopt);
    FakeWindows host;
    host.tray_shown = c.tray_shown;
    EXPECT_TRUE(on_main_window_event(app.app, host, "main", WindowEvent::CloseRequested));
    EXPECT_EQ(host.hidden.size(), c.hides ? 1u : 0u) << c.keep_running << c.tray_shown;
    EXPECT_EQ(app.shell->exit_codes(), c.hides ? std::vector<int>{} : std::vector<int>{0}) << c.keep_running << c.tray_shown;
  }
}

// Closing for good ends what the page holds: the page is asked first (it may ask the person about
// text not saved yet) and the program ends only once it lets the window close.
TEST_F(CloseHandling, AClosingForGoodAsksThePageFirst) {
  set_keep_running(false);
  windows.page_answers = true;
  EXPECT_TRUE(on_main_window_event(t.app, windows, "main", WindowEvent::CloseRequested));
  EXPECT_EQ(windows.asked, std::vector<std::string>{"main"});
  EXPECT_TRUE(t.shell->exit_codes().empty());
  // With no page to ask, the program ends at once.
  windows.page_answers = false;
  EXPECT_TRUE(on_main_window_event(t.app, windows, "main", WindowEvent::CloseRequested));
  EXPECT_EQ(t.shell->exit_codes(), std::vector<int>{0});
  // Hiding loses nothing: the page is not asked.
  windows.asked.clear();
  set_keep_running(true);
  EXPECT_TRUE(on_main_window_event(t.app, windows, "main", WindowEvent::CloseRequested));
  EXPECT_TRUE(windows.asked.empty());
}

TEST_F(CloseHandling, ACorruptSettingsFileMeansTheDefaultKeepRunning) {
  std::filesystem::create_directories(*t.app.paths().config_dir);
  std::ofstream(*t.app.paths().config_dir / "settings.json") << "{\"keepRunning\": fals";
  EXPECT_TRUE(on_main_window_event(t.app, windows, "main", WindowEvent::CloseRequested));
  EXPECT_EQ(windows.hidden, std::vector<std::string>{"main"});
  EXPECT_TRUE(t.shell->exit_codes().empty());
}

TEST_F(CloseHandling, AFailedHideStillVetoesTheClose) {
  windows.hide_works = false;
  EXPECT_TRUE(on_main_window_event(t.app, windows, "main", WindowEvent::CloseRequested));
  EXPECT_TRUE(t.shell->exit_codes().empty());
}

TEST_F(CloseHandling, OtherWindowsAreLeftToTheDefault) {
  set_keep_running(false);
  for (const char* label : {"about", "Main", "main ", "", "mainx"}) {
    EXPECT_FALSE(on_main_window_event(t.app, windows, label, WindowEvent::CloseRequested)) << label;
  }
  EXPECT_TRUE(windows.hidden.empty());
  EXPECT_TRUE(t.shell->exit_codes().empty());  // closing the about window never ends the program
}

TEST_F(CloseHandling, RunExitAndStartUpNeedTheirManagedState) {
  on_run_event(t.app, RunEvent::Exit);
  start_up_task(t.app);
  EXPECT_TRUE(t.shell->exit_codes().empty());
}

}  // namespace
}  // namespace korvel::desktop
