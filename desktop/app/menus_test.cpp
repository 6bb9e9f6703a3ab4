/*
 * Checks the menu tables, the accelerator translation and the event handlers without a display.
 * The table tests flatten each item into a line of text with describe() and compare whole menus at
 * once, so a changed label, key or order shows up as a difference. The handler tests send ids
 * through dispatch_menu_event and then read two records: the events the page was sent and the
 * calls made on RecordingWindows.
 */
#include "desktop/app/menus.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "desktop/testing/fake_windows.hpp"
#include "desktop/testing/app.hpp"

namespace korvel::desktop {
namespace {

using testing::FakeShell;
using testing::RecordingWindows;

// Gives "---" for a separator, the label in brackets for a predefined item, and id, label and key
// joined by bars for an own one, such as "new-note|New Note|CmdOrCtrl+N". An item without a key
// has no second bar.
std::string describe(const MenuItem& item) {
  switch (item.kind) {
    case MenuItem::Kind::Separator: return "---";
    case MenuItem::Kind::Predefined: return "[" + predefined_label(item) + "]";
    case MenuItem::Kind::Own: return item.id + "|" + item.label + (item.accelerator.empty() ? "" : "|" + item.accelerator);
  }
  return {};
}

TEST(AppMenu, HasTheFiveSubmenusWithTheirItemsInOrder) {
  std::vector<std::pair<std::string, std::vector<std::string>>> actual;
  for (const auto& submenu : app_menu()) {
    std::vector<std::string> items;
    for (const auto& item : submenu.items) items.push_back(describe(item));
    actual.emplace_back(submenu.label, items);
  }
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"Korvel",
       {"about|About Korvel", "---", "check-updates|Check for Updates\u2026", "---", "settings|Settings\u2026|CmdOrCtrl+,",
        "install-cli|Install Command Line Tool\u2026", "---", "[Quit]"}},
      {"File",
       {"new-note|New Note|CmdOrCtrl+N", "daily-note|Today's Daily Note", "---",
        "open-vault|Open Folder as Vault\u2026|CmdOrCtrl+Shift+O", "import|Import Notes\u2026", "---", "[Close Window]"}},
      {"Edit",
       {"[Undo]", "[Redo]", "---", "[Cut]", "[Copy]", "[Paste]", "[Select All]", "---",
        "search|Search in Vault|CmdOrCtrl+Shift+F"}},
      {"View",
       {"command-palette|Command Palette|CmdOrCtrl+P", "quick-switcher|Quick Switcher|CmdOrCtrl+O",
        "graph-view|Graph View", "---", "[Toggle Full Screen]"}},
      {"Window", {"[Minimize]", "[Maximize]"}},
  };
  EXPECT_EQ(actual, expected);
}

TEST(AppMenu, EveryAcceleratorOfTheMenuIsReadable) {
  // Holds the translated keys and not the written ones, so two spellings of one key, such as
  // "Shift+CmdOrCtrl+F" and "CmdOrCtrl+Shift+F", would count as a clash.
  std::set<std::string> seen;
  for (const auto& submenu : app_menu()) {
    for (const auto& item : submenu.items) {
      if (item.accelerator.empty()) continue;
      const auto gtk = gtk_accelerator(item.accelerator);
      ASSERT_TRUE(gtk.has_value()) << item.accelerator;
      EXPECT_TRUE(seen.insert(*gtk).second) << "two items share " << *gtk;
    }
  }
}

TEST(TrayMenu, ShowNewNoteSeparatorQuit) {
  std::vector<std::string> items;
  for (const auto& item : tray_menu()) items.push_back(describe(item));
  EXPECT_EQ(items, (std::vector<std::string>{"tray-show|Show Korvel", "tray-new-note|New Note", "---", "[Quit Korvel]"}));
  // describe() shows only a predefined item's label, so the action behind "Quit Korvel" is checked
  // separately.
  EXPECT_EQ(tray_menu().back().action, Predefined::Quit);
}

// Modifiers come out in a fixed order whatever order they were written in, and a letter becomes
// lower case. In "CmdOrCtrl++" the last plus is the key itself, while "CmdOrCtrl+" has no key and
// is refused. So are a modifier named twice, since CmdOrCtrl and Ctrl are the same one, and
// function keys as high as F25.
TEST(GtkAccelerator, TranslatesTheMenuServiceSyntax) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"CmdOrCtrl+N", "<Control>n"},
      {"CmdOrCtrl+,", "<Control>comma"},
      {"CmdOrCtrl+Shift+O", "<Control><Shift>o"},
      {"Shift+CmdOrCtrl+F", "<Control><Shift>f"},
      {"Ctrl+Alt+Delete", "<Control><Alt>Delete"},
      {"CmdOrCtrl++", "<Control>plus"},
      {"F11", "F11"},
      {"Super+Space", "<Super>space"},
      {"", std::nullopt},
      {"CmdOrCtrl+", std::nullopt},
      {"Hyper+N", std::nullopt},
      {"CmdOrCtrl+Ctrl+N", std::nullopt},
      {"CmdOrCtrl+NN", std::nullopt},
      {"F25", std::nullopt},
      {"CmdOrCtrl+\u00e9", std::nullopt},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(gtk_accelerator(input), expected) << input;
}

