#include "desktop/src/noteindex/sync.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "desktop/testing/noteindex.hpp"

namespace korvel::desktop::noteindex {
namespace {

using testing::TempDir;

class SyncTest : public ::testing::Test {
 protected:
  TempDir vault;
  TempDir data;
  std::shared_ptr<NoteIndex> db = open_note_index(data.path() / "v.sqlite");
  VaultFiles files = testing::plain_vault_files();

  IndexSyncReport sync() { return sync_index(*db, vault.path(), files); }
  std::uint64_t update(const std::vector<std::string>& paths) { return update_index(*db, vault.path(), files, paths); }

  std::int64_t count(const std::string& sql) {
    Statement st(db->handle(), sql);
    EXPECT_TRUE(st.step());
    return st.column_int64(0);
  }
  std::int64_t rows() {
    const auto n = count("SELECT count(*) FROM notes");
    EXPECT_EQ(n, count("SELECT count(*) FROM notes_fts"));
    return n;
  }
  std::int64_t id_of(const std::string& path) {
    Statement st(db->handle(), "SELECT id FROM notes WHERE path = ?1");
    st.bind(1, path);
    return st.step() ? st.column_int64(0) : -1;
  }
};

TEST_F(SyncTest, IndexesNewNotesAndSkipsUnchangedOnes) {
  vault.write("a.md", "alpha");
  vault.write("sub/B.MD", "beta");
  vault.write("c.markdown", "gamma");
  vault.write("pic.png", "png");
  vault.write("notes.txt", "text");
  vault.write("a.md.bak", "old");

  auto r = sync();
  EXPECT_EQ(r.indexed, 3u);
  EXPECT_EQ(r.removed, 0u);
  EXPECT_EQ(r.total, 3u);
  EXPECT_EQ(rows(), 3);

  r = sync();
  EXPECT_EQ(r.indexed, 0u);
  EXPECT_EQ(r.removed, 0u);
  EXPECT_EQ(r.total, 3u);
}

TEST_F(SyncTest, ReindexesWhenTimeOrSizeChanges) {
  vault.write("a.md", "one");
  vault.write("b.md", "two");
  vault.set_mtime("a.md", 1000);
  vault.set_mtime("b.md", 1000);
  sync();
  const auto id = id_of("a.md");

  vault.set_mtime("a.md", 1000, 500);  // same size, time differs by half a microsecond
  vault.write("b.md", "three");
  vault.set_mtime("b.md", 1000);  // same time, other size
  const auto r = sync();
  EXPECT_EQ(r.indexed, 2u);
  EXPECT_EQ(id_of("a.md"), id);
}

TEST_F(SyncTest, RemovesRowsOfVanishedAndMovedNotes) {
  vault.write("a.md", "a");
  vault.write("b.md", "b");
  sync();
  const auto old_id = id_of("b.md");
  vault.remove("a.md");
  vault.remove("b.md");
  vault.write("moved/b.md", "b");
  const auto r = sync();
  EXPECT_EQ(r.removed, 2u);
  EXPECT_EQ(r.indexed, 1u);
  EXPECT_EQ(r.total, 1u);
  EXPECT_EQ(rows(), 1);
  EXPECT_NE(id_of("moved/b.md"), old_id);

  vault.remove("moved/b.md");
  const auto empty = sync();
  EXPECT_EQ(empty.indexed, 0u);
  EXPECT_EQ(empty.total, 0u);
  EXPECT_EQ(empty.removed, 1u);
}

TEST_F(SyncTest, UnreadableNoteIsCountedButKeepsItsRows) {
  vault.write("a.md", "first");
  sync();
  vault.write("a.md", "second version");
  auto read = files.read;
  files.read = [read](const std::filesystem::path& folder, const std::string& name) -> std::optional<std::string> {
    if (name == "a.md") return std::nullopt;
    return read(folder, name);
  };
  const auto r = sync();
  EXPECT_EQ(r.total, 1u);
  EXPECT_EQ(r.indexed, 0u);
  EXPECT_EQ(r.removed, 0u);
  EXPECT_EQ(rows(), 1);
}

TEST_F(SyncTest, InvalidUtf8IsStoredWithReplacementCharacters) {
  vault.write("bad.md", "ok \xFF\xFE #t\xC3");
  sync();
  Statement st(db->handle(), "SELECT body FROM notes_fts");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_text(0), "ok \xEF\xBF\xBD\xEF\xBF\xBD #t\xEF\xBF\xBD");
}

TEST_F(SyncTest, AFailureHalfwayLeavesTheIndexAsItWas) {
  vault.write("a.md", "a");
  vault.write("b.md", "b");
  sync();
  vault.write("a.md", "changed a");
  vault.write("c.md", "c");
  vault.remove("b.md");
  db->exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON notes WHEN NEW.path = 'c.md' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  try {
    sync();
    FAIL() << "sync went through";
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "refused");
  }
  EXPECT_EQ(rows(), 2);
  EXPECT_EQ(id_of("b.md") > 0, true);
  Statement st(db->handle(), "SELECT body FROM notes_fts WHERE rowid = ?1");
  st.bind(1, id_of("a.md"));
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_text(0), "a");
  // The connection stays usable: once the obstacle is gone the next sync succeeds.
  db->exec("DROP TRIGGER refuse");
  EXPECT_EQ(sync().indexed, 2u);
}

