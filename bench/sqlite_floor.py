"""The plain floor of a cold note-index build: the rows that a sync writes, bulk-inserted by
Python's sqlite3 into the same schema in one transaction, with SQLite's default settings.

    python3 sqlite_floor.py ROWS.jsonl DB

ROWS.jsonl holds one JSON array per note: path, mtime, size, title, tags, links, body. Prints the
milliseconds of the inserts and the commit (reading the rows is not counted).
"""
import json
import os
import sqlite3
import sys
import time

SCHEMA = """
CREATE TABLE notes (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, mtime REAL NOT NULL,
  size INTEGER NOT NULL, title TEXT NOT NULL, tags TEXT NOT NULL, links TEXT NOT NULL);
CREATE VIRTUAL TABLE notes_fts USING fts5(title, body, tokenize = 'unicode61 remove_diacritics 2');
"""


def main() -> None:
    rows_file, db_file = sys.argv[1], sys.argv[2]
    with open(rows_file, encoding="utf-8") as f:
        rows = [json.loads(line) for line in f]
    if os.path.exists(db_file):
        os.remove(db_file)
    db = sqlite3.connect(db_file, isolation_level=None)
    db.executescript(SCHEMA)
    start = time.perf_counter()
    db.execute("BEGIN")
    for path, mtime, size, title, tags, links, body in rows:
        cur = db.execute(
            "INSERT INTO notes (path, mtime, size, title, tags, links) VALUES (?, ?, ?, ?, ?, ?)",
            (path, mtime, size, title, tags, links),
        )
        db.execute("INSERT INTO notes_fts (rowid, title, body) VALUES (?, ?, ?)", (cur.lastrowid, title, body))
    db.execute("COMMIT")
    elapsed = (time.perf_counter() - start) * 1000
    db.close()
    print(f"{elapsed:.1f}")


if __name__ == "__main__":
    main()
