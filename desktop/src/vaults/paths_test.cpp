/*
 * Drives the vault path functions against real folders on disk: resolving names, reading,
 * replacing files, making temporary names, testing containment and looking up a vault by id. A
 * fixture builds sibling folders under a temporary directory, and a test then plants files, links
 * or a FIFO in them. Refusals are compared as text through one helper that turns a CommandError
 * into its message, while effects are checked by reading the disk back. GoogleTest constructs a
 * new fixture for each test, so nothing planted in one is seen by the next.
 */
#include "desktop/src/vaults/paths.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "desktop/src/vaults/registry.hpp"
#include "desktop/testing/vaults.hpp"

namespace korvel::desktop::testing {
namespace {

namespace stdfs = std::filesystem;

// Only CommandError is turned into text; another exception type escapes and fails the test. The
// marker for a normal return matches no expected message, so a call that wrongly succeeds shows up
// in the comparison.
std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const CommandError& e) {
    return e.what();
  }
  return "<no error>";
}

// Sorted because directory_iterator gives entries in no specified order.
std::vector<std::string> names_in(const stdfs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class PathsTest : public ::testing::Test {
 protected:
  PathsTest() {
    stdfs::create_directories(dir_.path() / "vault");
    stdfs::create_directories(dir_.path() / "outside");
    stdfs::create_directories(dir_.path() / "vault2");
    // Canonical because resolve_vault_path compares the canonical form of what it finds with this
    // folder as given. If the temporary directory were itself reached through a link, the plain
    // spelling would make every name seem to leave the vault.
    vault_ = stdfs::canonical(dir_.path() / "vault");
    outside_ = stdfs::canonical(dir_.path() / "outside");
  }
  TempDir dir_;
  stdfs::path vault_, outside_;
};

TEST_F(PathsTest, SyntaxRules) {
  const std::vector<std::string> invalid = {
      "",        "a//b.md", "/a.md", "a.md/", "./a.md", "a/../b.md", "..", ".",  "a\\b.md",
      "C:x.md",  "c:",      "x/Z:y", std::string("a\0b", 3), std::string(4097, 'a')};
  for (const auto& name : invalid) {
    EXPECT_EQ(error_of([&] { resolve_vault_path(vault_, name); }), "invalid path") << name;
  }
  // Checked before the disk is touched: a path into a link that leaves is still only "invalid".
  stdfs::create_directory_symlink(outside_, vault_ / "out");
  // The empty part between the slashes throws in the loop over the name, before the first stat
  // could follow the link.
  EXPECT_EQ(error_of([&] { resolve_vault_path(vault_, "out//x"); }), "invalid path");

  EXPECT_EQ(resolve_vault_path(vault_, "notes/a.md"), vault_ / "notes" / "a.md");
  // Only a part that is exactly "." or ".." is refused; dots within a longer name are ordinary
  // characters.
  EXPECT_EQ(resolve_vault_path(vault_, "..a/b..c/.d"), vault_ / "..a" / "b..c" / ".d");
  // A drive needs a letter followed by a colon: "1:x" starts with a digit, and ":y" has its colon
  // first.
  EXPECT_EQ(resolve_vault_path(vault_, "1:x/:y"), vault_ / "1:x" / ":y");
  // 4096 bytes pass the length rule and are checked further.
  std::string longest;
  while (longest.size() + 201 <= 4096) longest += std::string(200, 'a') + "/";
  // Each round adds 201 bytes, so 20 rounds give 4020 and this adds the last 76.
  longest += std::string(4096 - longest.size(), 'b');
  ASSERT_EQ(longest.size(), 4096u);
  EXPECT_NO_THROW(resolve_vault_path(vault_, longest));
}

TEST_F(PathsTest, LinksThatLeaveTheVault) {
  put(outside_ / "secret.md", "secret");
  stdfs::create_directory_symlink(outside_, vault_ / "sub");
  stdfs::create_symlink(outside_ / "secret.md", vault_ / "link.md");
  stdfs::create_directory_symlink(dir_.path() / "vault2", vault_ / "sibling");  // "vault2" is not inside "vault"
  stdfs::create_directories(vault_ / "in");
  stdfs::create_directory_symlink(vault_ / "in", vault_ / "inlink");
  stdfs::create_symlink(dir_.path() / "nothing-there", vault_ / "dangling.md");

  // For "sub/new/deeper.md" neither of the last two parts exists, so the probe climbs to `sub`,
  // whose canonical form is the outside folder.
  for (const char* name : {"sub", "sub/x.md", "sub/secret.md", "sub/new/deeper.md", "link.md", "sibling/a.md"}) {
    EXPECT_EQ(error_of([&] { resolve_vault_path(vault_, name); }), "path leaves the vault") << name;
    EXPECT_EQ(error_of([&] { write_vault_file(vault_, name, "pwned"); }), "path leaves the vault") << name;
    EXPECT_EQ(error_of([&] { read_vault_file(vault_, name); }), "path leaves the vault") << name;
  }
  EXPECT_EQ(slurp(outside_ / "secret.md"), "secret");
  // Also shows that the refused write to "sub/new/deeper.md" stopped before creating its parent
  // folders.
  EXPECT_EQ(names_in(outside_), std::vector<std::string>{"secret.md"});
  EXPECT_TRUE(stdfs::is_empty(dir_.path() / "vault2"));

  // A link whose target lies inside the vault is fine, and so is a dangling one (its parent decides).
  write_vault_file(vault_, "inlink/a.md", "in");
  EXPECT_EQ(slurp(vault_ / "in" / "a.md"), "in");
  EXPECT_NO_THROW(resolve_vault_path(vault_, "dangling.md"));
}

TEST_F(PathsTest, WriteCreatesFoldersAndReplacesAtomically) {
  write_vault_file(vault_, "notes/deep/a.md", "one");
  EXPECT_EQ(read_vault_file(vault_, "notes/deep/a.md"), "one");
  ::chmod((vault_ / "notes/deep/a.md").c_str(), 0600);
  // The explicit length keeps the NUL byte, where a plain literal would end at "t".
  write_vault_file(vault_, "notes/deep/a.md", std::string("t\0wo", 4));
  EXPECT_EQ(read_vault_file(vault_, "notes/deep/a.md"), std::string("t\0wo", 4));
  EXPECT_EQ(names_in(vault_ / "notes" / "deep"), std::vector<std::string>{"a.md"});  // no "~$korvel-" left
  struct stat st {};
  ::stat((vault_ / "notes/deep/a.md").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // a private note stays private
  write_vault_file(vault_, "empty.md", "");
  EXPECT_EQ(read_vault_file(vault_, "empty.md"), "");
}

TEST_F(PathsTest, WriteFailuresLeaveTargetAlone) {
  put(vault_ / "file", "keep");
  // Resolution accepts this name, since the nearest existing item, `file`, lies inside the vault;
  // the error comes from a later step of the write.
  EXPECT_EQ(error_of([&] { write_vault_file(vault_, "file/x.md", "x"); }), "Not a directory (os error 20)");
  stdfs::create_directories(vault_ / "dir" / "inner");
  EXPECT_EQ(error_of([&] { write_vault_file(vault_, "dir", "x"); }), "Is a directory (os error 21)");
  EXPECT_EQ(names_in(vault_ / "dir"), std::vector<std::string>{"inner"});  // the temporary file is gone
  EXPECT_EQ(slurp(vault_ / "file"), "keep");
}

TEST_F(PathsTest, ReadFailures) {
  stdfs::create_directories(vault_ / "folder");
  // Opening a folder read-only succeeds, so the refusal comes from the fstat check that follows.
  EXPECT_EQ(error_of([&] { read_vault_file(vault_, "folder"); }), "Is a directory (os error 21)");
  EXPECT_EQ(error_of([&] { read_vault_file(vault_, "missing.md"); }), "No such file or directory (os error 2)");
  // A FIFO would block a plain read until someone writes to it.
  ASSERT_EQ(::mkfifo((vault_ / "pipe").c_str(), 0644), 0);
  EXPECT_EQ(error_of([&] { read_vault_file(vault_, "pipe"); }), "not a file");
}

TEST_F(PathsTest, TempNames) {
  const std::string a = new_temp_file_name();
  // The prefix "~$korvel-" is 9 characters long, which is also why the digit search below starts
  // at 9.
  ASSERT_EQ(a.size(), 9u + 32u);
  EXPECT_TRUE(a.starts_with("~$korvel-"));
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 9), std::string::npos);
  EXPECT_NE(a, new_temp_file_name());
}

