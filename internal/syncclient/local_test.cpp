// The local side of syncing: the state file's bytes, the scan, conflict names, atomic writes and
// pruning.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "common/fs.hpp"
#include "internal/syncclient/local.hpp"
#include "internal/syncclient/state.hpp"
#include "internal/vaultpath/vaultpath.hpp"
#include "testsupport/temp_dir.hpp"

namespace korvel::syncclient {
namespace {

namespace stdfs = std::filesystem;
using apiclient::Uuid;

class TempDir : public ::testing::Test {
 protected:
  std::string d() const { return dir_.string(); }
  void put(const std::string& rel, const std::string& text, int age_seconds = 0) {
    auto p = dir_ / rel;
    stdfs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (age_seconds) {
      auto t = stdfs::file_time_type::clock::now() - std::chrono::seconds(age_seconds);
      stdfs::last_write_time(p, t);
    }
  }
  korvel::testsupport::TempDir tmp_;
  const stdfs::path dir_ = tmp_.path();
};

const char* kVault = "0190a6f4-0000-7000-8000-00000000000a";
const char* kFile1 = "0190a6f4-0000-7000-8000-0000000000f1";
const char* kFile2 = "0190a6f4-0000-7000-8000-0000000000f2";
const char* kVer = "0190a6f4-0000-7000-8000-0000000000e1";

TEST(StateFile, EncodesCompactlyWithIdsInOrderAndDeviceOnlyWhenPresent) {
  State st;
  st.vault_id = Uuid::parse(kVault);
  st.cursor = 42;
  st.files[kFile2] = Entry{Uuid::parse(kFile2), Uuid::parse(kVer), "b \"q\".md", "", true};
  st.files[kFile1] = Entry{Uuid::parse(kFile1), Uuid::parse(kVer), "a.md", std::string(64, 'a'), false};
  EXPECT_EQ(st.encode(),
            std::string("{\"vault_id\":\"") + kVault + "\",\"cursor\":42,\"files\":{\"" + kFile1 + "\":{\"file_id\":\"" +
                kFile1 + "\",\"version_id\":\"" + kVer + "\",\"path\":\"a.md\",\"hash\":\"" + std::string(64, 'a') +
                "\",\"deleted\":false},\"" + kFile2 + "\":{\"file_id\":\"" + kFile2 + "\",\"version_id\":\"" + kVer +
                "\",\"path\":\"b \\\"q\\\".md\",\"hash\":\"\",\"deleted\":true}}}");
  st.device = Uuid::parse(kVer);
  EXPECT_NE(st.encode().find(std::string(",\"device_id\":\"") + kVer + "\"}"), std::string::npos);
}

// The sync folder's identity and the server versions skipped for now follow the device id, each
// only when there is one, and read back as written (inode numbers past the signed range too).
TEST(StateFile, FolderAndSkippedVersionsAreWrittenLastAndReadBack) {
  State st;
  st.vault_id = Uuid::parse(kVault);
  st.folder = FolderId{2049, 18446744073709551615u, 1797581106670510251u};
  st.skipped[kFile1] = Entry{Uuid::parse(kFile1), Uuid::parse(kVer), "x.md", std::string(64, 'b'), false};
  const std::string want = std::string("{\"vault_id\":\"") + kVault +
                           "\",\"cursor\":0,\"files\":{},\"folder\":{\"dev\":2049,\"ino\":18446744073709551615,"
                           "\"born\":1797581106670510251},\"skipped\":{\"" + kFile1 + "\":{\"file_id\":\"" + kFile1 +
                           "\",\"version_id\":\"" + kVer + "\",\"path\":\"x.md\",\"hash\":\"" + std::string(64, 'b') +
                           "\",\"deleted\":false}}}";
  EXPECT_EQ(st.encode(), want);
  State back = decode_state(want);
  EXPECT_EQ(back.folder, st.folder);
  EXPECT_EQ(back.skipped, st.skipped);
  EXPECT_EQ(back.encode(), want);
  State plain = decode_state(std::string("{\"vault_id\":\"") + kVault + "\"}");
  EXPECT_FALSE(plain.folder);
  EXPECT_EQ(plain.encode().find("folder"), std::string::npos);
}

TEST_F(TempDir, StateLoadsLenientlyKeepsDeviceAndRefusesAnotherVault) {
  std::string path = d() + "/cfg/sync/s.json";
  // Missing: a fresh state.
  State fresh = load_state(path, Uuid::parse(kVault));
  EXPECT_EQ(fresh.cursor, 0);
  EXPECT_TRUE(fresh.files.empty());

  stdfs::create_directories(d() + "/cfg/sync");
  std::ofstream(path) << "{\"VAULT_ID\":\"" << kVault << "\",\"Cursor\":7,\"files\":null,\"device_id\":\"" << kVer
                      << "\",\"extra\":1}";
  State st = load_state(path, Uuid::parse(kVault));
  EXPECT_EQ(st.cursor, 7);
  EXPECT_TRUE(st.files.empty());
  ASSERT_TRUE(st.device);
  st.save(path);
  EXPECT_NE(fs::read_file(path).find("device_id"), std::string::npos);

  struct stat fst {}, dst {};
  ASSERT_EQ(::stat(path.c_str(), &fst), 0);
  ASSERT_EQ(::stat((d() + "/cfg/sync").c_str(), &dst), 0);
  EXPECT_EQ(fst.st_mode & 0777, 0600u);
  EXPECT_EQ(dst.st_mode & 0777, 0700u);

  try {
    load_state(path, Uuid::parse(kFile1));
    FAIL();
  } catch (const errors::Error& e) {
    EXPECT_STREQ(e.what(), "syncclient: state file belongs to another vault");
  }
  std::ofstream(path) << "not json";
  EXPECT_THROW(load_state(path, Uuid::parse(kVault)), errors::Error);
}

// Keys match without regard to case with an exact match winning; a repeated key keeps its first
// place and takes its last value; two spellings of one file id leave the later one; a refusal
// names the first bad file in the order the file lists them.
TEST(StateFile, ReadsRepeatedAndFoldedKeysAsBefore) {
  const std::string f1 = kFile1, up = "0190A6F4-0000-7000-8000-0000000000F1";
  struct Case {
    std::string text;
    int64_t cursor;
    std::string path;  // of kFile1, when the file lists it
    std::string error;
  };
  const Case cases[] = {
      {R"({"CURSOR":1,"cursor":2})", 2, "", ""},
      {R"({"cursor":2,"CURSOR":1})", 2, "", ""},
      {R"({"CURSOR":1,"Cursor":2})", 1, "", ""},
      {R"({"cursor":1,"cursor":2})", 2, "", ""},
      {R"({"Cursor":1,"CURSOR":2,"Cursor":3})", 3, "", ""},
      {R"({"files":{")" + f1 + R"(":{"path":"a"},")" + f1 + R"(":{"path":"b"}}})", 0, "b", ""},
      {R"({"files":{")" + up + R"(":{"path":"a"},")" + f1 + R"(":{"path":"b"}}})", 0, "b", ""},
      {R"({"files":{")" + f1 + R"(":{"path":"b"},")" + up + R"(":{"path":"a"}}})", 0, "a", ""},
      {R"({"files":{")" + f1 + R"(":{"PATH":"a","path":"b","Path":"c"}}})", 0, "b", ""},
      {R"({"files":{")" + f1 + R"(":{"PATH":"a","Path":"c"}}})", 0, "a", ""},
      {R"({"files":{"x":{},"y":5,"x":7}})", 0, "", "\"files\".\"x\" is a number, not an object"},
      {R"({"files":{")" + up + R"(":{"hash":1}}})", 0, "", "\"files\".\"" + up + "\".\"hash\" is a number, not a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      State st = decode_state(c.text);
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(st.cursor, c.cursor);
      if (!c.path.empty()) {
        ASSERT_EQ(st.files.size(), 1u);
        EXPECT_EQ(st.files.at(f1).path, c.path);
      }
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

// A state that is not one is refused with the first fault in the order the reader checks: the text
// as JSON first (wherever the fault lies), then vault_id, cursor, device_id, folder (dev, ino,
// born), files and skipped, whatever order the file writes them in; within files, entry by entry
// in the file's order, each entry's keys file_id, version_id, path, hash, deleted, then its own id.
// A value that is never used (under an unknown key, a key that loses to an exact spelling, or a
// repeated key's earlier value) is never judged.
TEST(StateFile, RefusesAMalformedStateNamingTheFirstFaultInReadingOrder) {
  const std::string f1 = kFile1, f2 = kFile2;
  struct Case {
    std::string text;
    std::string error;  // empty: read without a fault
  };
  const std::vector<Case> cases = {
      {"not json", "invalid JSON: parse error at line 1, column 2: syntax error while parsing value - invalid literal; last read: 'no'"},
      {R"({"cursor":"x",)",
       "invalid JSON: parse error at line 1, column 15: syntax error while parsing object key - unexpected end of input; "
       "expected string literal"},
      {R"({"cursor":"x"} x)",
       "invalid JSON: parse error at line 1, column 16: syntax error while parsing value - invalid literal; last read: "
       "'\"x\"} x'; expected end of input"},
      {"[1,{}]", "it holds an array, not an object"},
      {R"("x")", "it holds a string, not an object"},
      {"true", "it holds true or false, not an object"},
      {"7", "it holds a number, not an object"},
      {"null", ""},
      {R"({"files":5,"cursor":"x","vault_id":3})", "\"vault_id\" is a number, not a string"},
      {R"({"files":5,"cursor":"x"})", "\"cursor\" is a string, not a number"},
      {R"({"cursor":1.5})", "\"cursor\" is 1.5, not a whole number in range"},
      {R"({"cursor":9223372036854775808})", "\"cursor\" is 9223372036854775808, not a whole number in range"},
      {R"({"cursor":-3})", ""},
      {R"({"vault_id":"nope"})", "\"vault_id\" is not a valid id (invalid UUID length: 4)"},
      {R"({"folder":1,"device_id":{"a":[1]}})", "\"device_id\" is an object, not a string"},
      {R"({"folder":[],"files":1})", "\"folder\" is an array, not an object"},
      {R"({"folder":{"born":"x","dev":"y"}})", "\"folder\".\"dev\" is a string, not a number"},
      {R"({"folder":{"born":1,"INO":-1}})", "\"folder\".\"ino\" is -1, not a whole number in range"},
      {R"({"skipped":{"x":{}},"files":{"y":{}}})", "\"files\".\"y\" is not a valid id (invalid UUID length: 1)"},
      {R"({"files":[{}]})", "\"files\" is an array, not an object"},
      {R"({"files":{")" + f1 + R"(":{"deleted":1,"file_id":2}}})",
       "\"files\".\"" + f1 + "\".\"file_id\" is a number, not a string"},
      {R"({"files":{")" + f1 + R"(":{"deleted":"no","Version_ID":"v"}}})",
       "\"files\".\"" + f1 + "\".\"version_id\" is not a valid id (invalid UUID length: 1)"},
      {R"({"files":{")" + f1 + R"(":{"DELETED":"no"}}})",
       "\"files\".\"" + f1 + "\".\"deleted\" is a string, not true or false"},
      {R"({"files":{"nope":{"hash":[]}}})", "\"files\".\"nope\".\"hash\" is an array, not a string"},
      {R"({"files":{"a\"b":{}}})", "\"files\".\"a\\\"b\" is not a valid id (invalid UUID length: 3)"},
      {R"({"files":{")" + f2 + R"(":{"path":1},")" + f1 + R"(":{"path":2}}})",
       "\"files\".\"" + f2 + "\".\"path\" is a number, not a string"},
      {R"({"files":{")" + f1 + R"(":{"path":1},")" + f2 + R"(":{"path":2}}})",
       "\"files\".\"" + f1 + "\".\"path\" is a number, not a string"},
      {R"({"files":{")" + f1 + R"(":true}})", "\"files\".\"" + f1 + "\" is true or false, not an object"},
      {R"({"skipped":{")" + f1 + R"(":{"path":false}}})",
       "\"skipped\".\"" + f1 + "\".\"path\" is true or false, not a string"},
      // Values never used are never judged.
      {R"({"Cursor":"x","cursor":3,"extra":{"cursor":"x"}})", ""},
      {R"({"cursor":"x","cursor":3,"files":{")" + f1 + R"(":5,")" + f1 + R"(":null}})", ""},
      {R"({"CURSOR":"x","cursor":null,"FOLDER":[],"Folder":{"dev":1},"folder":null})", ""},
      {R"({"files":{")" + f1 + R"(":{"PATH":"a","Path":1,"path":"b","hash":{"x":[1,{"y":2}]},"hash":null}}})", ""},
      {R"({"Files":1,"files":{}})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      decode_state(c.text);
      EXPECT_EQ(c.error, "");
    } catch (const errors::Error& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

TimePoint march4_0907() {
  struct tm t {};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_hour = 9;
  t.tm_min = 7;
  t.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

TEST(ConflictName, FormsAndNumbering) {
  auto none = [](const std::string&) { return false; };
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"Notes/plan.md", "Notes/plan (conflict PC 2026-03-04 0907).md"},
      {".gitignore", ".gitignore (conflict PC 2026-03-04 0907)"},
      {"archive.tar.gz", "archive.tar (conflict PC 2026-03-04 0907).gz"},
      {"a/b/README", "a/b/README (conflict PC 2026-03-04 0907)"},
  };
  for (const auto& c : cases) EXPECT_EQ(conflict_name(c.path, "PC", march4_0907(), none), c.want) << c.path;

  std::set<std::string> taken = {vaultpath::key("NOTES/PLAN (CONFLICT PC 2026-03-04 0907).MD"),
                                 vaultpath::key("notes/plan (conflict pc 2026-03-04 0907) 2.md")};
  EXPECT_EQ(conflict_name("Notes/plan.md", "PC", march4_0907(), [&](const std::string& k) { return taken.count(k) > 0; }),
            "Notes/plan (conflict PC 2026-03-04 0907) 3.md");
}

// A copy of a name near the file system's limit of 255 bytes a name is made to fit: the stem is
// cut at a character boundary (never inside a UTF-8 sequence), the stamp and extension stay, and
// numbered candidates fit too. The whole path stays within the vault's 1024 bytes.
TEST(ConflictName, ALongNameIsCutAtACharacterBoundaryToFit) {
  auto none = [](const std::string&) { return false; };
  const std::string cjk = "\xE6\x97\xA5";  // one character, three bytes
  std::string cjk84;
  for (int i = 0; i < 84; ++i) cjk84 += cjk;
  const std::string stamp = " (conflict PC 2026-03-04 0907)";
  struct Case {
    std::string path;
    std::string stem_left;  // what remains of the stem
    std::string ext;
  };
  const std::vector<Case> cases = {
      {std::string(251, 'a') + ".md", std::string(255 - 3 - stamp.size(), 'a'), ".md"},
      {"d/" + cjk84 + ".md", cjk84.substr(0, (255 - 3 - stamp.size()) / 3 * 3), ".md"},
      {std::string(255, 'b'), std::string(255 - stamp.size(), 'b'), ""},
      {std::string(200, 'c') + "." + std::string(100, 'e'), std::string(255 - 101 - stamp.size(), 'c'),
       "." + std::string(100, 'e')},
  };
  for (const auto& c : cases) {
    std::string got = conflict_name(c.path, "PC", march4_0907(), none);
    std::string folder = c.path.substr(0, c.path.rfind('/') + 1);
    EXPECT_EQ(got, folder + c.stem_left + stamp + c.ext) << c.path;
    EXPECT_LE(got.size() - folder.size(), 255u) << c.path;
    EXPECT_TRUE(vaultpath::try_normalize(got).has_value()) << got;
  }

  // Numbered candidates are cut further, and stay distinct.
  const std::string path = "d/" + cjk84 + ".md";
  std::set<std::string> taken;
  for (int i = 0; i < 12; ++i) {
    std::string got = conflict_name(path, "PC", march4_0907(), [&](const std::string& k) { return taken.count(k) > 0; });
    EXPECT_LE(got.size() - 2, 255u) << got;
    EXPECT_TRUE(vaultpath::try_normalize(got).has_value()) << got;
    EXPECT_TRUE(taken.insert(vaultpath::key(got)).second) << got;
  }

  // A deep path near 1024 bytes keeps the copy within 1024 bytes.
  std::string deep;
  for (int i = 0; i < 4; ++i) deep += std::string(200, static_cast<char>('p' + i)) + "/";
  deep += std::string(150, 'n') + ".md";
  std::string got = conflict_name(deep, "PC", march4_0907(), none);
  EXPECT_LE(got.size(), 1024u);
  EXPECT_TRUE(vaultpath::try_normalize(got).has_value()) << got;
}

TEST_F(TempDir, ScanKeepsNewestSpellingSkipsJunkAndStateFolder) {
  put("Notes/Caf\xC3\xA9.md", "new", 0);        // composed
  put("Notes/Cafe\xCC\x81.md", "old", 100);     // decomposed, older
  put(".git/config", "x");
  put("~$korvel-0123456789ab", "tmp");
  put("state/s.json", "{}");
  put("deep/er/file.txt", "t");
  ::symlink("deep/er/file.txt", (dir_ / "link.txt").c_str());
  auto res = scan(d(), d() + "/state");
  ASSERT_EQ(res.newest.size(), 2u);
  bool found = false;
  for (const auto& [key, f] : res.newest) {
    if (f.path == "Notes/Caf\xC3\xA9.md") {
      found = true;
      EXPECT_EQ(f.disk, "Notes/Caf\xC3\xA9.md");
      EXPECT_EQ(f.hash, hash_bytes("new"));
      ASSERT_EQ(res.multiple.count(key), 1u);
      EXPECT_EQ(res.multiple.at(key).size(), 2u);
      EXPECT_EQ(res.multiple.at(key)[1].disk, "Notes/Cafe\xCC\x81.md");
    } else {
      EXPECT_EQ(f.path, "deep/er/file.txt");
    }
  }
  EXPECT_TRUE(found);

  // A state folder equal to the sync folder itself is not skipped.
  EXPECT_EQ(scan(d(), "").newest.size(), 3u);  // state/s.json too
}

TEST_F(TempDir, ScanFailsOnUnreadableFolderAndMarksUnreadableFiles) {
  put("ok.md", "a");
  put("secret.md", "b");
  scan_read_hook = [](const std::string& p) {
    if (p.ends_with("/secret.md")) throw errors::Error("permission denied");
  };
  auto res = scan(d(), "");
  scan_read_hook = nullptr;
  EXPECT_EQ(res.newest.size(), 1u);
  EXPECT_EQ(res.unreadable.size(), 1u);
  if (::geteuid() == 0) return;  // root can enter any folder
  put("locked/x.md", "c");
  ::chmod((dir_ / "locked").c_str(), 0);
  EXPECT_THROW(scan(d(), ""), errors::Error);
  ::chmod((dir_ / "locked").c_str(), 0755);
}

TEST_F(TempDir, ScanOfMissingFolderFails) { EXPECT_THROW(scan(d() + "/nope", ""), errors::Error); }

TEST_F(TempDir, RemoveFilePrunesEmptyFoldersButNeverTheRoot) {
  put("a/b/c.md", "x");
  put("a/keep.md", "y");
  remove_file(d(), "a/b/c.md");
  EXPECT_FALSE(stdfs::exists(dir_ / "a/b"));
  EXPECT_TRUE(stdfs::exists(dir_ / "a/keep.md"));
  remove_file(d(), "a/keep.md");
  EXPECT_FALSE(stdfs::exists(dir_ / "a"));
  EXPECT_TRUE(stdfs::exists(dir_));
  remove_file(d(), "gone.md");  // missing counts as deleted
  put("top.md", "z");
  remove_file(d(), "top.md");
  EXPECT_TRUE(stdfs::exists(dir_));
}

TEST_F(TempDir, WriteAtomicReplacesAndLeavesNoTemporaryFile) {
  write_atomic(d() + "/n/x.md", "one", 0644);
  write_atomic(d() + "/n/x.md", "two", 0644);
  EXPECT_EQ(fs::read_file(dir_ / "n/x.md"), "two");
  int count = 0;
  for (auto& e : stdfs::directory_iterator(dir_ / "n")) {
    (void)e;
    ++count;
  }
  EXPECT_EQ(count, 1);
  // A target that is a folder: the rename fails and the temporary file goes.
  stdfs::create_directories(dir_ / "n/dir.md/inner");
  EXPECT_THROW(write_atomic(d() + "/n/dir.md", "x", 0644), errors::Error);
  count = 0;
  for (auto& e : stdfs::directory_iterator(dir_ / "n")) {
    (void)e;
    ++count;
  }
  EXPECT_EQ(count, 2);
}

TEST(IsWithin, Table) {
  EXPECT_TRUE(is_within("/a/b", "/a/b/c"));
  EXPECT_FALSE(is_within("/a/b", "/a/b"));
  EXPECT_FALSE(is_within("/a/b", "/a"));
  EXPECT_FALSE(is_within("/a/b", "/a/bc"));
  EXPECT_FALSE(is_within("/a/b", "/x/y"));
}

}  // namespace
}  // namespace korvel::syncclient
