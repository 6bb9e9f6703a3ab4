/*
 * Tests for the vault file commands and the helpers behind their listing, run against real folders
 * and files on disk. Tests built on the fixture lay out files in a registered temporary vault,
 * send a command and then compare both the exact reply text and what is left on disk, since
 * callers tell outcomes apart by that text. The listing, JSON and header helpers are also called
 * directly, with tables of inputs. The lock tests run a command on a second thread while the test
 * itself holds the folder lock, so there the order of release and join matters.
 */
#include "desktop/src/vaults/files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "common/fs.hpp"
#include "desktop/src/platform/fake_trash.hpp"
#include "desktop/src/vaults/commands.hpp"
#include "desktop/src/vaults/registry.hpp"
#include "desktop/testing/vaults.hpp"
#include "testsupport/file_permissions.hpp"

namespace korvel::desktop::testing {
namespace {

namespace stdfs = std::filesystem;

// Sets access and modification time alike; `nsec` must lie within 0 to 999999999 or the call
// fails. The ASSERT leaves just this helper, so after a failure the calling test goes on with the
// wrong time.
void set_mtime(const stdfs::path& file, std::int64_t sec, long nsec) {
  timespec times[2] = {{static_cast<time_t>(sec), nsec}, {static_cast<time_t>(sec), nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Keeps the order in which the walk gives the names, so comparing with a plain vector checks the
// sorting as well as the selection.
std::vector<std::string> listed_names(const stdfs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : walk_vault_files(root)) out.push_back(e.name);
  return out;
}

// Holds one registered vault per test. `vault_` is the canonical path because the walk requires a
// canonical root, and because paths handed to the trash are compared with paths built from it.
// `canonical` throws for a path that does not exist, so it has to come after `add_vault`.
class FilesTest : public VaultsFixture {
 protected:
  FilesTest() {
    id_ = add_vault(temp() / "vault");
    vault_ = stdfs::canonical(temp() / "vault");
  }
  // An empty `id` stands for the fixture's own vault. `name` goes into the header as given, so
  // callers do the percent-encoding themselves, and a test can send a badly encoded name on
  // purpose.
  Reply write(const std::string& name, const std::string& bytes, const std::string& id = "") {
    return call_raw("vault_fs_write", bytes, {{"x-vault", id.empty() ? id_ : id}, {"x-name", name}});
  }
  std::string id_;
  stdfs::path vault_;
};

TEST_F(FilesTest, ListingLeavesOutWhatIsNotANote) {
  EXPECT_EQ(call("vault_fs_list", {{"id", id_}}).body, "[]");
  put(vault_ / ".git" / "config", "x");
  // Spelled in capitals to show that the folder name is matched without regard to case.
  put(vault_ / ".GIT" / "HEAD", "x");
  put(vault_ / ".trash" / "x.md", "x");
  put(vault_ / "Thumbs.db", "x");
  put(vault_ / "sub" / "DESKTOP.INI", "x");
  // The three bytes are U+212A, which lower-cases to an ASCII "k". A comparison that folds ASCII
  // letters alone would let this file into the listing.
  put(vault_ / "DES\xE2\x84\xAATOP.INI", "x");  // Kelvin sign: lower-cases to "desktop.ini"
  put(vault_ / ".DS_Store", "x");
  put(vault_ / "~$korvel-0123.tmp", "x");
  put(vault_ / "~$lock.docx", "x");
  EXPECT_EQ(call("vault_fs_list", {{"id", id_}}).body, "[]");

  put(vault_ / ".korvel" / "settings.json", "{}");
  // The "~$" rule applies to files and not to folders: inside.md is listed although its folder
  // begins with "~$", while "~$skip.md" beside it is left out for its own name.
  put(vault_ / "~$tmp" / "inside.md", "x");
  put(vault_ / "~$tmp" / "~$skip.md", "x");
  put(vault_ / "Notes" / "a.md", "x");
  // "Notes" and "notes" must stay two folders, so this test needs a file system that tells case
  // apart.
  put(vault_ / "notes" / "B.md", "x");
  put(vault_ / "a.md", "x");
  put(vault_ / "a" / "b.md", "x");
  put(vault_ / "git", "x");
  // The byte FF cannot occur in valid UTF-8, so this name could not be carried in the listing's
  // JSON text.
  put(vault_ / "bad\xFFname.md", "x");
  put(temp() / "outside" / "o.md", "x");
  // Following either of these two links would bring a file from outside the vault into the
  // listing.
  stdfs::create_directory_symlink(temp() / "outside", vault_ / "linked");
  stdfs::create_symlink(temp() / "outside" / "o.md", vault_ / "link.md");
  // A pipe is neither file nor folder. Opening one to read would block until a writer came along,
  // so it has to be judged by its type.
  ASSERT_EQ(::mkfifo((vault_ / "pipe").c_str(), 0644), 0);
  // Byte order, not alphabetical order: "." (2E) comes before "/" (2F), so "a.md" precedes
  // "a/b.md"; capital "N" (4E) precedes "a" (61); and "~" (7E) comes last.
  EXPECT_EQ(listed_names(vault_), (std::vector<std::string>{".korvel/settings.json", "Notes/a.md", "a.md", "a/b.md",
                                                             "git", "notes/B.md", "~$tmp/inside.md"}));

  // One name looked up without walking gives exactly what the walk lists for it, and nothing for
  // every name the walk leaves out or spells differently.
  for (const auto& e : walk_vault_files(vault_)) EXPECT_EQ(find_vault_file(vault_, e.name), e) << e.name;
  // Several of these would reach a real file if the name were simply handed to the file system:
  // "Notes//a.md", "./a.md" and "Notes/../a.md" all lead to listed notes, and "link.md" leads to a
  // file outside. The lookup must refuse them because the walk spells none of its names that way.
  // "Notes" exists too, but it is a folder.
  for (const char* name : {".git/config", ".GIT/HEAD", ".trash/x.md", "Thumbs.db", "sub/DESKTOP.INI",
                           "DES\xE2\x84\xAATOP.INI", "~$lock.docx", "~$tmp/~$skip.md", "bad\xFFname.md",
                           "linked/o.md", "link.md", "pipe", "Notes", "NOTES/a.md", "A.md", "Notes//a.md", "/a.md",
                           "a.md/", "./a.md", "Notes/../a.md", "", "missing.md"}) {
    EXPECT_EQ(find_vault_file(vault_, name), std::nullopt) << name;
  }
}

// The walk lists each folder on a thread of its own and never sorts the whole listing: it must
// still come out in byte order, with "-" (before "/") and deep folders interleaved correctly.
TEST_F(FilesTest, ListingIsInByteOrderAcrossFolders) {
  // The names near "a" are chosen so that a folder's contents fall between files of its parent: "
  // " (20), "-" (2D), "." (2E), "/" (2F), "0" (30) gives "a b/c.md", "a-b.md", "a.md", everything
  // under "a/", then "a0.md". Putting a parent's files before or after all of its subfolders would
  // get this wrong.
  std::vector<std::string> names = {"a-b.md", "a.md", "a/x.md", "a/b/c.md", "a/b-c.md", "a0.md", "A.md", "b",
                                    "\xC3\x9C/u.md", "z/z/z/z/z.md", "a b/c.md", "a/b/c/d/e.md", "a/bc.md"};
  // Spreads 40 files over the folders f0 to f6, each file in a subfolder of its own. Number 10
  // becomes "f3/g10/n.md", which sorts before "f3/g3/n.md" since "1" is less than "3".
  for (int i = 0; i < 40; ++i) names.push_back("f" + std::to_string(i % 7) + "/g" + std::to_string(i) + "/n.md");
  for (const auto& n : names) put(vault_ / n, "x");
  // std::string compares characters as unsigned bytes, so the name beginning with C3 sorts after
  // "z" rather than before "A".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(listed_names(vault_), names);
}

// The listing's JSON is written without building a JSON value, and must be byte for byte what the
// JSON library writes for the same list: escapes, integers and its number format for times.
TEST(LocalEntriesJson, IsWhatTheJsonLibraryWrites) {
  // The hand-picked entries cover the edges: a name full of characters that need escaping next to
  // some that do not, the largest 64-bit size (which a signed integer or a double could not hold
  // exactly), and times that are whole, tiny, very large or without a finite decimal form.
  std::vector<LocalEntry> entries = {
      {"plain.md", 0, 0},
      {"q\"b\\s/\b\f\n\r\t\x01\x1f\x7f \xC3\xA9\xE2\x80\xA8.md", 18446744073709551615ULL, 500},
      {"t.md", 1, 1700000000123.4567},
      {"u.md", 2, 1e15},
      {"v.md", 3, 1e17 + 64},
      {"w.md", 4, 0.001},
      {"x.md", 5, 1.0 / 3},
  };
  // A fixed starting value makes the sequence the same on each run, so a failure can be repeated.
  // The unsigned multiplication below wraps around by definition.
  uint64_t seed = 3;
  for (int i = 0; i < 2000; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // Shifting by 0 to 63 bits gives sizes of many different lengths and stays within what a
    // 64-bit shift allows. The remainders keep the seconds non-negative and the nanoseconds below
    // one second.
    entries.push_back({"n" + std::to_string(i), seed >> (seed % 64), mtime_ms_from_unix(static_cast<int64_t>(seed >> 32) % 4102444800, static_cast<int64_t>(seed % 1000000000))});
  }
  Json list = Json::array();
  for (const auto& e : entries) list.push_back(Json{{"name", e.name}, {"size", e.size}, {"mtimeMs", e.mtime_ms}});
  // Compared as text and not as parsed values, so key order, escapes and the spelling of numbers
  // all count.
  EXPECT_EQ(local_entries_json(entries), list.dump());
  EXPECT_EQ(local_entries_json({}), "[]");
}

TEST_F(FilesTest, EntriesCarrySizeAndTime) {
  put(vault_ / "half.md", "12345");
  set_mtime(vault_ / "half.md", 0, 500'000'000);
  put(vault_ / "old.md", "");
  // One day before 1970, which the listing reports as 0 rather than as a negative time.
  set_mtime(vault_ / "old.md", -86400, 0);
  put(vault_ / "now.md", "x");
  set_mtime(vault_ / "now.md", 1700000000, 123456789);
  const Reply reply = call("vault_fs_list", {{"id", id_}});
  ASSERT_EQ(reply.kind, Reply::Kind::Json);
  // Sizes are written as integers and times as doubles, hence "500.0" and "0.0". The time of
  // now.md is no tidy decimal, so its expected text comes from the same conversion and the JSON
  // library; this checks the way from file to reply, and the arithmetic is checked below.
  EXPECT_EQ(reply.body,
            R"([{"name":"half.md","size":5,"mtimeMs":500.0},{"name":"now.md","size":1,"mtimeMs":)" +
                Json(mtime_ms_from_unix(1700000000, 123456789)).dump() + R"(},)"
            R"({"name":"old.md","size":0,"mtimeMs":0.0}])");
  // Exact equality on purpose: the fraction is added to the whole seconds first and the sum is
  // then multiplied by 1000. Another order of operations can round differently in the last bits,
  // and the same file would then show a different time.
  EXPECT_EQ(mtime_ms_from_unix(1, 1), (1e-9 + 1.0) * 1000.0);
  EXPECT_EQ(mtime_ms_from_unix(1700000000, 123456789), (0.123456789 + 1700000000.0) * 1000.0);
  // One nanosecond before 1970: -1 s plus 0.999999999 s is still negative, so the result is 0.
  EXPECT_EQ(mtime_ms_from_unix(-1, 999999999), 0.0);
}

TEST_F(FilesTest, ReadGivesRawBytes) {
  // The explicit length 6 is needed because a string built from the literal alone would end at the
  // leading zero byte. The FF byte shows that the content is passed on without being decoded as
  // UTF-8.
  put(vault_ / "n" / "a.md", std::string("\0\xFF raw", 6));
  const Reply reply = call("vault_fs_read", {{"id", id_}, {"name", "n/a.md"}});
  EXPECT_EQ(reply.kind, Reply::Kind::Raw);
  EXPECT_EQ(reply.body, std::string("\0\xFF raw", 6));
  EXPECT_EQ(call("vault_fs_read", {{"id", id_}, {"name", "n"}}).body, "Is a directory (os error 21)");
  EXPECT_EQ(call("vault_fs_read", {{"id", id_}, {"name", "../x"}}).body, "invalid path");
  EXPECT_EQ(call("vault_fs_read", {{"id", "nope"}, {"name", "a.md"}}).body, "unknown vault");
}

// The web interface decides from these texts whether a file is gone or only unreadable, and only a
// gone file may count as deleted; its tests read the same table.
TEST_F(FilesTest, ReadRefusalsAreTheSharedTable) {
  std::ifstream in(std::string(KVD_VAULTS_TESTDATA) + "/read_refusals.json");
  const auto table = nlohmann::json::parse(in);
  put(vault_ / "n" / "a.md", "x");
  put(vault_ / "f.md", "x");
  put(vault_ / "locked.md", "x");
  ::chmod((vault_ / "locked.md").c_str(), 0);
  const testsupport::ModesApply modes;
  // With an empty table the loop below would check nothing and the test would still pass.
  ASSERT_FALSE(table["cases"].empty());
  for (const auto& c : table["cases"]) {
    const std::string name = c["name"];
    // A case may name a vault of its own, for instance an unknown one; without that key the
    // fixture's vault is used.
    const Reply reply = call("vault_fs_read", {{"id", c.value("vault", id_)}, {"name", name}});
    EXPECT_EQ(reply.kind, Reply::Kind::Error) << name;
    EXPECT_EQ(reply.body, c["text"].get<std::string>()) << name;
  }
}

TEST_F(FilesTest, WriteThroughHeaders) {
  EXPECT_EQ(write("Caf%C3%A9.md", "hi").kind, Reply::Kind::Json);
  EXPECT_EQ(slurp(vault_ / "Caf\xC3\xA9.md"), "hi");
  // The encoded slash becomes a real separator, and the missing folder "a" is made by the write.
  EXPECT_EQ(write("a%2Fb.md", "ab").body, "null");
  EXPECT_EQ(slurp(vault_ / "a" / "b.md"), "ab");
  // A percent sign without two characters after it is kept as it stands.
  EXPECT_EQ(write("100%", "p").body, "null");
  EXPECT_EQ(slurp(vault_ / "100%"), "p");
  // "+" stays a plus and does not turn into a space, unlike in form encoding; "%41" becomes "A".
  EXPECT_EQ(write("a+b %41.md", "q").body, "null");
  EXPECT_EQ(slurp(vault_ / "a+b A.md"), "q");

  EXPECT_EQ(write("%zz.md", "x").body, "invalid digit found in string");
  EXPECT_EQ(write("%FF.md", "x").body, "invalid utf-8 sequence of 1 bytes from index 0");
  // Raw bytes outside ASCII are refused in the header itself, although the same name
  // percent-encoded is accepted above.
  EXPECT_EQ(write("caf\xC3\xA9.md", "x").body, "failed to convert header to a str");
  // The path is checked after decoding, when the name has become "../x.md".
  EXPECT_EQ(write("%2E%2E/x.md", "x").body, "invalid path");
  EXPECT_EQ(write("x.md", "x", "nope").body, "unknown vault");

  // With both headers missing, the vault is the one reported, so it is read first.
  EXPECT_EQ(call_raw("vault_fs_write", "x", {}).body, "missing x-vault");
  EXPECT_EQ(call_raw("vault_fs_write", "x", {{"x-name", "a.md"}}).body, "missing x-vault");
  EXPECT_EQ(call_raw("vault_fs_write", "x", {{"x-vault", id_}}).body, "missing x-name");
  EXPECT_EQ(call_raw("vault_fs_write", "", {{"X-Vault", id_}, {"x-name", "empty.md"}}).body, "null");
  EXPECT_EQ(slurp(vault_ / "empty.md"), "");
}

// SHA-256 of "one" and of "two".
constexpr const char* kOne = "7692c3ad3540bb803c020b3aee66cd8887123234ea0c6e7143c0add73ff431ed";
constexpr const char* kTwo = "3fc4ccfe745870e2c0d99f71f30ff0656c8dedd41cc1d7d3d376b0dbe685e2f3";

TEST_F(FilesTest, AnExpectingWriteReplacesOnlyWhatItExpected) {
  struct Case {
    const char* what;
    std::optional<std::string> stored;  // the file before the write; nothing: no file
    std::string expect;
    bool written;
  };
  // The header carries what the caller last saw. In the second row the file holds "one" but the
  // caller expects the hash of "two", so the write is refused and "one" stays. In the last row the
  // caller saw "one" and the file has since gone, so writing would bring back a note that someone
  // removed.
  const std::vector<Case> cases = {
      {"the bytes it holds", "one", kOne, true},
      {"other bytes (another writer changed it)", "one", kTwo, false},
      {"no file, where another writer made one", "one", "absent", false},
      {"no file, where there is none", std::nullopt, "absent", true},
      {"bytes, where another writer removed the file", std::nullopt, kOne, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left; `remove` merely returns false when there is no file.
    stdfs::remove(vault_ / "n.md");
    if (c.stored) put(vault_ / "n.md", *c.stored);
    const Reply reply = call_raw("vault_fs_write", "new", {{"x-vault", id_}, {"x-name", "n.md"}, {"x-expect", c.expect}});
    EXPECT_EQ(reply.body, c.written ? "null" : "the file changed since it was read");
    if (c.written) {
      EXPECT_EQ(slurp(vault_ / "n.md"), "new");
    } else if (c.stored) {
      EXPECT_EQ(slurp(vault_ / "n.md"), *c.stored);
    } else {
      EXPECT_FALSE(stdfs::exists(vault_ / "n.md"));
    }
    // The walk hides names that begin with "~$", so this comparison alone could miss a leftover
    // temporary file. The count below goes over the raw directory entries for that reason.
    EXPECT_EQ(listed_names(vault_), c.stored || c.written ? std::vector<std::string>{"n.md"} : std::vector<std::string>{});
    // No temporary file is left either way.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(vault_), stdfs::directory_iterator()), c.stored || c.written ? 1 : 0);
  }
  // Malformed values are refused rather than treated as no expectation, which would overwrite
  // without a check. The third is one digit short; the fourth is a full-length hash in capitals.
  for (const std::string& bad : std::vector<std::string>{"", "ABSENT", std::string(kOne).substr(1),
                                                       "7692C3AD3540BB803C020B3AEE66CD8887123234EA0C6E7143C0ADD73FF431ED"}) {
    EXPECT_EQ(call_raw("vault_fs_write", "x", {{"x-vault", id_}, {"x-name", "n.md"}, {"x-expect", bad}}).body,
              "x-expect must be \"absent\" or a SHA-256 in lower-case hexadecimal")
        << bad;
  }
}

TEST_F(FilesTest, AWriteWaitsForTheVaultFolderLockThatTheOtherProgramHolds) {
  put(vault_ / "n.md", "one");
  // Held through a pointer so that the lock can be let go in the middle of the test.
  auto other = std::make_unique<fs::FolderLock>(vault_);
  std::atomic<bool> done = false;
  std::thread writer([&] {
    // The expected hash is right when the write starts and wrong by the time it gets the lock. The
    // refusal at the end therefore shows that the comparison is made under the lock and not before
    // waiting for it.
    call_raw("vault_fs_write", "two", {{"x-vault", id_}, {"x-name", "n.md"}, {"x-expect", kOne}});
    done = true;
  });
  // Gives the other thread time to reach the lock; a write that ignored it would have replaced the
  // note by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done);
  EXPECT_EQ(slurp(vault_ / "n.md"), "one");
  // The other program changes the note under its lock and lets go: the waiting write finds the
  // change and refuses.
  put(vault_ / "n.md", "one, and the other's line");
  // Must come before the join: the writer cannot finish while this lock is held, so joining first
  // would hang.
  other.reset();
  writer.join();
  EXPECT_EQ(slurp(vault_ / "n.md"), "one, and the other's line");
}

// A move or a removal waits too: the other program may be between its own check of a note and the
// rename that replaces it.
TEST_F(FilesTest, AMoveOrRemovalWaitsForTheVaultFolderLockThatTheOtherProgramHolds) {
  struct Case {
    const char* command;
    nlohmann::json args;
    std::vector<std::string> after;
  };
  const std::vector<Case> cases = {
      {"vault_fs_rename", {{"id", id_}, {"from", "n.md"}, {"to", "m.md"}}, {"m.md"}},
      {"vault_fs_remove", {{"id", id_}, {"name", "n.md"}}, {}},
  };
  for (const Case& c : cases) {
    // The rename case leaves m.md behind, which would otherwise show up in the listing of the
    // removal case.
    stdfs::remove(vault_ / "m.md");
    put(vault_ / "n.md", "one");
    auto other = std::make_unique<fs::FolderLock>(vault_);
    std::atomic<bool> done = false;
    std::thread caller([&] {
      EXPECT_EQ(call(c.command, c.args).body, "null") << c.command;
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done) << c.command;
    // Shows that the waiting command has not touched the note yet, not merely that it has not
    // replied.
    EXPECT_EQ(listed_names(vault_), std::vector<std::string>{"n.md"}) << c.command;
    other.reset();
    caller.join();
    EXPECT_EQ(listed_names(vault_), c.after) << c.command;
  }
}

TEST_F(FilesTest, WriteRefusesJsonPayload) {
  // Both headers are read first, then the payload kind.
  CommandCall c;
  // The call is built by hand because it needs headers together with a payload that is not bytes,
  // while `call_raw` sends bytes. The payload is left at its default.
  c.name = "vault_fs_write";
  c.headers = {{"x-vault", id_}, {"x-name", "a.md"}};
  const Args args(c.name, c.payload);
  try {
    vault_fs_write(app(), c, args);
    // Reached when nothing was thrown; without it, an accepted write would slip past the catch
    // block.
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "expected raw bytes");
  }
  EXPECT_FALSE(stdfs::exists(vault_ / "a.md"));
}

// After a "%", the next two characters must both be hexadecimal digits. "%%41" fails since the
// pair taken is "%4", whereas "a%4" has too few characters left and stays as written. Among
// control characters, tab passes while 07 and 7F are refused before any decoding.
TEST(RequestHeader, DecodingTable) {
  struct Case {
    std::string value, expected;
  };
  // The index in the UTF-8 messages counts decoded bytes, not header characters: in "ab%E2%82" the
  // broken sequence starts at 2. The length covers the bytes that were still a possible beginning:
  // in E2 82 28 that is two, as 28 cannot continue the sequence. After ED a byte of A0 or more is
  // not allowed, so there just one byte counts.
  const std::vector<Case> cases = {
      {"", ""},
      {"plain.md", "plain.md"},
      {"%41%62", "Ab"},
      {"%e2%82%ac", "\xE2\x82\xAC"},
      {"%", "%"},
      {"a%4", "a%4"},
      {"%%41", "error:invalid digit found in string"},
      {"%4g", "error:invalid digit found in string"},
      {"tab\there", "tab\there"},
      {"bell\x07", "error:failed to convert header to a str"},
      {"del\x7f", "error:failed to convert header to a str"},
      {"%C3", "error:incomplete utf-8 byte sequence from index 0"},
      {"ab%E2%82", "error:incomplete utf-8 byte sequence from index 2"},
      {"%E2%28%A1", "error:invalid utf-8 sequence of 1 bytes from index 0"},
      {"%E2%82%28", "error:invalid utf-8 sequence of 2 bytes from index 0"},
      {"%F0%9F%98%28", "error:invalid utf-8 sequence of 3 bytes from index 0"},
      {"%ED%A0%80", "error:invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
      {"%C0%80", "error:invalid utf-8 sequence of 1 bytes from index 0"},     // overlong
  };
  for (const auto& c : cases) {
    std::string got;
    try {
      got = request_header({{"x-name", c.value}}, "x-name");
    } catch (const CommandError& e) {
      // The prefix lets one column of the table hold both decoded texts and errors without mixing
      // them up.
      got = std::string("error:") + e.what();
    }
    EXPECT_EQ(got, c.expected) << c.value;
  }
}

TEST_F(FilesTest, Remove) {
  put(vault_ / "a" / "b" / "c.md", "x");
  put(vault_ / "keep" / "k.md", "x");
  // Removing what is already gone counts as success, so a removal can be repeated; a missing
  // parent folder makes no difference.
  EXPECT_EQ(call("vault_fs_remove", {{"id", id_}, {"name", "keep/missing.md"}}).body, "null");
  EXPECT_EQ(call("vault_fs_remove", {{"id", id_}, {"name", "nodir/missing.md"}}).body, "null");
  // Once c.md is gone, "b" is empty and then "a" is too, so both go; "keep" is untouched because
  // it still holds a file.
  EXPECT_EQ(call("vault_fs_remove", {{"id", id_}, {"name", "a/b/c.md"}}).body, "null");
  EXPECT_FALSE(stdfs::exists(vault_ / "a"));
  EXPECT_TRUE(stdfs::exists(vault_ / "keep" / "k.md"));
  EXPECT_EQ(call("vault_fs_remove", {{"id", id_}, {"name", "keep/k.md"}}).body, "null");
  EXPECT_TRUE(stdfs::is_directory(vault_));  // never the vault folder itself
  stdfs::create_directories(vault_ / "folder");
  // Without the trash flag a folder is refused, even an empty one.
  EXPECT_EQ(call("vault_fs_remove", {{"id", id_}, {"name", "folder"}}).body, "Is a directory (os error 21)");
  // A link that leads out is refused, and what it points at stays.
  put(temp() / "outside" / "o.md", "x");
  // The name "out/o.md" looks harmless as text, with no ".." in it; it is refused once the link is
  // resolved, hence a different message from "invalid path".
  stdfs::create_directory_symlink(temp() / "outside", vault_ / "out");
  EXPECT_EQ(call("vault_fs_remove", {{"id", id_}, {"name", "out/o.md"}}).body, "path leaves the vault");
  EXPECT_TRUE(stdfs::exists(temp() / "outside" / "o.md"));
}

// A person's delete in a vault with no server asks for the trash: the file can come back from
// there, the folders it leaves empty are tidied as after any removal, and whatever cannot go to the
// trash stays where it is.
TEST_F(FilesTest, RemoveToTheTrash) {
  // Shared with the platform so that the test can still look into the trash after the commands
  // have run.
  auto trash = std::make_shared<FakeTrash>(temp() / "bin");
  t_.platform->trash = trash;
  put(vault_ / "a" / "b" / "c.md", "keep me");
  put(vault_ / "keep" / "k.md", "x");
  EXPECT_EQ(call("vault_fs_remove", {{"id", id_}, {"name", "a/b/c.md"}, {"trash", true}}).body, "null");
  EXPECT_EQ(slurp(trash->bin() / "c.md"), "keep me");
  EXPECT_FALSE(stdfs::exists(vault_ / "a"));
  EXPECT_EQ(trash->moved(), std::vector<stdfs::path>{vault_ / "a" / "b" / "c.md"});

  // `trash` false, null or left out removes outright, as sync's removals always do.
  for (const nlohmann::json& flag : {nlohmann::json(false), nlohmann::json(nullptr)}) {
    put(vault_ / "gone.md", "x");
    EXPECT_EQ(call("vault_fs_remove", {{"id", id_}, {"name", "gone.md"}, {"trash", flag}}).body, "null") << flag;
    EXPECT_FALSE(stdfs::exists(vault_ / "gone.md")) << flag;
  }
  // Still the one entry from before, so neither of the two removals went through the trash.
  EXPECT_EQ(trash->moved().size(), 1u);

  struct Case {
    const char* name;
    const char* body;
  };
  const Case cases[] = {
      {"keep/missing.md", "null"},                       // nothing there: nothing to move
      {"nodir/missing.md", "null"},
      {"../o.md", "invalid path"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("vault_fs_remove", {{"id", id_}, {"name", c.name}, {"trash", true}}).body, c.body) << c.name;
  }
  EXPECT_EQ(trash->moved().size(), 1u);

  // A folder goes to the trash whole, one entry that restores with its files in place.
  put(vault_ / "Daily notes" / "2026-12-18.md", "one");
  put(vault_ / "Daily notes" / "old" / "2026-12-17.md", "two");
  EXPECT_EQ(call("vault_fs_remove", {{"id", id_}, {"name", "Daily notes"}, {"trash", true}}).body, "null");
  EXPECT_EQ(trash->moved().back(), vault_ / "Daily notes");
  EXPECT_EQ(slurp(trash->bin() / "Daily notes" / "2026-12-18.md"), "one");
  EXPECT_EQ(slurp(trash->bin() / "Daily notes" / "old" / "2026-12-17.md"), "two");
  EXPECT_FALSE(stdfs::exists(vault_ / "Daily notes"));
  // A value of the wrong type is an error and is not read as true or false; the file must not be
  // removed on a guess.
  EXPECT_EQ(call("vault_fs_remove", {{"id", id_}, {"name", "keep/k.md"}, {"trash", "yes"}}).body,
            "invalid args `trash` for command `vault_fs_remove`: invalid type: string \"yes\", expected a boolean");

  // A trash that fails leaves the file in the vault and says why.
  trash->fail_with("Unable to find or create trash directory");
  EXPECT_EQ(call("vault_fs_remove", {{"id", id_}, {"name", "keep/k.md"}, {"trash", true}}).body,
            "Error during a `trash` operation: Unable to find or create trash directory");
  // A failed trash must not fall back to removing outright, since the person counts on getting the
  // file back.
  EXPECT_EQ(slurp(vault_ / "keep" / "k.md"), "x");
  t_.platform->trash = nullptr;
  EXPECT_EQ(call("vault_fs_remove", {{"id", id_}, {"name", "keep/k.md"}, {"trash", true}}).body,
            "Error during a `trash` operation: no trash is available");
  EXPECT_EQ(slurp(vault_ / "keep" / "k.md"), "x");
}

TEST_F(FilesTest, Rename) {
  put(vault_ / "a" / "x.md", "content");
  // An old time tells a move from a copy: a move keeps 1000 s, listed as 1000000 ms, while a
  // freshly written copy would carry the current time.
  set_mtime(vault_ / "a" / "x.md", 1000, 0);
  EXPECT_EQ(call("vault_fs_rename", {{"id", id_}, {"from", "a/x.md"}, {"to", "b/c/x.md"}}).body, "null");
  EXPECT_EQ(slurp(vault_ / "b" / "c" / "x.md"), "content");
  EXPECT_FALSE(stdfs::exists(vault_ / "a"));
  EXPECT_EQ(walk_vault_files(vault_).at(0).mtime_ms, 1000000.0);  // moved, not copied

  put(vault_ / "t.md", "old");
  // An existing target is replaced without an error, and the emptied folders "b/c" and "b" are
  // tidied away.
  EXPECT_EQ(call("vault_fs_rename", {{"id", id_}, {"from", "b/c/x.md"}, {"to", "t.md"}}).body, "null");
  EXPECT_EQ(slurp(vault_ / "t.md"), "content");
  EXPECT_FALSE(stdfs::exists(vault_ / "b"));

  // Unlike a removal, a move whose source is missing is an error.
  EXPECT_EQ(call("vault_fs_rename", {{"id", id_}, {"from", "gone.md"}, {"to", "t2.md"}}).body,
            "No such file or directory (os error 2)");
  EXPECT_EQ(call("vault_fs_rename", {{"id", id_}, {"from", "../t.md"}, {"to", "/abs"}}).body, "invalid path");
  EXPECT_EQ(call("vault_fs_rename", {{"id", id_}, {"from", "t.md"}, {"to", "a\\b"}}).body, "invalid path");
  // The link leads to the folder that contains the vault, so "up/stolen.md" would land beside the
  // vault.
  stdfs::create_directory_symlink(temp(), vault_ / "up");
  EXPECT_EQ(call("vault_fs_rename", {{"id", id_}, {"from", "t.md"}, {"to", "up/stolen.md"}}).body,
            "path leaves the vault");
  EXPECT_EQ(slurp(vault_ / "t.md"), "content");
}

TEST_F(FilesTest, IdentityFollowsTheFolderNotItsName) {
  put(vault_ / "a.md", "x");
  const std::string before = call("vault_fs_identity", {{"id", id_}}).body;
  EXPECT_EQ(before.front(), '"');
  EXPECT_NE(before.find(':'), std::string::npos);
  // The person's own deletes leave the folder what it was.
  stdfs::remove(vault_ / "a.md");
  // Deleting a file changes the folder's own modification time, so the identity must not depend on
  // that.
  EXPECT_EQ(call("vault_fs_identity", {{"id", id_}}).body, before);
  // A folder made anew under the same name is another folder.
  stdfs::rename(vault_, temp() / "moved-away");
  // The first folder was moved and not deleted, so both exist at once and the file system cannot
  // give the new one the old one's inode number.
  stdfs::create_directory(vault_);
  EXPECT_NE(call("vault_fs_identity", {{"id", id_}}).body, before);
}

TEST_F(FilesTest, ArgumentErrorsComeFromTheCommandLayer) {
  const Reply missing = call("vault_fs_read", {{"id", id_}});
  EXPECT_EQ(missing.kind, Reply::Kind::Error);
  EXPECT_EQ(missing.body, "command vault_fs_read missing required key name");
  // A bytes payload has no keys at all, which gets its own message instead of the one for a
  // missing key.
  const Reply raw = call_raw("vault_fs_list", "x", {});
  EXPECT_EQ(raw.body, "command vault_fs_list expected a value for key id but the IPC call used a bytes payload");
  // Unknown keys are ignored.
  EXPECT_EQ(call("vault_fs_list", {{"id", id_}, {"extra", 1}}).body, "[]");
}

TEST_F(FilesTest, VaultWhosePathIsAFile) {
  put(temp() / "plain", "x");
  const std::string id = add_vault(temp() / "plain-dir");
  auto list = load_vault_registry(vaults(), app());
  // Relies on the vault just added being the last in the registry. The vault is added with a
  // folder first, and its stored path is then pointed at a plain file.
  list.back().path = (temp() / "plain").string();
  save_vault_registry(vaults(), app(), list);
  EXPECT_EQ(call("vault_fs_list", {{"id", id}}).body, "not a folder");
  EXPECT_EQ(write("a.md", "x", id).body, "not a folder");
}

// Only folders inside a vault that cannot be listed are left out in silence: a vault folder that
// cannot be listed, or is gone, says why instead of looking empty.
TEST_F(FilesTest, VaultFolderThatCannotBeListedSaysWhy) {
  put(vault_ / "a.md", "x");
  put(vault_ / "locked" / "b.md", "x");
  const testsupport::ModesApply modes;
  ::chmod((vault_ / "locked").c_str(), 0);
  const nlohmann::json listed = nlohmann::json::parse(call("vault_fs_list", {{"id", id_}}).body);
  // The note in the locked folder is missing from the reply, yet the listing as a whole succeeds.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "a.md");
  ::chmod(vault_.c_str(), 0);
  const Reply unreadable = call("vault_fs_list", {{"id", id_}});
  EXPECT_EQ(unreadable.kind, Reply::Kind::Error);
  EXPECT_EQ(unreadable.body, "Permission denied (os error 13)");
  ::chmod(vault_.c_str(), 0755);
  ::chmod((vault_ / "locked").c_str(), 0755);
  // The modes are given back first because removing the tree has to list and enter both folders;
  // the outer one comes first since the inner one is reached through it.
  stdfs::remove_all(vault_);
  // The vault is still registered, so the reply is the system's reason and not "unknown vault".
  EXPECT_EQ(call("vault_fs_list", {{"id", id_}}).body, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace korvel::desktop::testing
