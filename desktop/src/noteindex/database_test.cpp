/*
 * Tests the database layer on real files in temporary folders, reading results back with plain SQL
 * instead of the functions under test. They cover what opening does to a new, a current, an
 * outdated and a foreign file, then the rows written for a note, and last the rollback. Several
 * tests rely on scopes: leaving one closes the connection or ends the transaction.
 */
#include "desktop/src/noteindex/database.hpp"

#include <gtest/gtest.h>

#include "desktop/testing/noteindex.hpp"

namespace korvel::desktop::noteindex {
namespace {

using testing::TempDir;

// Gives the first column of the first row; a query without rows is reported as a failure.
std::int64_t scalar(NoteIndex& db, const std::string& sql) {
  Statement st(db.handle(), sql);
  EXPECT_TRUE(st.step()) << sql;
  return st.column_int64(0);
}

std::string text_of(NoteIndex& db, const std::string& sql) {
  Statement st(db.handle(), sql);
  EXPECT_TRUE(st.step()) << sql;
  // Copied into a string because the view dies with the statement.
  return std::string(st.column_text(0));
}

TEST(OpenNoteIndex, CreatesTheSchemaInWalMode) {
  TempDir dir;
  auto db = open_note_index(dir.path() / "v.sqlite");
  EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 1);
  EXPECT_EQ(text_of(*db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar(*db, "PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(scalar(*db, "PRAGMA page_size"), 32768);
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM notes"), 0);
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM notes_fts"), 0);
  EXPECT_NE(text_of(*db, "SELECT sql FROM sqlite_master WHERE name = 'notes_fts'").find("unicode61 remove_diacritics 2"),
            std::string::npos);
}

TEST(OpenNoteIndex, KeepsRowsAtVersionOneAndRebuildsOtherVersions) {
  TempDir dir;
  const auto file = dir.path() / "v.sqlite";
  {
    // The scope closes this connection, so the next open reads the rows back from the file.
    auto db = open_note_index(file);
    Transaction tx(*db);
    index_note(*db, "a.md", 1.5, 3, "abc");
    tx.commit();
  }
  {
    auto db = open_note_index(file);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM notes"), 1);
    // Any version but 1 triggers the rebuild; 2 shows that a newer one does too.
    db->exec("PRAGMA user_version = 2");
  }
  auto db = open_note_index(file);
  EXPECT_EQ(scalar(*db, "PRAGMA user_version"), 1);
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM notes"), 0);
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM notes_fts"), 0);
}

TEST(OpenNoteIndex, FailsWithTheDatabaseTextOnAForeignFile) {
  TempDir dir;
  dir.write("junk.sqlite", std::string(4096, 'x'));
  try {
    open_note_index(dir.path() / "junk.sqlite");
    FAIL() << "opened a file that is no database";
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), "file is not a database");
  }
  // SQLite creates a missing file but not a missing folder.
  EXPECT_THROW(open_note_index(dir.path() / "missing-dir" / "v.sqlite"), DbError);
}

TEST(IndexNote, WritesBothTablesAndKeepsTheIdOnReindex) {
  TempDir dir;
  auto db = open_note_index(dir.path() / "v.sqlite");
  // No transaction is open here, so each statement commits on its own.
  index_note(*db, "Folder/Plan.md", 1234.5, 10, "plain text");
  // A note without tags stores two spaces, and the single tag further down is stored as " tag ",
  // with a space on each side.
  EXPECT_EQ(text_of(*db, "SELECT tags FROM notes"), "  ");
  EXPECT_EQ(text_of(*db, "SELECT links FROM notes"), "[]");
  EXPECT_EQ(text_of(*db, "SELECT title FROM notes"), "Plan");
  const auto id = scalar(*db, "SELECT id FROM notes");

  // The second text has a tag, a link and a fenced #code, which must not show up among the tags.
  index_note(*db, "Folder/Plan.md", 99.25, 20, "#Tag [[Other]]\n```\n#code\n```");
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM notes"), 1);
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM notes_fts"), 1);
  EXPECT_EQ(scalar(*db, "SELECT id FROM notes"), id);
  // Both tables must carry the same id, or a full-text hit would lead to the wrong note.
  EXPECT_EQ(scalar(*db, "SELECT rowid FROM notes_fts"), id);
  EXPECT_EQ(text_of(*db, "SELECT tags FROM notes"), " tag ");
  EXPECT_EQ(text_of(*db, "SELECT links FROM notes"), "[\"Other\"]");
  EXPECT_EQ(scalar(*db, "SELECT size FROM notes"), 20);
  // The body keeps fenced code: the fence only hides tags and links.
  EXPECT_EQ(text_of(*db, "SELECT body FROM notes_fts"), "#Tag [[Other]]\n```\n#code\n```");

  EXPECT_TRUE(remove_note(*db, "Folder/Plan.md"));
  // The rows are already gone, so the second call reports false and does not throw.
  EXPECT_FALSE(remove_note(*db, "Folder/Plan.md"));
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM notes_fts"), 0);
}

TEST(Transaction, RollsBackUnlessCommitted) {
  TempDir dir;
  auto db = open_note_index(dir.path() / "v.sqlite");
  {
    Transaction tx(*db);
    // The scope ends without a commit, so the destructor has to undo this write.
    index_note(*db, "a.md", 1, 1, "a");
  }
  EXPECT_EQ(scalar(*db, "SELECT count(*) FROM notes"), 0);
}

}  // namespace
}  // namespace korvel::desktop::noteindex
