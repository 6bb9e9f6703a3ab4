// The sync passes against the Node test server: two folders ("devices") syncing one vault, the
// merge and conflict paths, paging, re-snapshots, refused commits, and the data-safety rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "common/fs.hpp"
#include "internal/syncclient/apierror.hpp"
#include "internal/syncclient/testing/sync.hpp"
#include "testsupport/temp_dir.hpp"

namespace korvel::synctest {
namespace {

using syncclient::hash_bytes;

class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::TestServerProcess::available()) GTEST_SKIP() << "node or the test server is missing";
    server = std::make_unique<testsupport::TestServerProcess>(base_state());
    a = std::make_unique<Device>(server->url(), root, "a");
    b = std::make_unique<Device>(server->url(), root, "b");
  }
  void TearDown() override {
    syncclient::scan_read_hook = nullptr;
    a.reset();
    b.reset();
    server.reset();
  }
  std::string url() const { return server->url(); }
  // Files whose names hold "(conflict ".
  static std::vector<std::string> conflicts(const std::map<std::string, std::string>& files) {
    std::vector<std::string> out;
    for (const auto& [p, c] : files) {
      if (p.find("(conflict ") != std::string::npos) out.push_back(p);
    }
    return out;
  }
  void expect_equal_to_server(const Device& d) {
    auto srv = server_files(url());
    auto loc = d.files();
    std::map<std::string, std::string> hashed;
    for (const auto& [p, c] : loc) hashed[p] = hash_bytes(c);
    EXPECT_EQ(hashed, srv) << d.dir;
  }

  std::unique_ptr<testsupport::TestServerProcess> server;
  korvel::testsupport::TempDir tmp_;
  const stdfs::path root = tmp_.path();
  std::unique_ptr<Device> a, b;
};

TEST_F(SyncTest, TwoFoldersConvergeThroughCreatesEditsRenamesAndDeletes) {
  a->put("one.md", "hello\n");
  a->put("sub/two.txt", "two\n");
  a->put("img/p.png", std::string("\x89PNG\0\x01", 6));
  a->sync();
  b->sync();
  EXPECT_EQ(b->files(), a->files());

  b->put("one.md", "hello again\n");
  stdfs::create_directories(b->dir / "moved");
  stdfs::rename(b->dir / "sub/two.txt", b->dir / "moved/two.txt");
  stdfs::remove(b->dir / "img/p.png");
  b->sync();
  a->sync();
  EXPECT_EQ(a->files(), b->files());
  EXPECT_FALSE(stdfs::exists(a->dir / "sub"));  // emptied folders are pruned
  EXPECT_FALSE(stdfs::exists(a->dir / "img"));
  expect_equal_to_server(*a);
  EXPECT_EQ(a->client->changed(), (std::vector<std::string>{"img/p.png", "moved/two.txt", "one.md", "sub/two.txt"}));

  // Nothing left: a sync commits nothing and changes nothing.
  server->clear_requests();
  a->sync();
  EXPECT_TRUE(commits(*server).empty());
  EXPECT_TRUE(a->client->changed().empty());
}

TEST_F(SyncTest, LocalRenameIsOneRenameAndCaseOnlyRenameToo) {
  a->put("Notes/Plan.md", "p\n");
  a->sync();
  server->clear_requests();
  stdfs::rename(a->dir / "Notes/Plan.md", a->dir / "Notes/Moved.md");
  a->sync();
  auto c = commits(*server);
  ASSERT_EQ(c.size(), 1u);
  ASSERT_EQ(c[0].size(), 1u);
  EXPECT_EQ(c[0][0]["type"], "rename");
  EXPECT_EQ(c[0][0]["new_path"], "Notes/Moved.md");

  // A case-only rename with an edit: the rename first, the edit in the next round.
  server->clear_requests();
  stdfs::rename(a->dir / "Notes/Moved.md", a->dir / "Notes/moved.md");
  a->put("Notes/moved.md", "p2\n");
  a->sync();
  c = commits(*server);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0][0]["type"], "rename");
  EXPECT_EQ(c[0][0]["new_path"], "Notes/moved.md");
  EXPECT_EQ(c[1][0]["type"], "put");
  b->sync();
  EXPECT_EQ(b->files(), (std::map<std::string, std::string>{{"Notes/moved.md", "p2\n"}}));
}

