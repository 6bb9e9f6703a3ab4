/*
 * Wraps SQLite for the note index: prepared statements, the connection with its statement cache,
 * opening and rebuilding the database, and the writes for one note. Each note has a row in notes
 * and a full-text row whose rowid is the same id, and the write functions keep the two in step.
 * They open no transaction of their own, so a caller that wants both rows to change together wraps
 * them in a Transaction. For a bulk load, BulkLoad is made before the Transaction and destroyed
 * after it.
 */
#include "desktop/src/noteindex/database.hpp"

#include "desktop/src/noteindex/parse.hpp"

namespace korvel::desktop {

namespace noteindex {

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  // The length is passed because a string_view need not end in a zero byte.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    // The message is copied before any further SQLite call can overwrite it. The destructor does
    // not run when a constructor throws, so the clean-up is done here.
    std::string text = sqlite3_errmsg(db);
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw DbError(text);
  }
  // SQLite reports success with a null statement for text that is empty or only a comment.
  if (!stmt_) throw DbError("empty statement");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::fail() const { throw DbError(sqlite3_errmsg(db_)); }

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go as soon as this
  // returns.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) fail();
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail();
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) fail();
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Copied before the reset, which may change the connection's message. The reset leaves a cached
  // statement usable after the failure.
  std::string text = sqlite3_errmsg(db_);
  sqlite3_reset(stmt_);
  throw DbError(text);
}

// Rows are discarded, and the statement is not reset here; cached() does that at its next use.
void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bound values; clearing them makes a parameter that is not bound again
  // NULL instead of its last value.
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_type(int index) const { return sqlite3_column_type(stmt_, index); }

// The view points into SQLite's memory and ends with the next step, reset or destruction of the
// statement, so copy what must live longer. A NULL column gives an empty view.
std::string_view Statement::column_text(int index) const {
  const auto* p = sqlite3_column_text(stmt_, index);
  // Asked after the text, since fetching the text may convert the value and so change its length.
  const int n = sqlite3_column_bytes(stmt_, index);
  return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string_view();
}

std::int64_t Statement::column_int64(int index) const { return sqlite3_column_int64(stmt_, index); }
double Statement::column_double(int index) const { return sqlite3_column_double(stmt_, index); }

std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "";
}

}  // namespace noteindex

NoteIndex::~NoteIndex() {
  // Statements go first. The map itself is destroyed only after this body, and until then
  // sqlite3_close_v2 would keep the connection half open.
  statements_.clear();
  sqlite3_close_v2(db_);
}

// Keyed by the exact SQL text. Asking for the same text again resets the one shared statement, so
// an earlier user loses its rows and bindings. The reference stays valid as the map grows.
noteindex::Statement& NoteIndex::cached(const std::string& sql) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    it = statements_.emplace(sql, std::make_unique<noteindex::Statement>(db_, sql)).first;
  } else {
    it->second->reset();
  }
  return *it->second;
}

void NoteIndex::exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw noteindex::DbError(text);
  }
}

std::string NoteIndex::error_text() const { return sqlite3_errmsg(db_); }

namespace noteindex {

namespace {

// The drops let the same script serve a new file and one of another version.
constexpr const char* kSchema = R"(
  DROP TABLE IF EXISTS notes;
  DROP TABLE IF EXISTS notes_fts;
  CREATE TABLE notes (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, mtime REAL NOT NULL,
    size INTEGER NOT NULL, title TEXT NOT NULL, tags TEXT NOT NULL, links TEXT NOT NULL);
  CREATE VIRTUAL TABLE notes_fts USING fts5(title, body, tokenize = 'unicode61 remove_diacritics 2');
)";

constexpr const char* kSelectId = "SELECT id FROM notes WHERE path = ?1";
constexpr const char* kInsertNote =
    "INSERT INTO notes (path, mtime, size, title, tags, links) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// Here ?1 is the id, while in the insert above it is the path.
constexpr const char* kUpdateNote =
    "UPDATE notes SET mtime = ?2, size = ?3, title = ?4, tags = ?5, links = ?6 WHERE id = ?1";
constexpr const char* kDeleteFts = "DELETE FROM notes_fts WHERE rowid = ?1";
constexpr const char* kInsertFts = "INSERT INTO notes_fts (rowid, title, body) VALUES (?1, ?2, ?3)";
constexpr const char* kDeleteNote = "DELETE FROM notes WHERE id = ?1";

std::optional<std::int64_t> find_note_id(NoteIndex& db, std::string_view path) {
  auto& select = db.cached(kSelectId);
  select.bind(1, path);
  if (!select.step()) return std::nullopt;
  const std::int64_t id = select.column_int64(0);
  // A statement left on a row stays active and would hold its read open. In the not-found case it
  // has already run to its end.
  select.reset();
  return id;
}

}  // namespace