TEST(AboutWindow, IsTheFixedSizeAboutPage) {
  const auto config = about_window_config();
  EXPECT_EQ(config.label, "about");
  EXPECT_EQ(config.url, "index.html#/about");
  EXPECT_EQ(config.title, "About Korvel");
  EXPECT_EQ(config.width, 420);
  EXPECT_EQ(config.height, 580);
  EXPECT_TRUE(config.center);
  EXPECT_FALSE(config.resizable);
  EXPECT_FALSE(config.minimizable);
  EXPECT_FALSE(config.maximizable);
  EXPECT_TRUE(config.closable);
  EXPECT_TRUE(config.visible);
}

class MenuHandlers : public ::testing::Test {
 protected:
  std::vector<FakeShell::Event> events() const { return t.shell->events(); }
  // The event's payload is the id as a JSON string, quotes included. Nothing is escaped here, so
  // ids in these tests must be free of quotes and backslashes.
  static FakeShell::Event menu(const std::string& id) { return {"korvel://menu", "\"" + id + "\""}; }

  testing::TestApp t;
  RecordingWindows windows;
};

// Both handlers see each id, so a single event also proves that the tray handler did not send a
// second one.
TEST_F(MenuHandlers, AnOwnItemGoesToThePageOnceAndTheTrayHandlerIgnoresIt) {
  dispatch_menu_event(t.app, windows, "new-note");
  EXPECT_EQ(events(), std::vector<FakeShell::Event>{menu("new-note")});
  EXPECT_TRUE(windows.calls.empty());
}

TEST_F(MenuHandlers, AboutOpensTheWindowOnceThenShowsAndFocusesIt) {
  dispatch_menu_event(t.app, windows, "about");
  ASSERT_EQ(windows.opened.size(), 1u);
  EXPECT_EQ(windows.opened[0].label, "about");

  // Clears what the first opening recorded, leaving only the calls of the second choice.
  windows.calls.clear();
  dispatch_menu_event(t.app, windows, "about");
  EXPECT_EQ(windows.opened.size(), 1u);
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"show about", "focus about"}));
  EXPECT_TRUE(events().empty());
}

// The label is inserted by hand so that the about window counts as open and the handler takes the
// show path, which stops when showing fails.
TEST_F(MenuHandlers, AboutIsNotFocusedWhenShowingItFailed) {
  windows.labels.insert("about");
  windows.show_works = false;
  dispatch_menu_event(t.app, windows, "about");
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"show about"}));
}

// The application-menu handler passes on every id but "about", so the page hears "tray-show" even
// though the tray handler is the one that acts on it.
TEST_F(MenuHandlers, TrayShowFocusesTheMainWindowAndThePageHearsTrayShow) {
  dispatch_menu_event(t.app, windows, "tray-show");
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
  EXPECT_EQ(events(), std::vector<FakeShell::Event>{menu("tray-show")});
}

// Two events come from one choice: the first handler forwards the tray id, then the tray handler
// adds "new-note".
TEST_F(MenuHandlers, TrayNewNoteSendsTheTrayIdThenNewNoteAfterFocusing) {
  dispatch_menu_event(t.app, windows, "tray-new-note");
  EXPECT_EQ(events(), (std::vector<FakeShell::Event>{menu("tray-new-note"), menu("new-note")}));
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
}

// With no windows known, no window call is made, yet both events are still sent: the note does not
// depend on the focusing.
TEST_F(MenuHandlers, FocusingAMissingMainWindowDoesNothing) {
  windows.labels.clear();
  dispatch_menu_event(t.app, windows, "tray-new-note");
  EXPECT_TRUE(windows.calls.empty());
  EXPECT_EQ(events(), (std::vector<FakeShell::Event>{menu("tray-new-note"), menu("new-note")}));
}

TEST_F(MenuHandlers, OnlyALeftButtonReleaseOnTheTrayIconFocuses) {
  using Kind = TrayIconEvent::Kind;
  // Each entry differs from a left release in its kind or its button, so a handler that tested
  // only one of the two would fail here.
  for (const TrayIconEvent event : {TrayIconEvent{Kind::Press, 1}, TrayIconEvent{Kind::Release, 3},
                                    TrayIconEvent{Kind::Release, 2}, TrayIconEvent{Kind::DoubleClick, 1},
                                    TrayIconEvent{Kind::Enter, 1}, TrayIconEvent{Kind::Move, 1},
                                    TrayIconEvent{Kind::Leave, 1}}) {
    on_tray_icon_event(t.app, windows, event);
  }
  EXPECT_TRUE(windows.calls.empty());
  on_tray_icon_event(t.app, windows, TrayIconEvent{Kind::Release, 1});
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace korvel::desktop
