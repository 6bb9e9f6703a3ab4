/*
 * Checks the profile-backed path list from two sides: the text helpers on plain strings, and
 * ProfileUserPath on real files in a temporary folder. The fixture tests write through the class,
 * then compare the file's bytes, the value read back and, in two of them, the PATH that /bin/sh
 * ends up with. Expected blocks are spelled out as literals, so a change to the markers or the
 * quoting has to be made here too.
 */
#include "desktop/src/platform/profile_user_path.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "common/fs.hpp"
#include "testsupport/temp_dir.hpp"

namespace korvel::desktop {
namespace {

namespace stdfs = std::filesystem;

class ProfileUserPathTest : public ::testing::Test {
 protected:
  // What a POSIX shell makes of PATH after reading the profile, starting from `path`.
  std::string shell_path_after(const stdfs::path& profile, const std::string& path) {
    // The profile is passed as $0, so the inner script needs no quoting of its own for it. Both
    // `path` and the profile's path go into single quotes unescaped, so neither may contain a
    // single quote. `env -i` keeps the caller's variables out of the result.
    const std::string command = "env -i PATH='" + path + "' /bin/sh -c '. \"$0\"; printf %s \"$PATH\"' '" +
                                profile.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
    // `printf %s` adds no line break, so the output can be compared whole.
    return out;
  }
  // Declared before root_, which is initialised from it; members are built in declaration order.
  korvel::testsupport::TempDir tmp_;
  const stdfs::path root_ = tmp_.path();
};

TEST_F(ProfileUserPathTest, NoProfileReadsAsNoListAndTheFirstWriteCreatesIt) {
  ProfileUserPath path(root_ / ".profile");
  auto read = path.read();
  EXPECT_FALSE(read.value);
  EXPECT_FALSE(read.error);

  ASSERT_EQ(path.write("/opt/korvel"), std::nullopt);
  EXPECT_EQ(fs::read_file(root_ / ".profile"),
            "# >>> korvel command path >>>\n"
            "# Folders that Korvel put on your command path. Keep the two marker lines.\n"
            "export PATH=\"${PATH:+$PATH:}\"'/opt/korvel'\n"
            "# <<< korvel command path <<<\n");
  EXPECT_EQ(path.read().value, "/opt/korvel");
  // A PATH that is already set comes first: ${PATH:+$PATH:} gives "/usr/bin:/bin:" and the list
  // follows it.
  EXPECT_EQ(shell_path_after(root_ / ".profile", "/usr/bin:/bin"), "/usr/bin:/bin:/opt/korvel");
}

TEST_F(ProfileUserPathTest, WritingKeepsTheUsersLinesAndReplacesOnlyTheBlock) {
  const std::string before = "# my profile\nexport EDITOR=vi";  // no line break at the end
  const std::string after = "\nalias ll='ls -l'\n";
  fs::write_in_place(root_ / ".profile", before, 0640);
  ProfileUserPath path(root_ / ".profile");
  ASSERT_EQ(path.write("/a"), std::nullopt);
  std::string text = fs::read_file(root_ / ".profile");
  // The two extra characters are the break that ends the user's unfinished last line and one empty
  // line before the block.
  EXPECT_EQ(text.substr(0, before.size() + 2), before + "\n\n");
  // With text after it, the block now sits mid-file, so the next write must replace it in place;
  // appending would leave `after` no longer last.
  fs::write_in_place(root_ / ".profile", text + after);

  // The quote would end a single-quoted word, while $ and backticks would expand outside one.
  ASSERT_EQ(path.write("/a:/it's here/$HOME/`x`"), std::nullopt);
  text = fs::read_file(root_ / ".profile");
  EXPECT_EQ(text.substr(0, before.size() + 2), before + "\n\n");
  EXPECT_EQ(text.substr(text.size() - after.size()), after);
  EXPECT_EQ(path.read().value, "/a:/it's here/$HOME/`x`");
  // The shell reads the quoted list back literally.
  EXPECT_EQ(shell_path_after(root_ / ".profile", "/bin"), "/bin:/a:/it's here/$HOME/`x`");
  struct stat st {};
  ASSERT_EQ(::stat((root_ / ".profile").c_str(), &st), 0);
  // The mask drops the file-type bits; 0640 is the mode given when the profile was first made,
  // before both writes.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(ProfileUserPathTest, AProfileThatIsALinkIsWrittenWhereItPoints) {
  fs::create_dirs(root_ / "dotfiles");
  fs::write_in_place(root_ / "dotfiles" / "profile", "umask 022\n");
  stdfs::create_symlink(root_ / "dotfiles" / "profile", root_ / ".profile");
  ProfileUserPath path(root_ / ".profile");
  ASSERT_EQ(path.write("/opt/korvel"), std::nullopt);
  // Renaming a new file over the link's own name would leave a regular file here.
  EXPECT_TRUE(stdfs::is_symlink(root_ / ".profile"));
  EXPECT_EQ(path.read().value, "/opt/korvel");
}

TEST_F(ProfileUserPathTest, ABlockChangedByHandIsReportedAndNotOverwritten) {
  // In turn: an export line of another form, a list without its closing quote, and a block without
  // its end marker.
  const char* broken[] = {
      "# >>> korvel command path >>>\nexport PATH=/x\n# <<< korvel command path <<<\n",
      "# >>> korvel command path >>>\nexport PATH=\"${PATH:+$PATH:}\"'/x\n# <<< korvel command path <<<\n",
      "# >>> korvel command path >>>\nexport PATH=\"${PATH:+$PATH:}\"'/x'\n",
  };
  for (const char* text : broken) {
    fs::write_in_place(root_ / ".profile", text);
    ProfileUserPath path(root_ / ".profile");
    auto read = path.read();
    EXPECT_FALSE(read.value) << text;
    ASSERT_TRUE(read.error) << text;
    EXPECT_NE(read.error->find("changed by hand"), std::string::npos);
    // The refusal carries the same text that reading gives, and the file keeps its bytes.
    EXPECT_EQ(path.write("/y"), read.error);
    EXPECT_EQ(fs::read_file(root_ / ".profile"), text);
  }
}

TEST(ProfileBlock, ReadsWhatItWritesForAwkwardValues) {
  // The empty value must come back as an empty list, not as no block, and "a\nb" puts a line break
  // inside the quoted word, so the list may span lines.
  for (std::string value : {"", "/a", "/a::/b:", "it's", "''", "a\nb", "\\back\\slash", "$PATH"}) {
    const std::string text = with_profile_block("", value);
    auto block = read_profile_block(text);
    EXPECT_EQ(block.value, value) << text;
    EXPECT_FALSE(block.error);
    // Writing again replaces the block instead of adding a second one.
    EXPECT_EQ(with_profile_block(text, value), text);
  }
}

}  // namespace
}  // namespace korvel::desktop
