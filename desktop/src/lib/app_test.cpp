/*
 * Checks how the user's folders are derived from the environment and how folders under the
 * configuration folder are created. The path tests pass a made-up environment to the resolver,
 * with a temporary folder as HOME, so the real user's settings play no part; the documents test
 * also writes a user-dirs.dirs file for it to parse. The folder test works on the disk and looks
 * at permission bits and at the wording of thrown errors.
 */
#include "desktop/src/lib/app.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "common/fs.hpp"
#include "desktop/src/lib/app_folders.hpp"
#include "desktop/src/lib/command.hpp"
#include "desktop/testing/app.hpp"

namespace korvel::desktop {
namespace {

namespace stdfs = std::filesystem;

// The returned lookup owns the map, so it outlives the argument. A variable set to the empty text
// comes back as that text, while an absent name gives nothing, which lets tests tell the two
// apart.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ResolveAppPaths, ConfigFolderFollowsXdgConfigHome) {
  testing::TempDir home;
  auto paths = resolve_app_paths("app.korvel.desktop", env_of({{"HOME", home.path()}, {"XDG_CONFIG_HOME", "/cfg"}}));
  EXPECT_EQ(paths.config_dir, stdfs::path("/cfg/app.korvel.desktop"));
  // Unset, empty or relative: ~/.config.
  for (const char* xdg : {"", "relative/dir"}) {
    paths = resolve_app_paths("app.korvel.desktop", env_of({{"HOME", home.path()}, {"XDG_CONFIG_HOME", xdg}}));
    EXPECT_EQ(paths.config_dir, home.path() / ".config/app.korvel.desktop") << xdg;
  }
  paths = resolve_app_paths("app.korvel.desktop", env_of({{"HOME", home.path()}}));
  EXPECT_EQ(paths.config_dir, home.path() / ".config/app.korvel.desktop");
  EXPECT_EQ(paths.documents_dir, home.path() / "Documents");
  // exe_dir does not depend on the given environment; the test program is no installed copy, so
  // its own folder is expected.
  EXPECT_EQ(paths.exe_dir, stdfs::read_symlink("/proc/self/exe").parent_path());
}

TEST(ResolveAppPaths, DocumentsFromUserDirs) {
  testing::TempDir home;
  const auto config = home.path() / ".config";
  fs::create_dirs(config);
  struct Case {
    std::string file;
    stdfs::path expected;
  };
  const Case cases[] = {
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", home.path() / "Dokumente"},
      {"XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", home.path() / "My \"Docs\""},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", home.path()},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home.path()},
      {"  XDG_DOCUMENTS_DIR = \"$HOME/Spaced\"\n", home.path() / "Spaced"},
      // Not usable: commented out, relative, unquoted, unterminated, another variable.
      {"#XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", home.path() / "Documents"},
      {"XDG_DOCUMENTS_DIR=\"docs\"\n", home.path() / "Documents"},
      {"XDG_DOCUMENTS_DIR=$HOME/docs\n", home.path() / "Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/docs\n", home.path() / "Documents"},
      {"XDG_DOCUMENTS_DIRX=\"/srv/docs\"\n", home.path() / "Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOMEX/docs\"\n", home.path() / "Documents"},
  };
  for (const auto& c : cases) {
    // The resolver reads the file anew on each call, so one folder serves for all cases.
    fs::write_in_place(config / "user-dirs.dirs", c.file);
    auto paths = resolve_app_paths("id", env_of({{"HOME", home.path()}}));
    EXPECT_EQ(paths.documents_dir, c.expected) << c.file;
  }
  // The file is read from $XDG_CONFIG_HOME when that is set.
  testing::TempDir other;
  fs::write_in_place(other.path() / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/from/xdg\"\n");
  auto paths = resolve_app_paths("id", env_of({{"HOME", home.path()}, {"XDG_CONFIG_HOME", other.path()}}));
  EXPECT_EQ(paths.documents_dir, stdfs::path("/from/xdg"));
}

}  // namespace
}  // namespace korvel::desktop

namespace korvel::desktop {
namespace {

TEST(AppFolder, SubfoldersAreCreatedPrivateAndFailuresWordedOnce) {
  testing::TestApp t;
  const auto index = app_folder(t.app, "index");
  EXPECT_EQ(index, *t.app.paths().config_dir / "index");
  for (const auto& dir : {*t.app.paths().config_dir, index}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // The mask drops the file type bits; the parent must be as private as the folder inside it.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }
  EXPECT_EQ(app_folder(t.app), *t.app.paths().config_dir);

  // Something in the way: the system's text.
  fs::write_in_place(*t.app.paths().config_dir / "blocked", "");
  try {
    app_folder(t.app, "blocked");
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "Not a directory (os error 20)");
  }

  // An Inner left at its defaults has no configuration folder and a null shell and platform;
  // app_folder throws before it needs more than the paths.
  auto inner = std::make_shared<App::Inner>();
  const App no_home(inner);
  try {
    app_folder(no_home, "index");
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "unknown path");
  }
}

}  // namespace
}  // namespace korvel::desktop
