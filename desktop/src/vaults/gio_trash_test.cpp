// local_vault_trash with the real freedesktop trash. GLib reads HOME and XDG_DATA_HOME once, so
// this program points both at a folder of its own before anything else runs; the trash it fills is
// that folder's, never the user's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "desktop/src/platform/gio_trash.hpp"
#include "desktop/src/vaults/registry.hpp"
#include "desktop/testing/vaults.hpp"

namespace korvel::desktop::testing {
namespace {

namespace stdfs = std::filesystem;

struct PrivateHome {
  TempDir dir;
  PrivateHome() {
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  }
};
PrivateHome& private_home() {
  static PrivateHome home;
  return home;
}
// Before main, so before GLib's first look at the environment.
const bool kHomeReady = (private_home(), true);

class GioTrashTest : public VaultsFixture {
 protected:
  GioTrashTest() { t_.platform->trash = std::make_shared<GioTrash>(); }
  stdfs::path trash_dir() const { return private_home().dir.path() / "data" / "Trash"; }
};

TEST_F(GioTrashTest, AManagedVaultLandsInTheTrashWithItsIndexAndStateGone) {
  ASSERT_TRUE(kHomeReady);
  // The vault must live on the home folder's file system to go to the home trash: the fixture's
  // folders and the private home are both below the system's temporary folder.
  const Reply created = call("local_vault_create", {{"name", "Old Notes"}});
  ASSERT_EQ(created.kind, Reply::Kind::Json) << created.body;
  const auto list = load_vault_registry(vaults(), app());
  std::string id;
  std::string path;
  for (const auto& v : list) {
    if (v.name == "Old Notes") {
      id = v.id;
      path = v.path;
    }
  }
  ASSERT_FALSE(id.empty());
  put(stdfs::path(path) / "sub" / "note.md", "keep me");
  put(config() / "vault-state" / (id + ".json"), "{}");
  put(config() / "index" / (id + ".sqlite"), "db");
  put(config() / "index" / (id + ".sqlite-wal"), "wal");

  ASSERT_EQ(call("local_vault_trash", {{"id", id}}), Reply::null());
  EXPECT_FALSE(stdfs::exists(path));
  EXPECT_EQ(slurp(trash_dir() / "files" / "Old Notes" / "sub" / "note.md"), "keep me");
  const std::string info = slurp(trash_dir() / "info" / "Old Notes.trashinfo");
  EXPECT_NE(info.find("[Trash Info]"), std::string::npos) << info;
  EXPECT_NE(info.find("Path="), std::string::npos) << info;
  EXPECT_FALSE(stdfs::exists(config() / "vault-state" / (id + ".json")));
  EXPECT_FALSE(stdfs::exists(config() / "index" / (id + ".sqlite")));
  EXPECT_FALSE(stdfs::exists(config() / "index" / (id + ".sqlite-wal")));
  EXPECT_EQ(load_vault_registry(vaults(), app()).size(), list.size() - 1);
}

TEST_F(GioTrashTest, AMissingItemGivesTheServicesText) {
  GioTrash trash;
  const auto failure = trash.move_to_trash(temp() / "does-not-exist");
  ASSERT_TRUE(failure.has_value());
  EXPECT_FALSE(failure->empty());
}

}  // namespace
}  // namespace korvel::desktop::testing
