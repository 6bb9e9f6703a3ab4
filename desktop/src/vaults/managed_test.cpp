/*
 * Runs the managed-vaults sync and the list command against real folders, changing the root or the
 * registry between calls as a file manager or another command would. A test usually prepares
 * folders, syncs, then compares the returned list, the loaded registry and sometimes the registry
 * file. The last test leaves the fixture aside and runs two first syncs at once from separate
 * threads.
 */
#include "desktop/src/vaults/managed.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "common/random.hpp"
#include "desktop/src/vaults/commands.hpp"
#include "desktop/src/vaults/registry.hpp"
#include "desktop/testing/vaults.hpp"
#include "testsupport/file_permissions.hpp"

namespace korvel::desktop::testing {
namespace {

namespace stdfs = std::filesystem;

class ManagedTest : public VaultsFixture {
 protected:
  // Also creates the folder when it is missing, so calling this is enough to set up an empty root.
  stdfs::path root() { return managed_vaults_root(app()); }
  std::vector<std::string> names(const std::vector<LocalVault>& list) {
    std::vector<std::string> out;
    for (const auto& v : list) out.push_back(v.name);
    return out;
  }
};

TEST_F(ManagedTest, FirstStartCreatesNotes) {
  const Reply reply = call("local_vaults_list");
  ASSERT_EQ(reply.kind, Reply::Kind::Json) << reply.body;
  // The root is made canonical before vault paths are built from it, so the expected path has to
  // be canonical too.
  const stdfs::path notes = stdfs::canonical(documents() / "Korvel" / "Notes");
  EXPECT_TRUE(stdfs::is_directory(notes));
  const auto list = load_vault_registry(vaults(), app());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Notes");
  EXPECT_EQ(list[0].path, notes.string());
  EXPECT_TRUE(list[0].managed);
  EXPECT_FALSE(list[0].remote_id);
  EXPECT_TRUE(rnd::is_uuid(list[0].id));
  EXPECT_EQ(reply.body, "[" + write_local_vault(list[0]) + "]");
  EXPECT_EQ(slurp(registry_file()), vault_registry_text(list));
}

TEST_F(ManagedTest, LinkedVaultsOnlyAndEmptyRootMakeNoNotes) {
  // One registered vault is enough to keep the list from being empty, and Notes is made only when
  // both list and root are empty.
  const std::string id = add_vault(temp() / "elsewhere");
  const auto list = sync_managed_vaults(vaults(), app());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, id);
  EXPECT_FALSE(list[0].managed);
  EXPECT_FALSE(stdfs::exists(root() / "Notes"));
  // A linked vault whose folder has gone stays registered.
  stdfs::remove_all(temp() / "elsewhere");
  EXPECT_EQ(sync_managed_vaults(vaults(), app()).size(), 1u);
}

TEST_F(ManagedTest, FolderChangesInTheFileManager) {
  stdfs::create_directories(root() / "Work");
  auto first = sync_managed_vaults(vaults(), app());
  ASSERT_EQ(names(first), std::vector<std::string>{"Work"});

  // Renamed: the old record goes, a new one with a new id comes.
  stdfs::rename(root() / "Work", root() / "Job");
  // Sync matches folders to records by path alone, so a rename looks like one folder gone and
  // another added.
  auto second = sync_managed_vaults(vaults(), app());
  ASSERT_EQ(names(second), std::vector<std::string>{"Job"});
  EXPECT_NE(second[0].id, first[0].id);

  // Deleted, then made again under the same name: a new id, no remote link.
  auto list = second;
  list[0].remote_id = "remote";
  save_vault_registry(vaults(), app(), list);
  stdfs::remove_all(root() / "Job");
  stdfs::create_directories(temp() / "linked");
  // With this vault registered the list is not empty once Job is gone; otherwise the sync would
  // create Notes.
  add_vault(temp() / "linked");
  EXPECT_EQ(names(sync_managed_vaults(vaults(), app())), std::vector<std::string>{"linked"});
  stdfs::create_directories(root() / "Job");
  auto third = sync_managed_vaults(vaults(), app());
  ASSERT_EQ(names(third), (std::vector<std::string>{"linked", "Job"}));
  EXPECT_NE(third[1].id, second[0].id);
  EXPECT_FALSE(third[1].remote_id);
}

TEST_F(ManagedTest, ManagedFlagFollowsThePath) {
  stdfs::create_directories(root() / "Picked");
  // Registered from elsewhere (as a picked folder is) with managed false, then listed.
  auto list = load_vault_registry(vaults(), app());
  // Both records carry the wrong flag. p2 has a missing folder and claims to be managed, yet
  // survives, because sync decides by the path and not by the stored flag.
  list.push_back({"p1", "Picked", root().string() + "/Picked", std::nullopt, false});
  list.push_back({"p2", "Deep", root().string() + "/Picked/Deep", std::nullopt, true});
  save_vault_registry(vaults(), app(), list);
  const auto synced = sync_managed_vaults(vaults(), app());
  ASSERT_EQ(synced.size(), 2u);  // the folder is known by its path, not registered twice
  EXPECT_TRUE(synced[0].managed);
  EXPECT_EQ(synced[0].id, "p1");
  // Not directly inside the root: not managed, and so kept although its folder is missing.
  EXPECT_FALSE(synced[1].managed);
}

TEST_F(ManagedTest, WhatCountsAsAVaultFolder) {
  const stdfs::path r = root();
  for (const char* name : {"beta", "Alpha", "Zeta", ".hidden", "~$tmp"}) stdfs::create_directories(r / name);
  put(r / "file.md", "x");
  stdfs::create_directories(temp() / "target");
  stdfs::create_directory_symlink(temp() / "target", r / "Link");
  stdfs::create_directories(r / "bad\xFF");
  ::mkfifo((r / "fifo").c_str(), 0644);
  // Byte order puts capitals first: A is 0x41, Z 0x5A and b 0x62. The link is left out although it
  // leads to a folder, and 0xFF cannot occur in valid UTF-8.
  EXPECT_EQ(managed_vault_folders(r), (std::vector<std::string>{"Alpha", "Zeta", "beta"}));
  EXPECT_EQ(names(sync_managed_vaults(vaults(), app())), (std::vector<std::string>{"Alpha", "Zeta", "beta"}));
}

TEST_F(ManagedTest, NameAndPathRules) {
  EXPECT_TRUE(is_listed_name("Notes"));
  EXPECT_TRUE(is_listed_name("a.b"));
  EXPECT_FALSE(is_listed_name(""));
  EXPECT_FALSE(is_listed_name(".git"));
  EXPECT_FALSE(is_listed_name("~$x"));
  EXPECT_TRUE(is_listed_name("~x"));
  const stdfs::path r = "/home/u/Documents/Korvel";
  EXPECT_TRUE(is_managed_path(r, "/home/u/Documents/Korvel/Notes"));
  EXPECT_TRUE(is_managed_path(r, "/home/u/Documents/Korvel/Notes/"));
  EXPECT_FALSE(is_managed_path(r, "/home/u/Documents/Korvel"));
  EXPECT_FALSE(is_managed_path(r, "/home/u/Documents/Korvel/a/b"));
  EXPECT_FALSE(is_managed_path(r, "/home/u/Documents/korvel/Notes"));
  // A plain prefix comparison would accept this one; comparing whole components does not.
  EXPECT_FALSE(is_managed_path(r, "/home/u/Documents/Korvel2/Notes"));
  EXPECT_FALSE(is_managed_path("/", "/"));
}

TEST_F(ManagedTest, SyncThatChangesNothingWritesNothing) {
  int saves = 0;
  vaults().on_registry_saved = [&](const App&) { ++saves; };
  sync_managed_vaults(vaults(), app());
  EXPECT_EQ(saves, 1);
  // With the file gone, a further save would bring it back. Notes must still be known to the
  // loaded registry, or the sync would register it again and save.
  stdfs::remove(registry_file());
  sync_managed_vaults(vaults(), app());
  call("local_vaults_list");
  EXPECT_EQ(saves, 1);
  EXPECT_FALSE(stdfs::exists(registry_file()));
}

// A folder from elsewhere that is gone or cannot be opened stays on the list, which says why, so
// the list never shows it as a vault like any other.
TEST_F(ManagedTest, ListSaysWhichFoldersCannotBeOpened) {
  add_vault(temp() / "here");
  add_vault(temp() / "gone");
  add_vault(temp() / "sealed");
  stdfs::remove(temp() / "gone");
  const testsupport::ModesApply modes;
  ::chmod((temp() / "sealed").c_str(), 0);
  const auto list = sync_managed_vaults(vaults(), app());
  ASSERT_EQ(list.size(), 3u);
  // Drops the record's closing brace and appends the extra field, so `{...}` becomes
  // `{...,"folderError":"..."}`.
  const auto with_error = [](const LocalVault& v, const std::string& error) {
    std::string record = write_local_vault(v);
    return record.substr(0, record.size() - 1) + R"(,"folderError":")" + error + "\"}";
  };
  const Reply reply = call("local_vaults_list");
  ::chmod((temp() / "sealed").c_str(), 0755);
  EXPECT_EQ(reply.body, "[" + write_local_vault(list[0]) + "," +
                            with_error(list[1], "No such file or directory (os error 2)") + "," +
                            with_error(list[2], "Permission denied (os error 13)") + "]");
  // The registry itself is unchanged.
  EXPECT_EQ(slurp(registry_file()), vault_registry_text(list));
}