TEST_F(SyncTest, TwoCopiesOfADeletedFileFirstPathIsTheMove) {
  a->put("x.md", "same\n");
  a->sync();
  stdfs::remove(a->dir / "x.md");
  a->put("b.md", "same\n");
  a->put("a.md", "same\n");
  server->clear_requests();
  a->sync();
  auto c = commits(*server);
  ASSERT_FALSE(c.empty());
  ASSERT_EQ(c[0].size(), 2u);
  EXPECT_EQ(c[0][0]["type"], "rename");
  EXPECT_EQ(c[0][0]["new_path"], "a.md");
  EXPECT_EQ(c[0][1]["type"], "put");
  EXPECT_EQ(c[0][1]["path"], "b.md");
}

TEST_F(SyncTest, EditsInDifferentLinesMergeSameLineGivesConflictCopy) {
  a->put("n.md", "a\nb\nc\nd\ne\n");
  a->sync();
  b->sync();
  b->put("n.md", "a\nb\nc\nY\ne\n");
  b->sync();
  a->put("n.md", "a\nX\nc\nd\ne\n");
  a->sync();
  EXPECT_EQ(a->get("n.md"), "a\nX\nc\nY\ne\n");
  EXPECT_TRUE(conflicts(a->files()).empty());
  b->sync();
  EXPECT_EQ(b->get("n.md"), "a\nX\nc\nY\ne\n");

  // Same line on both sides: ours becomes the conflict copy, theirs takes the path.
  b->put("n.md", "a\nB\nc\nY\ne\n");
  b->sync();
  a->put("n.md", "a\nA\nc\nY\ne\n");
  a->sync();
  EXPECT_EQ(a->get("n.md"), "a\nB\nc\nY\ne\n");
  auto cc = conflicts(a->files());
  ASSERT_EQ(cc.size(), 1u);
  EXPECT_TRUE(cc[0].starts_with("n (conflict a ")) << cc[0];
  EXPECT_EQ(a->get(cc[0]), "a\nA\nc\nY\ne\n");
  b->sync();
  EXPECT_EQ(b->files(), a->files());  // the conflict copy is synced too: no byte lost
}

TEST_F(SyncTest, BinaryChangedOnBothSidesAlwaysGivesConflictCopy) {
  a->put("pic.bin", "base");
  a->sync();
  b->sync();
  b->put("pic.bin", "theirs");
  b->sync();
  a->put("pic.bin", "ours");
  a->sync();
  EXPECT_EQ(a->get("pic.bin"), "theirs");
  auto cc = conflicts(a->files());
  ASSERT_EQ(cc.size(), 1u);
  EXPECT_EQ(a->get(cc[0]), "ours");
}

TEST_F(SyncTest, DeletedHereEditedThereKeepsTheEditAndEditedHereDeletedThereRevives) {
  a->put("k.md", "v1\n");
  a->put("r.md", "r1\n");
  a->sync();
  b->sync();
  stdfs::remove(a->dir / "k.md");
  b->put("k.md", "v2\n");
  b->sync();
  a->sync();
  EXPECT_EQ(a->get("k.md"), "v2\n");

  stdfs::remove(b->dir / "r.md");
  b->sync();
  a->put("r.md", "r2\n");
  a->sync();
  EXPECT_EQ(a->get("r.md"), "r2\n");
  b->sync();
  EXPECT_EQ(b->get("r.md"), "r2\n");
  // Revived as the same file on the server (one file id, a new version).
  auto v = control(url(), "GET", std::string("/_test/vaults/") + kVault);
  int rcount = 0;
  for (const auto& f : v["files"]) rcount += f["path"] == "r.md";
  EXPECT_EQ(rcount, 1);
}

