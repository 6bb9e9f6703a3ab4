/*
 * Drives XdgAutostart against a temporary folder in place of the user's own autostart folder, and
 * checks the Exec quoting directly. The tests cover the cycle of enabling and disabling, entries
 * whose text switches them off, and an autostart folder that cannot be made. Expected entry text
 * is compared byte for byte, so key order matters.
 */
#include "desktop/src/platform/xdg_autostart.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/fs.hpp"
#include "testsupport/temp_dir.hpp"

namespace korvel::desktop {
namespace {

namespace stdfs = std::filesystem;

class XdgAutostartTest : public ::testing::Test {
 protected:
  // Must stay ahead of root_, which takes its path from it.
  korvel::testsupport::TempDir tmp_;
  const stdfs::path root_ = tmp_.path();
};

TEST_F(XdgAutostartTest, EnableWritesTheEntryAndDisableRemovesIt) {
  XdgAutostart autostart(root_ / "config" / "autostart", "app.korvel.desktop.desktop", "/opt/Korvel/korvel_desktop",
                         "Korvel");
  auto query = autostart.is_enabled();
  // No entry is plain "off": the query reports no error for it.
  EXPECT_FALSE(query.enabled);
  EXPECT_FALSE(query.error);

  // The folder does not exist yet: enable makes it.
  EXPECT_EQ(autostart.enable(), std::nullopt);
  EXPECT_TRUE(autostart.is_enabled().enabled);
  EXPECT_EQ(fs::read_file(autostart.entry_path()),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Korvel\n"
            "Exec=\"/opt/Korvel/korvel_desktop\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  // Enabling twice is fine.
  EXPECT_EQ(autostart.enable(), std::nullopt);

  EXPECT_EQ(autostart.disable(), std::nullopt);
  EXPECT_FALSE(autostart.is_enabled().enabled);
  EXPECT_FALSE(stdfs::exists(autostart.entry_path()));
  // Disabling what is already off is no failure.
  EXPECT_EQ(autostart.disable(), std::nullopt);
}

TEST_F(XdgAutostartTest, AnEntryTheUserHidOrSwitchedOffCountsAsOff) {
  // enable() is not called here; each case writes the entry's text itself, as an outside edit
  // would.
  XdgAutostart autostart(root_, "k.desktop", "/bin/k", "Korvel");
  struct Case {
    const char* text;
    bool active;
  } cases[] = {
      {"[Desktop Entry]\nExec=k\n", true},
      {"[Desktop Entry]\nExec=k\nHidden=true\n", false},
      {"[Desktop Entry]\nHidden = true\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nExec=k\n[Desktop Action x]\nHidden=true\n", true},
  };
  // Each round overwrites the same file, so the query has to read it afresh.
  for (const auto& c : cases) {
    fs::write_in_place(autostart.entry_path(), c.text);
    auto query = autostart.is_enabled();
    EXPECT_EQ(query.enabled, c.active) << c.text;
    EXPECT_FALSE(query.error);
  }
}

TEST_F(XdgAutostartTest, ProgramPathsAreQuotedByTheEntryRules) {
  // A space needs no escape because the whole path is in quotes. In the second path the backslash
  // before "e" becomes two inside the quotes, then four in the value.
  EXPECT_EQ(desktop_exec_value("/opt/My Apps/korvel"), "\"/opt/My Apps/korvel\"");
  // " ` $ take a backslash inside the quotes; every backslash is then written twice; % doubles.
  EXPECT_EQ(desktop_exec_value("/a\"b`c$d\\e%f"), "\"/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e%%f\"");
}

TEST_F(XdgAutostartTest, FailuresGiveTheSystemText) {
  // The autostart folder is a file: enabling cannot make it.
  fs::write_in_place(root_ / "autostart", "x");
  // The entry's path now runs through a regular file, so stat and unlink fail with ENOTDIR, which
  // counts as off for the query and as done for disable.
  XdgAutostart autostart(root_ / "autostart", "k.desktop", "/bin/k", "Korvel");
  auto error = autostart.enable();
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("Not a directory"), std::string::npos) << *error;
  EXPECT_FALSE(autostart.is_enabled().enabled);
  EXPECT_EQ(autostart.disable(), std::nullopt);
}

}  // namespace
}  // namespace korvel::desktop
