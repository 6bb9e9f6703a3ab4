/*
 * Runs the index commands against a test app and a temporary vault, calling the command functions
 * directly, without a dispatcher. The fixture shares one Vaults object with the app, so the tests
 * can look at its mutex and its cache of open indexes after a command. They cover the normal path,
 * failures followed by a retry, argument errors and use from several threads.
 */
#include "desktop/src/noteindex/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "desktop/testing/app.hpp"
#include "desktop/src/noteindex/lock.hpp"
#include "desktop/src/vaults/vaults.hpp"

namespace korvel::desktop {
namespace {

namespace stdfs = std::filesystem;

// Creates missing parent folders and replaces the content of an existing file.
void write(const stdfs::path& p, std::string_view bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

class IndexCommands : public ::testing::Test {
 protected:
  static constexpr const char* kId = "0b7d5d6e-52c6-4f57-9a4c-3b1f2d9e8a10";
  testing::TestApp t;
  testing::TempDir vault;
  std::shared_ptr<Vaults> vaults = std::make_shared<Vaults>();

  // Both entries point at the same folder. The second id holds a path step, for the test that such
  // an id never names a database file.
  IndexCommands() {
    vaults->registry = std::vector<LocalVault>{{kId, "Notes", vault.path().string(), std::nullopt, false},
                                               {"../escape", "Bad", vault.path().string(), std::nullopt, false}};
    t.app.manage(vaults);
  }

  stdfs::path index_dir() const { return *t.app.paths().config_dir / "index"; }

  // Stands in for the dispatcher: builds the call and its arguments and turns a thrown
  // CommandError into an error reply, so tests can compare its text.
  Reply call(CommandBody body, std::string_view name, nlohmann::json payload) {
    Payload p = std::move(payload);
    CommandCall c;
    c.name = std::string(name);
    c.payload = p;
    Args args(name, p);
    try {
      return body(t.app, c, args);
    } catch (const CommandError& e) {
      return Reply::error(e.what());
    }
  }
  Reply sync(const std::string& id = kId) { return call(&index_sync, "index_sync", {{"id", id}}); }
  // The limit is a JSON value and not a number type, so a test can pass -1.
  Reply search(const std::string& query, nlohmann::json limit = 50) {
    return call(&index_search, "index_search", {{"id", kId}, {"query", query}, {"limit", limit}});
  }
  // Tries without waiting, and gives the lock back on return if it got it.
  bool lock_is_free() {
    std::unique_lock lock(vaults->indexes_mutex, std::try_to_lock);
    return lock.owns_lock();
  }
};

// The ms figure changes from run to run; everything else is fixed.
std::string without_ms(const Reply& r) {
  // The ordered type keeps the keys as the command wrote them, so the text can be compared with a
  // literal.
  auto j = nlohmann::ordered_json::parse(r.body);
  j.erase("ms");
  return j.dump();
}

TEST_F(IndexCommands, SyncSearchUpdateAndLinksEndToEnd) {
  write(vault.path() / "a.md", "# A\nSee [[b]] and [c](c.md) #Proj/X\n");
  write(vault.path() / "b.md", "hello world\n");
  // Neither this temporary name nor the file under .git may be indexed, so the sync below reports
  // 2 notes out of 4 files.
  write(vault.path() / "~$korvel-0123.md", "temporary");
  write(vault.path() / ".git" / "x.md", "not walked");

  Reply r = sync();
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.body;
  EXPECT_EQ(without_ms(r), R"({"indexed":2,"removed":0,"total":2})");
  EXPECT_TRUE(stdfs::is_regular_file(index_dir() / (std::string(kId) + ".sqlite")));
  // The index holds the words of every note: its folder is the user's alone.
  EXPECT_EQ(stdfs::status(index_dir()).permissions() & stdfs::perms::all, stdfs::perms::owner_all);
  // Nothing changed since the first sync, so no note is indexed again while the total stays 2.
  EXPECT_EQ(without_ms(sync()), R"({"indexed":0,"removed":0,"total":2})");

  r = search("hello");
  ASSERT_EQ(r.kind, Reply::Kind::Json) << r.body;
  auto hits = nlohmann::json::parse(r.body);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["path"], "b.md");
  EXPECT_EQ(hits[0]["snippet"], "hello world");
  EXPECT_EQ(hits[0]["line"], 1);
  // A limit of 0 gives an empty list, although a.md carries the tag proj.
  EXPECT_EQ(search("tag:proj", 0).body, "[]");
  // A query of punctuation alone is an empty result, not an error.
  EXPECT_EQ(search("!!!").body, "[]");

  write(vault.path() / "b.md", "changed #new\n");
  // Neither gone.md nor x.png exists in the vault, yet the call succeeds and counts 2 of the 3
  // paths.
  r = call(&index_update, "index_update", {{"id", kId}, {"paths", {"b.md", "gone.md", "x.png"}}});
  EXPECT_EQ(r.body, "2");

  // The tag #Proj/X comes back in lower case and also as its parent, giving proj and proj/x.
  r = call(&index_links, "index_links", {{"id", kId}});
  EXPECT_EQ(r.body,
            R"([{"path":"a.md","links":["b","c.md"],"tags":["proj","proj/x"]},{"path":"b.md","links":[],"tags":["new"]}])");
  EXPECT_TRUE(lock_is_free());
}

TEST_F(IndexCommands, FailuresReleaseTheLockAndAreRetried) {
  EXPECT_EQ(sync("no-such-id").body, "unknown vault");
  EXPECT_TRUE(lock_is_free());

  // A registered id that could walk out of the index folder never names a file.
  Reply r = sync("../escape");
  EXPECT_EQ(r.body, "invalid vault id");
  // From the index folder, "../escape" would land here, one level up.
  EXPECT_FALSE(stdfs::exists(*t.app.paths().config_dir / "escape.sqlite"));

  // The index folder is a file: the system's text, nothing cached, the next command tries again.
  write(index_dir(), "in the way");
  r = sync();
  EXPECT_EQ(r.kind, Reply::Kind::Error);
  EXPECT_NE(r.body.find("(os error "), std::string::npos) << r.body;
  EXPECT_TRUE(lock_is_free());
  // A failed open leaves no entry behind, so the next command opens afresh.
  EXPECT_TRUE(vaults->indexes.empty());

  // A database file that is no database: the database's text, again not cached.
  stdfs::remove(index_dir());
  write(index_dir() / (std::string(kId) + ".sqlite"), std::string(8192, '\x7f'));
  // This time a search is the command that opens the index, so the failure does not depend on
  // sync.
  EXPECT_EQ(search("x").body, "file is not a database");
  EXPECT_TRUE(lock_is_free());
  EXPECT_TRUE(vaults->indexes.empty());

  stdfs::remove(index_dir() / (std::string(kId) + ".sqlite"));
  write(vault.path() / "n.md", "x");
  // With the bad file gone the same command works without a restart.
  EXPECT_EQ(without_ms(sync()), R"({"indexed":1,"removed":0,"total":1})");
  EXPECT_EQ(vaults->indexes.size(), 1u);
}

TEST_F(IndexCommands, ArgumentErrorsComeBeforeAnyWork) {
  // The argument is unsigned, so -1 is refused while it is being read.
  EXPECT_EQ(search("x", -1).body, "invalid args `limit` for command `index_search`: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(call(&index_update, "index_update", {{"id", kId}, {"paths", "a.md"}}).kind, Reply::Kind::Error);
  // The index folder is made on the way to an open index; its absence shows the commands stopped
  // before that.
  EXPECT_FALSE(stdfs::exists(index_dir()));
}

TEST_F(IndexCommands, ConcurrentCommandsAreSerialised) {
  for (int i = 0; i < 30; ++i) write(vault.path() / ("n" + std::to_string(i) + ".md"), "word " + std::to_string(i));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int k = 0; k < 4; ++k) {
    threads.emplace_back([&, k] {
      for (int i = 0; i < 10; ++i) {
        // Even threads sync and odd ones search, 40 calls in all. Only the kind of reply is
        // checked, because a search that runs before the first sync rightly finds nothing.
        const Reply r = k % 2 ? search("word") : sync();
        if (r.kind != Reply::Kind::Json) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // The default limit of 50 lies above the 30 notes, so every one must be found.
  EXPECT_EQ(nlohmann::json::parse(search("word").body).size(), 30u);
}

}  // namespace
}  // namespace korvel::desktop