TEST_F(SyncTest, ManyNotesAreWrittenInWalkOrderAndAFailureStopsTheReader) {
  for (int i = 0; i < 60; ++i) vault.write("n" + std::to_string(100 + i) + ".md", "note #t" + std::to_string(i));
  vault.write("unreadable.md", "x");
  auto read = files.read;
  files.read = [read](const std::filesystem::path& folder, const std::string& name) -> std::optional<std::string> {
    if (name == "unreadable.md") return std::nullopt;
    return read(folder, name);
  };
  db->exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON notes WHEN NEW.path = 'n130.md' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  EXPECT_THROW(sync(), DbError);
  EXPECT_EQ(rows(), 0);

  db->exec("DROP TRIGGER refuse");
  const auto r = sync();
  EXPECT_EQ(r.indexed, 60u);
  EXPECT_EQ(r.total, 61u);
  // Ids follow the walk order, as they would one note at a time.
  EXPECT_LT(id_of("n100.md"), id_of("n101.md"));
  EXPECT_LT(id_of("n158.md"), id_of("n159.md"));
  Statement st(db->handle(), "SELECT tags FROM notes WHERE path = 'n142.md'");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_text(0), " t42 ");
}

// A first sync of many notes loads the empty index in bulk (without the write-ahead log while it
// runs): the log is back afterwards, and a load that fails halfway leaves the index empty.
TEST_F(SyncTest, BulkLoadOfAnEmptyIndexKeepsTheLogAndAllOrNothing) {
  auto journal = [&] {
    Statement st(db->handle(), "PRAGMA journal_mode");
    EXPECT_TRUE(st.step());
    return std::string(st.column_text(0));
  };
  for (int i = 0; i < 300; ++i) vault.write("n" + std::to_string(1000 + i) + ".md", "note #t" + std::to_string(i));
  db->exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON notes WHEN NEW.path = 'n1250.md' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  EXPECT_THROW(sync(), DbError);
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(journal(), "wal");

  db->exec("DROP TRIGGER refuse");
  const auto r = sync();
  EXPECT_EQ(r.indexed, 300u);
  EXPECT_EQ(rows(), 300);
  EXPECT_EQ(journal(), "wal");
  EXPECT_EQ(count("SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 't250'"), 1);
  // The full-text index's buffer is back at its default size: later syncs hold no more in memory.
  EXPECT_EQ(count("SELECT coalesce(max(v), 1048576) FROM notes_fts_config WHERE k = 'hashsize'"), 1048576);
}