TEST_F(SyncTest, NewServerFileAdoptedWhenSameContentConflictCopyOtherwise) {
  server_write(url(), {{"path", "same.md"}, {"content", "s\n"}});
  server_write(url(), {{"path", "diff.md"}, {"content", "server\n"}});
  a->put("same.md", "s\n");
  a->put("diff.md", "local\n");
  server->clear_requests();
  a->sync();
  for (const auto& r : server->requests()) {
    if (r["method"] == "GET" && r["path"].get<std::string>().find("/blobs/") != std::string::npos) {
      EXPECT_EQ(r["path"].get<std::string>().find(hash_bytes("s\n")), std::string::npos) << "adopted file downloaded";
    }
  }
  EXPECT_EQ(a->get("diff.md"), "server\n");
  auto cc = conflicts(a->files());
  ASSERT_EQ(cc.size(), 1u);
  EXPECT_EQ(a->get(cc[0]), "local\n");
  expect_equal_to_server(*a);
}

TEST_F(SyncTest, RemoteMoveOntoAnOccupiedPathMovesTheLocalFileAsideFirst) {
  a->put("from.md", "tracked\n");
  a->sync();
  a->put("to.md", "unrelated local\n");  // not yet synced
  server_write(url(), {{"path", "from.md"}, {"new_path", "to.md"}});
  a->sync();
  EXPECT_EQ(a->get("to.md"), "tracked\n");
  auto cc = conflicts(a->files());
  ASSERT_EQ(cc.size(), 1u);
  EXPECT_EQ(a->get(cc[0]), "unrelated local\n");
  EXPECT_FALSE(a->has("from.md"));
}

TEST_F(SyncTest, ManyNewFilesGoInCommitsOfAThousand) {
  for (int i = 0; i < 2500; ++i) a->put(numbered("f/", i) + ".md", numbered("n", i) + "\n");
  a->sync();
  auto c = commits(*server);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].size(), 1000u);
  EXPECT_EQ(c[1].size(), 1000u);
  EXPECT_EQ(c[2].size(), 500u);
  EXPECT_EQ(server_files(url()).size(), 2500u);
  // The feed is read in pages of a thousand on the other side.
  server->clear_requests();
  b->sync();
  int pages = 0;
  for (const auto& r : server->requests()) pages += r["path"].get<std::string>().ends_with("/changes");
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(b->files().size(), 2500u);

  // After a compaction a third device reads the tree instead, three pages at one head; its folder
  // already holds the same files, which are adopted without a download.
  control(url(), "POST", std::string("/_test/vaults/") + kVault + "/compact", json::object());
  stdfs::copy(b->dir, root / "c", stdfs::copy_options::recursive);
  Device third(url(), root, "c");
  server->clear_requests();
  third.sync();
  std::vector<std::string> tree_queries;
  for (const auto& r : server->requests()) {
    if (r["path"].get<std::string>().ends_with("/tree")) tree_queries.push_back(r["query"]);
  }
  ASSERT_EQ(tree_queries.size(), 3u);
  EXPECT_EQ(tree_queries[0], "limit=1000");
  EXPECT_NE(tree_queries[1].find("at=2500"), std::string::npos) << tree_queries[1];
  EXPECT_NE(tree_queries[2].find("cursor=t2000"), std::string::npos) << tree_queries[2];
  EXPECT_EQ(third.files(), b->files());
  int downloads = 0;
  for (const auto& r : server->requests()) downloads += r["path"].get<std::string>().find("/blobs/") != std::string::npos;
  EXPECT_EQ(downloads, 0);
}

TEST_F(SyncTest, LargeFilesUseTheResumableUpload) {
  std::string big(9 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 2654435761u >> 24);
  a->put("big.bin", big);
  a->sync();
  int appends = 0;
  for (const auto& r : server->requests()) appends += r["method"] == "PATCH";
  EXPECT_EQ(appends, 1);
  b->sync();
  EXPECT_EQ(b->get("big.bin"), big);
}

TEST_F(SyncTest, ExpiredCursorResnapshotsFromTheTree) {
  a->put("keep.md", "k\n");
  a->put("gone.md", "g\n");
  a->put("edited-here.md", "e\n");
  a->sync();
  b->sync();
  server_write(url(), {{"path", "gone.md"}, {"delete", true}});
  server_write(url(), {{"path", "edited-here.md"}, {"delete", true}});
  server_write(url(), {{"path", "new.md"}, {"content", "n\n"}});
  control(url(), "POST", std::string("/_test/vaults/") + kVault + "/compact", json::object());
  b->put("edited-here.md", "e2\n");
  server->clear_requests();
  b->sync();
  bool read_tree_seen = false;
  for (const auto& r : server->requests()) read_tree_seen |= r["path"].get<std::string>().ends_with("/tree");
  EXPECT_TRUE(read_tree_seen);
  EXPECT_FALSE(b->has("gone.md"));
  EXPECT_EQ(b->get("new.md"), "n\n");
  EXPECT_EQ(b->get("edited-here.md"), "e2\n");  // a changed file stays and is offered again
  expect_equal_to_server(*b);
}