TEST_F(ManagedTest, Failures) {
  // Documents is a file: the root cannot be created.
  stdfs::create_directories(documents().parent_path());
  // Creating a folder below a regular file gives ENOTDIR, which is 20 on Linux; the sync stops
  // there, before anything is registered.
  put(documents(), "x");
  EXPECT_EQ(call("local_vaults_list").body, "Not a directory (os error 20)");
  EXPECT_EQ(call("local_vaults_list").kind, Reply::Kind::Error);
  EXPECT_TRUE(load_vault_registry(vaults(), app()).empty());
}

TEST_F(ManagedTest, FileInTheWayOfNotes) {
  // A file is no vault folder, so the names and the list are both empty and the sync tries to make
  // Notes; mkdir then fails with EEXIST, and the exception leaves before the save.
  put(documents() / "Korvel" / "Notes", "x");
  const Reply reply = call("local_vaults_list");
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_EQ(reply.body, "File exists (os error 17)");
  EXPECT_TRUE(load_vault_registry(vaults(), app()).empty());
  EXPECT_FALSE(stdfs::exists(registry_file()));
}

TEST_F(ManagedTest, NoDocumentsFolder) {
  auto inner = std::make_shared<App::Inner>();
  // documents_dir stays unset, and managed_vaults_root() throws on that before it creates any
  // folder.
  inner->paths.config_dir = config();
  const App app(inner);
  Vaults v;
  try {
    sync_managed_vaults(v, app);
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "unknown path");
  }
}

