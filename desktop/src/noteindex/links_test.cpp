/*
 * Checks the decoding of stored links and the listing of a real database in a temporary folder.
 * The second test fills the index through index_note, damages rows with plain SQL and compares the
 * JSON reply as one string, so row order, key order and repeats are all covered.
 */
#include "desktop/src/noteindex/links.hpp"

#include <gtest/gtest.h>

#include "desktop/src/noteindex/replies.hpp"
#include "desktop/testing/noteindex.hpp"

namespace korvel::desktop::noteindex {
namespace {

using testing::TempDir;

TEST(DecodeLinks, AcceptsOnlyAnArrayOfStrings) {
  using L = std::vector<std::string>;
  EXPECT_EQ(decode_links("[\"a\",\"b\"]"), (L{"a", "b"}));
  EXPECT_EQ(decode_links(" [ \"a\" ] \n"), (L{"a"}));
  // Text after the closing bracket spoils the whole value, as in ["a"] x.
  for (const char* bad : {"", "not json", "{}", "\"a\"", "[1]", "[\"a\",null]", "[\"a\"] x", "[\"a\"]]"})
    EXPECT_EQ(decode_links(bad), L{}) << bad;
}

TEST(ListNoteLinks, ListsEveryRowInByteOrder) {
  TempDir data;
  auto db = open_note_index(data.path() / "v.sqlite");
  EXPECT_TRUE(list_note_links(*db).empty());

  index_note(*db, "alpha.md", 1, 1, "#proj/alpha [[b]] [[b]] [x](c.md)");
  // Bytes decide the order: "Z" (0x5A) sorts before "a" (0x61), and "-" (0x2D) before "/" (0x2F).
  index_note(*db, "Zeta.md", 1, 1, "nothing");
  index_note(*db, "a/b.md", 1, 1, "x");
  index_note(*db, "a-b.md", 1, 1, "x");
  // Still valid UTF-8 text, so the row stays and only its links become empty.
  db->exec("UPDATE notes SET links = 'not json' WHERE path = 'a/b.md'");
  // The tags value is a blob, not text, so this row must be missing from the reply.
  db->exec("INSERT INTO notes (path, mtime, size, title, tags, links) VALUES ('blob.md', 1, 1, '', X'20', '[]')");

  EXPECT_EQ(to_json(list_note_links(*db)).dump(),
            "[{\"path\":\"Zeta.md\",\"links\":[],\"tags\":[]},"
            "{\"path\":\"a-b.md\",\"links\":[],\"tags\":[]},"
            "{\"path\":\"a/b.md\",\"links\":[],\"tags\":[]},"
            "{\"path\":\"alpha.md\",\"links\":[\"b\",\"b\",\"c.md\"],\"tags\":[\"proj\",\"proj/alpha\"]}]");
}

}  // namespace
}  // namespace korvel::desktop::noteindex