TEST_F(SyncTest, RefusedCommitIsRetriedAfterPullingTheNewerVersion) {
  a->put("c.md", "1\n2\n3\n");
  a->sync();
  a->put("c.md", "1\n2\n3 local\n");
  // Another device edits the first line just before this commit arrives.
  server->add_fault({{"method", "POST"},
                     {"path", std::string("/v1/vaults/") + kVault + "/commit"},
                     {"action", "before"},
                     {"write", {{"vault_id", kVault}, {"path", "c.md"}, {"content", "1 remote\n2\n3\n"}}}});
  server->clear_requests();
  a->sync();
  EXPECT_EQ(a->get("c.md"), "1 remote\n2\n3 local\n");
  EXPECT_EQ(commits(*server).size(), 2u);
  expect_equal_to_server(*a);
  // Every round uses a new idempotency key.
  std::set<std::string> keys;
  for (const auto& r : server->requests()) {
    if (r["path"].get<std::string>().ends_with("/commit")) keys.insert(r["headers"]["idempotency-key"].get<std::string>());
  }
  EXPECT_EQ(keys.size(), 2u);
}

TEST_F(SyncTest, AFirstSyncNeedingMoreThanTenCommitsFinishesInOneRun) {
  // Batches of 2 stand in for batches of 1000: 25 new files take 13 committed rounds.
  for (int i = 0; i < 25; ++i) a->put(numbered("n/", i) + ".md", numbered("n", i) + "\n");
  a->client->set_commit_batch_for_test(2);
  a->sync();
  EXPECT_EQ(commits(*server).size(), 13u);
  EXPECT_EQ(server_files(url()).size(), 25u);
  expect_equal_to_server(*a);
}

TEST_F(SyncTest, RoundsWithNewsFromTheServerDoNotCountAsStuck) {
  // Another device edits the first line just before each of twelve commits arrives, so each is
  // refused; every next round pulls that edit, merges and tries again. The sync goes on while the
  // server has news and ends merged once it has none.
  a->put("c.md", "1\n2\n3\n");
  a->sync();
  a->put("c.md", "1\n2\n3 local\n");
  for (int i = 1; i <= 12; ++i) {
    server->add_fault({{"method", "POST"},
                       {"path", std::string("/v1/vaults/") + kVault + "/commit"},
                       {"action", "before"},
                       {"write", {{"vault_id", kVault}, {"path", "c.md"}, {"content", "1 remote " + std::to_string(i) + "\n2\n3\n"}}}});
  }
  server->clear_requests();
  a->sync();
  EXPECT_EQ(commits(*server).size(), 13u);
  EXPECT_EQ(a->get("c.md"), "1 remote 12\n2\n3 local\n");
  expect_equal_to_server(*a);
}

TEST_F(SyncTest, EndlessConflictsStopAfterTenRounds) {
  a->put("x.md", "x\n");
  server->add_fault({{"method", "POST"},
                     {"path", std::string("/v1/vaults/") + kVault + "/commit"},
                     {"times", -1},
                     {"status", 409},
                     {"body", {{"code", "commit_conflict"}, {"detail", "busy"}}}});
  try {
    a->sync();
    FAIL();
  } catch (const errors::Error& e) {
    EXPECT_STREQ(e.what(), "syncclient: sync is stuck; changes keep conflicting");
  }
  EXPECT_EQ(commits(*server).size(), 10u);
}

TEST_F(SyncTest, ServerErrorsFailTheSync) {
  a->put("x.md", "x\n");
  server->add_fault({{"path", std::string("/v1/vaults/") + kVault + "/changes"}, {"action", "html"}});
  try {
    a->sync();
    FAIL();
  } catch (const syncclient::APIError& e) {
    EXPECT_EQ(e.status, 502);
  }
  server->add_fault({{"path", std::string("/v1/vaults/") + kVault + "/commit"}, {"status", 409},
                     {"body", {{"code", "locked"}}}});
  EXPECT_THROW(a->sync(), syncclient::APIError);
  a->sync();  // and recovers
  expect_equal_to_server(*a);
}