TEST_F(PathsTest, WriteAppFile) {
  write_app_file(dir_.path() / "state.json", "{}", 0600);
  EXPECT_EQ(slurp(dir_.path() / "state.json"), "{}");
  struct stat st {};
  ::stat((dir_.path() / "state.json").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(error_of([&] { write_app_file(dir_.path() / "missing" / "x.json", "{}"); }),
            "No such file or directory (os error 2)");
  // The parent is checked before the shared write code runs, so its folder creation is never
  // reached for a missing parent.
  EXPECT_FALSE(stdfs::exists(dir_.path() / "missing"));
  put(dir_.path() / "plain", "x");
  EXPECT_EQ(error_of([&] { write_app_file(dir_.path() / "plain" / "x.json", "{}"); }), "not a folder");
  EXPECT_EQ(error_of([&] { write_app_file("x.json", "{}"); }), "bad path");
  // The byte 0xFF never occurs in valid UTF-8. The parent exists here, so the name check is what
  // refuses.
  EXPECT_EQ(error_of([&] { write_app_file(dir_.path() / "bad\xFF.json", "{}"); }), "bad path");
}

TEST_F(PathsTest, Containment) {
  EXPECT_TRUE(path_within("/a/notes", "/a/notes"));
  EXPECT_TRUE(path_within("/a/notes", "/a/notes/x/y"));
  // A plain string prefix test would accept this one; comparing whole components sees "notes" and
  // "notes2" as different.
  EXPECT_FALSE(path_within("/a/notes", "/a/notes2"));
  EXPECT_FALSE(path_within("/a/notes", "/a"));
}

class FindVaultTest : public VaultsFixture {};

TEST_F(FindVaultTest, LooksUpAndCanonicalises) {
  stdfs::create_directories(temp() / "real");
  stdfs::create_directory_symlink(temp() / "real", temp() / "alias");
  // Registered through the link, so the lookup has to resolve it to the real folder.
  const std::string id = add_vault(temp() / "alias");
  EXPECT_EQ(find_vault(vaults(), app(), id), stdfs::canonical(temp() / "real"));
  EXPECT_EQ(error_of([&] { find_vault(vaults(), app(), "nope"); }), "unknown vault");
  std::string upper = id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(error_of([&] { find_vault(vaults(), app(), upper); }), "unknown vault");
  // Nothing is cached: a folder that went away fails at once.
  stdfs::remove(temp() / "alias");
  // The record is still registered; the error comes from check_vault_folder, which runs again on
  // each lookup.
  EXPECT_EQ(error_of([&] { find_vault(vaults(), app(), id); }), "No such file or directory (os error 2)");
  put(temp() / "alias", "a file now");
  EXPECT_EQ(error_of([&] { find_vault(vaults(), app(), id); }), "not a folder");
}

}  // namespace
}  // namespace korvel::desktop::testing
