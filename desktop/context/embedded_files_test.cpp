/*
 * Checks the generated table, the lookups and the decoder against the fixture files on disk, which
 * serve as the reference for bodies, sizes and hashes. Damaged entries are made by copying a table
 * entry and changing one field, so the table itself stays as generated. The mapping from file
 * extension to content type is tested here as well.
 */
#include "desktop/context/embedded_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/context/content_types.hpp"
#include "desktop/context/script_hashes.hpp"

namespace korvel::desktop::context {

EmbeddedFiles korvel_test_web_files();  // generated from testdata/web
EmbeddedFileTable korvel_test_web_files_with_hashes();

namespace {

// The key starts with a slash, so it is appended to the folder as it is. A file that cannot be
// opened reads as an empty string, without an error.
std::string read_fixture(const std::string& key) {
  std::ifstream in(std::string(KORVEL_CONTEXT_TESTDATA) + "/web" + key, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedFiles, TableHoldsEveryFixtureFileSortedAndDecodesToItsBytes) {
  const auto files = korvel_test_web_files();
  std::vector<std::string> keys;
  for (const auto& f : files) keys.emplace_back(f.key);
  // The expected list is in byte order, which the binary search relies on, so this comparison
  // checks the sorting as well as the set of files.
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/empty.svg", "/assets/index-abcd1234.js",
                                            "/assets/index-ffff0000.css", "/fonts/LICENSE.txt", "/index.html",
                                            "/inline.html"}));
  for (const auto& f : files) {
    SCOPED_TRACE(std::string(f.key));
    const std::string expected = read_fixture(std::string(f.key));
    EXPECT_EQ(decode_embedded(f), expected);
    // The decoder takes this size only as a starting point and would hide a wrong value, so it is
    // checked separately.
    EXPECT_EQ(f.decoded_size, expected.size());
    EXPECT_EQ(f.content_type, content_type_for(f.key));
  }
}

TEST(EmbeddedFiles, LookupIsExactAndCaseSensitive) {
  const auto files = korvel_test_web_files();
  ASSERT_NE(find_embedded(files, "/index.html"), nullptr);
  EXPECT_EQ(find_embedded(files, "/index.html")->key, "/index.html");
  ASSERT_NE(find_embedded(files, "/assets/index-abcd1234.js"), nullptr);
  using namespace std::string_view_literals;
  // Near misses: other case, missing or extra slash, a prefix, a folder, a key past the end. The
  // last one holds a NUL, and the sv literal keeps all 19 characters; as a C string it would end
  // at the NUL and equal an existing key.
  for (const auto absent : {"/Index.html"sv, "index.html"sv, "/index.htm"sv, "/index.html/"sv, ""sv, "/"sv,
                            "/assets"sv, "/assets/"sv, "/zzz"sv, "/assets/empty.svg\0x"sv}) {
    EXPECT_EQ(find_embedded(files, absent), nullptr) << absent;
  }
}

TEST(EmbeddedFiles, TruncatedOrCorruptBodiesFailInsteadOfServingGarbage) {
  const auto* page = find_embedded(korvel_test_web_files(), "/index.html");
  ASSERT_NE(page, nullptr);
  // Leaves at least two bytes after the cut below, so the stream is shortened and not emptied.
  ASSERT_GT(page->size, 4u);
  EmbeddedFile truncated = *page;
  truncated.size -= 3;
  try {
    // Caught by hand and not with EXPECT_THROW, because the text matters: it tells a truncated
    // stream from a corrupt one, and both are runtime_error.
    decode_embedded(truncated);
    ADD_FAILURE() << "a truncated stream decoded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unexpected EOF");
  }

  const unsigned char junk[] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  const EmbeddedFile corrupt{"/x", "text/plain", junk, sizeof junk, 10};
  EXPECT_THROW(decode_embedded(corrupt), std::runtime_error);
}

TEST(EmbeddedFiles, DecodingDoesNotTrustTheStoredSize) {
  const auto* page = find_embedded(korvel_test_web_files(), "/index.html");
  ASSERT_NE(page, nullptr);
  EmbeddedFile wrong = *page;
  wrong.decoded_size = 1;  // a table that understates the size still decodes the whole body
  // The understated size is first raised to the decoder's minimum of 256 bytes, and the buffer
  // doubles from there if the page is longer.
  EXPECT_EQ(decode_embedded(wrong), read_fixture("/index.html"));
}

TEST(EmbeddedFiles, HashSourcesOfScriptFilesAndInlineScripts) {
  const EmbeddedFileTable table = korvel_test_web_files_with_hashes();
  EXPECT_EQ(table.files.size(), korvel_test_web_files().size());
  // One per script file: SHA-256 of the file's bytes.
  ASSERT_EQ(table.script_hashes.size(), 1u);
  EXPECT_EQ(table.script_hashes[0], sha256_source(read_fixture("/assets/index-abcd1234.js")));
  // Per HTML file, its inline scripts in document order (CR LF read as LF); none for the page.
  ASSERT_EQ(table.page_hashes.size(), 2u);
  // This page does have an entry, with zero sources. An unknown key also gives an empty span, as
  // the last two checks show, so the result alone does not tell the two apart.
  EXPECT_TRUE(page_hash_sources(table, "/index.html").empty());
  const auto inline_page = page_hash_sources(table, "/inline.html");
  ASSERT_EQ(inline_page.size(), 2u);
  EXPECT_EQ(inline_page[0], "'sha256-zNRG+3FNcAc3J2NLImWFqTeU7m72PetsptJqkxWCv0A='");  // window.first = 1;
  EXPECT_EQ(inline_page[1], "'sha256-c5JnIh1H53zx9jCAOEBSwUbpFH+I0h7bCKN6T83K/9M='");
  EXPECT_TRUE(page_hash_sources(table, "/Inline.html").empty());
  // The hash of a script file is in script_hashes; page_hashes has entries for HTML files only.
  EXPECT_TRUE(page_hash_sources(table, "/assets/index-abcd1234.js").empty());
}

TEST(ContentTypes, ByExtension) {
  // Among the rules covered: the extension is compared without regard to case, only the part after
  // the last dot counts (".js.map" is JSON), and a dot in a folder name does not. A missing, empty
  // or unknown extension gives application/octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-abcd1234.js", "text/javascript; charset=utf-8"},
      {"/assets/index-abcd1234.js.map", "application/json"},
      {"/assets/index-ffff0000.css", "text/css; charset=utf-8"},
      {"/favicon.svg", "image/svg+xml"},
      {"/assets/a.PNG", "image/png"},
      {"/fonts/Inter.woff2", "font/woff2"},
      {"/assets/KaTeX_Main.woff", "font/woff"},
      {"/assets/KaTeX_Main.ttf", "font/ttf"},
      {"/fonts/LICENSE.txt", "text/plain; charset=utf-8"},
      {"/assets/x.wasm", "application/wasm"},
      {"/README", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
      {"/x.unknownext", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

}  // namespace
}  // namespace korvel::desktop::context