TEST_F(SyncTest, FeedThatDoesNotAdvanceStopsInsteadOfLooping) {
  server->add_fault({{"path", std::string("/v1/vaults/") + kVault + "/changes"},
                     {"times", -1},
                     {"status", 200},
                     {"body", {{"changes", json::array()}, {"has_more", true}, {"head_seq", 9}}}});
  EXPECT_THROW(a->sync(), errors::Error);
  int asked = 0;
  for (const auto& r : server->requests()) asked += r["path"].get<std::string>().ends_with("/changes");
  EXPECT_EQ(asked, 1);
}

TEST_F(SyncTest, TreeListingThatPagesOnWithoutFilesStops) {
  const std::string v = std::string("/v1/vaults/") + kVault;
  server->add_fault({{"path", v + "/changes"}, {"status", 410}, {"body", {{"code", "cursor_expired"}}}});
  server->add_fault({{"path", v + "/tree"},
                     {"times", -1},
                     {"status", 200},
                     {"numbered", true},
                     {"body", {{"files", json::array()}, {"head_seq", 9}, {"next_cursor", "t-{n}"}}}});
  try {
    a->sync();
    FAIL();
  } catch (const errors::Error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("syncclient: reading the tree: the server did not move past ")) << e.what();
  }
  int asked = 0;
  for (const auto& r : server->requests()) asked += r["path"] == v + "/tree";
  EXPECT_EQ(asked, 20);
}

TEST_F(SyncTest, CorruptBlobIsRefusedAndNothingIsWritten) {
  server_write(url(), {{"path", "doc.md"}, {"content", "real\n"}});
  server->add_fault({{"method", "GET"},
                     {"path", std::string("/v1/vaults/") + kVault + "/blobs/" + hash_bytes("real\n")},
                     {"status", 200},
                     {"contentType", "application/octet-stream"},
                     {"body", "tampered\n"}});
  try {
    a->sync();
    FAIL();
  } catch (const errors::Error& e) {
    EXPECT_EQ(std::string(e.what()), "syncclient: downloaded blob does not match " + hash_bytes("real\n"));
  }
  EXPECT_FALSE(a->has("doc.md"));
  a->sync();
  EXPECT_EQ(a->get("doc.md"), "real\n");
}

TEST_F(SyncTest, MissingOrEmptyFolderNeverDeletesOnTheServer) {
  a->put("one.md", "1\n");
  a->put("two.md", "2\n");
  a->sync();
  // The folder gone (an unmounted drive): the client refuses to start.
  stdfs::rename(a->dir, root / "elsewhere");
  EXPECT_THROW(a->reopen(), errors::Error);
  EXPECT_FALSE(stdfs::exists(a->dir));
  // The folder there but empty (an empty mount point).
  stdfs::create_directories(a->dir);
  a->reopen();
  EXPECT_THROW(a->sync(), errors::Error);
  EXPECT_EQ(server_files(url()).size(), 2u);
  // Deleting files while others (or folders) remain is an ordinary delete.
  stdfs::remove_all(a->dir);
  stdfs::rename(root / "elsewhere", a->dir);
  stdfs::remove(a->dir / "two.md");
  a->sync();
  EXPECT_EQ(server_files(url()).size(), 1u);
}

TEST_F(SyncTest, UnreadableFileIsNotDeletedOnTheServer) {
  a->put("locked.md", "secret\n");
  a->put("free.md", "f\n");
  a->sync();
  syncclient::scan_read_hook = [](const std::string& p) {
    if (p.ends_with("/a/locked.md")) throw errors::Error("permission denied");
  };
  a->sync();
  EXPECT_EQ(server_files(url()).count("locked.md"), 1u);
  // A server change to it does not replace the unreadable file: it is renamed aside first.
  b->sync();
  b->put("locked.md", "server edit\n");
  b->sync();
  a->sync();
  syncclient::scan_read_hook = nullptr;
  EXPECT_EQ(a->get("locked.md"), "server edit\n");
  auto cc = conflicts(a->files());
  ASSERT_EQ(cc.size(), 1u);
  EXPECT_EQ(a->get(cc[0]), "secret\n");
}