std::shared_ptr<NoteIndex> open_note_index(const std::filesystem::path& file) {
  sqlite3* raw = nullptr;
  // NOMUTEX turns off SQLite's own locking of the connection, so callers must not use it from two
  // threads at once.
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still gives a handle, which carries the message and must be closed; it
    // is null when memory ran out.
    std::string text = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    sqlite3_close_v2(raw);
    throw DbError(text);
  }
  // From here the connection is owned and closed on any failure.
  auto db = std::make_shared<NoteIndex>(raw);
  sqlite3_busy_timeout(raw, 5000);
  // Takes effect only while the file is new (before its first write). Full-text segments are
  // large: big pages make the one-transaction sync of a whole vault much cheaper.
  db->exec("PRAGMA page_size = 32768");
  {
    // Has to follow the page size, which cannot be changed once the database is in WAL mode.
    Statement wal(raw, "PRAGMA journal_mode = WAL");
    wal.run();
  }
  db->exec("PRAGMA synchronous = NORMAL");
  // A sync writes the whole full-text index in one transaction; a roomier page cache keeps its
  // b-tree pages from being spilled to the log and read back again and again.
  db->exec("PRAGMA cache_size = -65536");
  std::int64_t version = 0;
  {
    Statement read(raw, "PRAGMA user_version");
    if (read.step()) version = read.column_int64(0);
  }
  // A new file reads 0. Any value but 1, older or newer, drops all rows, and a later sync has to
  // fill them in again.
  if (version == 1) return db;
  db->exec(kSchema);
  // Written last, so an open interrupted before this point is rebuilt the next time.
  db->exec("PRAGMA user_version = 1");
  return db;
}

void index_note(NoteIndex& db, std::string_view path, double mtime, std::int64_t size, std::string_view text) {
  write_note_rows(db, path, mtime, size, text, parse_note(path, text));
}

void write_note_rows(NoteIndex& db, std::string_view path, double mtime, std::int64_t size, std::string_view text,
                     const ParsedNote& note) {
  const std::string tags = encode_tags(note.tags);
  const std::string links = encode_links(note.links);

  // A known path keeps its id. Its full-text row is deleted and inserted again under that id,
  // which keeps both tables matched.
  if (auto id = find_note_id(db, path)) {
    db.cached(kUpdateNote).bind(1, *id).bind(2, mtime).bind(3, size).bind(4, note.title).bind(5, tags).bind(6, links).run();
    db.cached(kDeleteFts).bind(1, *id).run();
    db.cached(kInsertFts).bind(1, *id).bind(2, note.title).bind(3, text).run();
    return;
  }
  db.cached(kInsertNote).bind(1, path).bind(2, mtime).bind(3, size).bind(4, note.title).bind(5, tags).bind(6, links).run();
  // Read before the full-text insert, which would set the last rowid itself. The id column is an
  // INTEGER PRIMARY KEY, so the rowid is the note's id.
  const std::int64_t id = sqlite3_last_insert_rowid(db.handle());
  db.cached(kInsertFts).bind(1, id).bind(2, note.title).bind(3, text).run();
}

bool remove_note(NoteIndex& db, std::string_view path) {
  const auto id = find_note_id(db, path);
  if (!id) return false;
  db.cached(kDeleteFts).bind(1, *id).run();
  db.cached(kDeleteNote).bind(1, *id).run();
  return true;
}

BulkLoad::BulkLoad(NoteIndex& db) : db_(db) {
  {
    // SQLite cannot switch to or from WAL inside a transaction, so none may be open here or in the
    // destructor.
    Statement mode(db_.handle(), "PRAGMA journal_mode = DELETE");
    mode.run();
  }
  // 64 MiB of pending terms per segment instead of 1 MiB while the load runs. The setting is
  // stored in the index, so it is set back when the load ends.
  db_.exec("INSERT INTO notes_fts(notes_fts, rank) VALUES('hashsize', 67108864)");
}

// Uses the C calls directly and ignores their errors, because exec and Statement throw and a
// destructor must not. 1048576 is the 1 MiB default.
BulkLoad::~BulkLoad() {
  char* message = nullptr;
  sqlite3_exec(db_.handle(), "INSERT INTO notes_fts(notes_fts, rank) VALUES('hashsize', 1048576)", nullptr, nullptr,
               &message);
  sqlite3_free(message);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_.handle(), "PRAGMA journal_mode = WAL", -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
    }
  }
  sqlite3_finalize(stmt);
}

// DEFERRED takes no database lock until the first read or write.
Transaction::Transaction(NoteIndex& db) : db_(db) { db_.exec("BEGIN DEFERRED"); }

Transaction::~Transaction() {
  if (!open_) return;
  char* message = nullptr;
  sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, &message);
  sqlite3_free(message);
}

void Transaction::commit() {
  // On failure the transaction stays open and the destructor rolls it back.
  db_.exec("COMMIT");
  // Reached only when COMMIT succeeded, since exec throws otherwise.
  open_ = false;
}

}  // namespace noteindex
}  // namespace korvel::desktop