// The start-up thread and the page's first listing run the first sync at the same time: neither
// fails and exactly one "Notes" is registered.
TEST(ManagedRace, FirstRunRace) {
  // Each round needs a fresh app and Vaults, since only a first sync creates Notes; repeating
  // varies how the threads meet.
  for (int round = 0; round < 40; ++round) {
    TestApp t;
    auto vaults = std::make_shared<Vaults>();
    t.app.manage(vaults);
    std::optional<std::string> startup_error;
    std::thread startup([&] {
      // An exception that left the thread's function would end the program, so it is kept as text
      // and read after join().
      try {
        sync_managed_vaults(*vaults, t.app);
      } catch (const std::exception& e) {
        startup_error = e.what();
      }
    });
    const Reply listed = [&] {
      // Caught here as well: leaving the scope with the thread still joinable would call
      // std::terminate.
      try {
        CommandCall c;
        c.name = "local_vaults_list";
        const Args args(c.name, c.payload);
        return local_vaults_list(t.app, c, args);
      } catch (const std::exception& e) {
        return Reply::error(e.what());
      }
    }();
    startup.join();
    ASSERT_FALSE(startup_error) << *startup_error;
    ASSERT_EQ(listed.kind, Reply::Kind::Json) << listed.body;
    const auto list = load_vault_registry(*vaults, t.app);
    // If the syncs overlapped, both could find the root empty and one mkdir would fail, or both
    // could register the folder under different ids.
    ASSERT_EQ(list.size(), 1u) << "round " << round;
    // The reply, the loaded registry and the file must agree on the one id, whichever thread came
    // first.
    EXPECT_EQ(listed.body, "[" + write_local_vault(list[0]) + "]");
    EXPECT_EQ(parse_vault_registry(slurp(*t.app.paths().config_dir / "vaults.json")), list);
  }
}

}  // namespace
}  // namespace korvel::desktop::testing