TEST_F(SyncTest, ARemoteRenameOfAnUnreadableFileArrivesAndIsNotSentBackAsADelete) {
  a->put("locked.md", "secret\n");
  a->sync();
  syncclient::scan_read_hook = [](const std::string& p) {
    if (p.ends_with("/a/locked.md")) throw errors::Error("permission denied");
  };
  server_write(url(), {{"path", "locked.md"}, {"new_path", "renamed.md"}});
  a->sync();
  a->sync();
  EXPECT_EQ(server_files(url()).count("renamed.md"), 1u);
  EXPECT_EQ(a->get("renamed.md"), "secret\n");
  EXPECT_EQ(a->get("locked.md"), "secret\n");
}

TEST_F(SyncTest, DownloadNeverOverwritesAnUntrackedFile) {
  a->put("n.md", "v1\n");
  a->sync();
  // Deleted here; moved and edited on the server onto a path where a new local file now sits.
  stdfs::remove(a->dir / "n.md");
  a->put("dest.md", "untracked local\n");
  server_write(url(), {{"path", "n.md"}, {"new_path", "dest.md"}});
  server_write(url(), {{"path", "dest.md"}, {"content", "v2\n"}});
  a->sync();
  EXPECT_EQ(a->get("dest.md"), "v2\n");
  auto cc = conflicts(a->files());
  ASSERT_EQ(cc.size(), 1u);
  EXPECT_EQ(a->get(cc[0]), "untracked local\n");
  expect_equal_to_server(*a);
}

TEST_F(SyncTest, ServerPathsUnderALinkedFolderAreSkippedAndNothingOutsideIsTouched) {
  stdfs::create_directories(root / "outside");
  put_file(root / "outside/keep.md", "outside\n");
  stdfs::create_directories(a->dir);
  stdfs::create_symlink(root / "outside", a->dir / "lnk");
  server_write(url(), {{"path", "lnk/keep.md"}, {"content", "server\n"}});
  server_write(url(), {{"path", "lnk/evil.md"}, {"content", "x\n"}});
  server_write(url(), {{"path", "fine.md"}, {"content", "fine\n"}});
  std::vector<std::string> warnings;
  a->client->set_logger(std::make_shared<syncclient::Logger>([&](const std::string& line) { warnings.push_back(line); }));

  // The rest of the vault syncs, now and later; the folder behind the link is left exactly as it was.
  a->sync();
  a->put("mine.md", "mine\n");
  a->sync();
  EXPECT_EQ(a->get("fine.md"), "fine\n");
  EXPECT_EQ(read_tree(root / "outside"), (std::map<std::string, std::string>{{"keep.md", "outside\n"}}));
  EXPECT_TRUE(stdfs::is_symlink(a->dir / "lnk"));
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("level=WARN"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("path=lnk/"), std::string::npos) << warnings[0];
  // Nothing was deleted on the server either.
  auto srv = server_files(url());
  EXPECT_EQ(srv.size(), 4u);
  EXPECT_TRUE(srv.contains("lnk/keep.md"));
}

TEST_F(SyncTest, AFolderSwappedForALinkAfterSyncingIsNotDeletedOnTheServer) {
  a->put("docs/a.md", "a\n");
  a->put("b.md", "b\n");
  a->sync();
  stdfs::create_directories(root / "elsewhere");
  stdfs::remove_all(a->dir / "docs");
  stdfs::create_symlink(root / "elsewhere", a->dir / "docs");
  a->put("c.md", "c\n");
  a->sync();
  auto srv = server_files(url());
  EXPECT_TRUE(srv.contains("docs/a.md"));
  EXPECT_TRUE(srv.contains("c.md"));
  EXPECT_TRUE(stdfs::is_empty(root / "elsewhere"));
}

