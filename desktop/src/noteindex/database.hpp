#pragma once
// One vault's index database: the connection, its schema and rebuild rule, and the writes of one
// note's rows. Failures throw DbError carrying SQLite's own message text.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvel::desktop {

namespace noteindex {

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A prepared statement; parameters are bound by number from 1.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, double value);
  // Steps once: true when a row is ready, false when done; throws on failure.
  bool step();
  // Runs to the end.
  void run();
  void reset();

  int column_type(int index) const;
  std::string_view column_text(int index) const;
  std::int64_t column_int64(int index) const;
  double column_double(int index) const;
  std::string column_name(int index) const;
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  [[noreturn]] void fail() const;
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace noteindex

// One open connection to one vault's index database. Not thread-safe: the index lock of Vaults
// is what serialises its use.
class NoteIndex {
 public:
  explicit NoteIndex(sqlite3* db) : db_(db) {}
  ~NoteIndex();
  NoteIndex(const NoteIndex&) = delete;
  NoteIndex& operator=(const NoteIndex&) = delete;

  sqlite3* handle() const { return db_; }
  // A statement prepared once per connection and reset for each use.
  noteindex::Statement& cached(const std::string& sql);
  // Runs one or more statements without results.
  void exec(const std::string& sql);
  std::string error_text() const;

 private:
  sqlite3* db_;
  std::map<std::string, std::unique_ptr<noteindex::Statement>> statements_;
};

namespace noteindex {

// Opens (creating when missing) a database file, sets WAL and synchronous NORMAL and rebuilds
// the schema unless user_version is 1. Throws DbError.
std::shared_ptr<NoteIndex> open_note_index(const std::filesystem::path& file);

struct ParsedNote;

// Rows of one note, written inside the caller's transaction.
void index_note(NoteIndex& db, std::string_view path, double mtime, std::int64_t size, std::string_view text);
// The same with the note already parsed (parse_note of the same path and text).
void write_note_rows(NoteIndex& db, std::string_view path, double mtime, std::int64_t size, std::string_view text,
                     const ParsedNote& note);
// Deletes a note's rows; false when the index held no note with that path.
bool remove_note(NoteIndex& db, std::string_view path);

// "BEGIN DEFERRED" now; "ROLLBACK" on destruction unless committed.
class Transaction {
 public:
  explicit Transaction(NoteIndex& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  NoteIndex& db_;
  bool open_ = true;
};

// For writing a whole index into an empty database, made before its transaction begins: a
// rollback journal instead of the write-ahead log while it lives (new pages are then written once,
// not to the log and again at the checkpoint; an interrupted load rolls back to the empty index),
// and a larger batch of pending full-text data before the full-text index writes a segment (fewer
// segments to merge). The log and the default batch are back when it goes.
class BulkLoad {
 public:
  explicit BulkLoad(NoteIndex& db);
  ~BulkLoad();
  BulkLoad(const BulkLoad&) = delete;
  BulkLoad& operator=(const BulkLoad&) = delete;

 private:
  NoteIndex& db_;
};

}  // namespace noteindex
}  // namespace korvel::desktop