// The program killed (kill -9) while its first bulk load commits, when the database file has been
// written in part and the rollback journal holds what it replaced: the next start opens the index,
// finds it as it was before the load, and the next sync fills it whole.
TEST_F(SyncTest, AKillInTheMiddleOfABulkLoadLeavesAnIndexThatOpensAndFillsAgain) {
  for (int i = 0; i < 300; ++i) {
    vault.write("n" + std::to_string(1000 + i) + ".md", "note #t" + std::to_string(i) + " words " + std::string(2000, 'a' + i % 26));
  }
  const auto file = data.path() / "v.sqlite";
  db.reset();
  EXPECT_EXIT(
      {
        auto killed = open_note_index(file);
        // A small page cache spills the load's pages into the file before the commit.
        killed->exec("PRAGMA cache_size = 16");
        sqlite3_commit_hook(
            killed->handle(),
            [](void* db) -> int {
              // The load's own commit, not the small settings writes before it.
              if (sqlite3_total_changes(static_cast<sqlite3*>(db)) > 100) raise(SIGKILL);
              return 0;
            },
            killed->handle());
        sync_index(*killed, vault.path(), files);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_TRUE(std::filesystem::exists(data.path() / "v.sqlite-journal")) << "the kill left the load half written";

  db = open_note_index(file);
  EXPECT_EQ(count("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check <> 'ok'"), 0);
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(sync().indexed, 300u);
  EXPECT_EQ(rows(), 300);
  db->exec("INSERT INTO notes_fts(notes_fts) VALUES('integrity-check')");
  EXPECT_EQ(count("SELECT count(*) FROM notes_fts WHERE notes_fts MATCH 't250'"), 1);
}

TEST_F(SyncTest, UpdateCountsEachGivenNotePath) {
  vault.write("a.md", "a");
  vault.write("b.md", "b");
  sync();
  vault.write("a.md", "new a");
  EXPECT_EQ(update({"a.md"}), 1u);
  EXPECT_EQ(update({"ghost.md"}), 1u);       // neither on disk nor indexed
  EXPECT_EQ(update({"pic.png"}), 0u);        // not a note
  EXPECT_EQ(update({"a.md", "a.md"}), 2u);   // handled twice
  EXPECT_EQ(rows(), 2);

  vault.remove("b.md");
  EXPECT_EQ(update({"b.md"}), 1u);
  EXPECT_EQ(rows(), 1);
  // A path that differs from the file's only in case names no walked file: its rows go.
  EXPECT_EQ(update({"A.md"}), 1u);
  EXPECT_EQ(id_of("a.md") > 0, true);
}

// The stored rows are matched to the walk in one pass over both in byte order, whatever order the
// rows were stored in and however "-", "." and "/" interleave.
TEST_F(SyncTest, StoredRowsInAnyOrderMatchTheWalk) {
  for (const char* n : {"b.md", "a/b.md", "a-b.md", "a.md", "a0.md", "z/y.md"}) vault.write(n, n);
  sync();
  // Stored out of path order: a-b.md comes back with a later id.
  vault.remove("a-b.md");
  update({"a-b.md"});
  vault.write("a-b.md", "again");
  update({"a-b.md"});
  vault.write("a.md", "changed, longer");
  vault.remove("a/b.md");
  vault.write("a/a.md", "new");
  const auto r = sync();
  EXPECT_EQ(r.indexed, 2u);  // a.md changed, a/a.md new
  EXPECT_EQ(r.removed, 1u);  // a/b.md
  EXPECT_EQ(r.total, 6u);
  EXPECT_EQ(rows(), 6);
  EXPECT_EQ(sync().indexed, 0u);
}

// A note larger than what is read of one note (a sparse file, so the test stays cheap) is indexed
// by its name alone: listed and found by title, its content never read.
TEST_F(SyncTest, HugeNoteIsIndexedByItsNameOnly) {
  vault.write("Huge.md", "#big [[Other]] word\n");
  std::filesystem::resize_file(vault.path() / "Huge.md", kMaxNoteBytes + 1);
  EXPECT_EQ(sync().indexed, 1u);
  Statement st(db->handle(), "SELECT n.title, n.tags, n.links, f.body FROM notes n JOIN notes_fts f ON f.rowid = n.id");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_text(0), "Huge");
  EXPECT_EQ(st.column_text(1), "  ");
  EXPECT_EQ(st.column_text(2), "[]");
  EXPECT_EQ(st.column_text(3), "");
  EXPECT_EQ(update({"Huge.md"}), 1u);
  EXPECT_EQ(rows(), 1);
}

TEST_F(SyncTest, UpdateRewritesEvenUnchangedNotes) {
  vault.write("a.md", "#one");
  sync();
  db->exec("UPDATE notes SET tags = 'stale'");
  EXPECT_EQ(update({"a.md"}), 1u);
  Statement st(db->handle(), "SELECT tags FROM notes");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_text(0), " one ");
}

}  // namespace
}  // namespace korvel::desktop::noteindex