TEST_F(SyncTest, DuplicateSpellingsOfOneKeyResolveOnScan) {
  a->put("Caf\xC3\xA9.md", "same\n");
  a->sync();
  // An older decomposed spelling with the synced content is removed; one with other content
  // becomes a conflict copy.
  put_file(a->dir / "Cafe\xCC\x81.md", "same\n");
  stdfs::last_write_time(a->dir / "Cafe\xCC\x81.md", stdfs::file_time_type::clock::now() - std::chrono::hours(1));
  a->sync();
  EXPECT_FALSE(a->has("Cafe\xCC\x81.md"));
  put_file(a->dir / "Cafe\xCC\x81.md", "other\n");
  stdfs::last_write_time(a->dir / "Cafe\xCC\x81.md", stdfs::file_time_type::clock::now() - std::chrono::hours(1));
  a->sync();
  EXPECT_EQ(a->get("Caf\xC3\xA9.md"), "same\n");
  auto cc = conflicts(a->files());
  ASSERT_EQ(cc.size(), 1u);
  EXPECT_EQ(a->get(cc[0]), "other\n");
}

TEST_F(SyncTest, StateInsideTheFolderIsNeverSynced) {
  auto remote = syncclient::Remote::new_remote(
      url(), [](const cancel::Context&) { return std::string(kToken); }, nullptr, apiclient::Uuid::parse(kVault));
  auto c = syncclient::Client::create(remote, (root / "in").string(), (root / "in/.state/s.json").string(), "x",
                                   std::nullopt);
  put_file(root / "in/n.md", "n\n");
  c->sync(cancel::Context::background());
  c->sync(cancel::Context::background());
  EXPECT_EQ(server_files(url()).size(), 1u);
  EXPECT_EQ(c->skip(), (root / "in/.state").string());
}

// A sync that finds nothing new leaves the state file alone only while it is the file this client
// wrote: one deleted, or replaced by an older copy, since the last sync is written again (as watch
// mode runs sync after sync in one client).
TEST_F(SyncTest, AStateFileRemovedOrReplacedBetweenSyncsIsWrittenAgain) {
  a->put("n.md", "n\n");
  a->sync();
  const std::string synced = fs::read_file(a->state);
  stdfs::remove(a->state);
  a->sync();
  EXPECT_EQ(fs::read_file(a->state), synced);

  // An older copy put back with its own time, as a restore from a backup does.
  std::string older = synced;
  const size_t cursor = older.find("\"cursor\":") + 9;
  older.replace(cursor, older.find(',', cursor) - cursor, "0");
  put_file(a->state, older);
  stdfs::last_write_time(a->state, stdfs::file_time_type::clock::now() - std::chrono::hours(1));
  a->sync();
  EXPECT_EQ(fs::read_file(a->state), synced);
}

// Two devices edit the same vault at random, syncing in random order; at the end both folders
// equal the server, and every text ever written survives somewhere (merged or as a conflict copy).
TEST_F(SyncTest, SeededRandomTwoDevicesLoseNothing) {
  std::mt19937 rng(20260304);
  std::set<std::string> lines_written;
  int counter = 0;
  Device* devs[2] = {a.get(), b.get()};
  const char* names[] = {"x.md", "y.md", "d/z.md", "w.txt"};
  for (int step = 0; step < 40; ++step) {
    Device& d = *devs[rng() % 2];
    int action = static_cast<int>(rng() % 10);
    std::string name = names[rng() % 4];
    if (action < 6) {
      std::string line = "line " + std::to_string(++counter) + "\n";
      lines_written.insert(line);
      std::string old = d.has(name) ? d.get(name) : "";
      d.put(name, old + line);
    } else if (action < 7 && d.has(name)) {
      // Deleting drops text on purpose; those lines are no longer expected.
      std::string old = d.get(name);
      size_t pos = 0;
      while (pos < old.size()) {
        size_t nl = old.find('\n', pos);
        lines_written.erase(old.substr(pos, nl - pos + 1));
        pos = nl + 1;
      }
      stdfs::remove(d.dir / name);
    } else {
      d.sync();
    }
  }
  a->sync();
  b->sync();
  a->sync();
  EXPECT_EQ(a->files(), b->files());
  expect_equal_to_server(*a);
  std::string all;
  for (const auto& [p, c] : a->files()) all += c;
  // A line deleted on one device may survive through the other's edit; any line still expected
  // must be somewhere.
  for (const auto& line : lines_written) {
    EXPECT_NE(all.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace korvel::synctest
