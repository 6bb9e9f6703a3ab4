/*
 * Exercises the two commands through the dispatcher against a fake command path, and the
 * list-joining function on plain strings. The fixture gives the application the same fake that the
 * tests keep, so what an install stored and how often it wrote can be read back afterwards. Tests
 * first decide whether a tool lies in the program's folder, then call a command by name and
 * compare the whole reply. The last test calls the install function directly, because it needs a
 * program folder of its own and looks at the thrown error.
 */
#include "desktop/src/cli/cli.hpp"

#include <gtest/gtest.h>

#include "common/fs.hpp"
#include "desktop/src/lib/dispatcher.hpp"
#include "desktop/testing/app.hpp"
#include "desktop/src/platform/fake_user_path.hpp"

namespace korvel::desktop {
namespace {

namespace stdfs = std::filesystem;
using testing::TestApp;

class CliTest : public ::testing::Test {
 protected:
  // The members have their initial values before this body runs, so the fake exists when it is put
  // into the platform. The program's folder is created but left without a tool.
  CliTest() {
    t_.platform->user_path = user_path_;
    exe_dir_ = t_.app.paths().exe_dir;
    fs::create_dirs(exe_dir_);
  }
  void put_tool() { fs::write_in_place(exe_dir_ / "korvel", "#!/bin/sh\n", 0755); }
  Reply call(const char* name) {
    static constexpr CommandSpec table[] = {{"cli_path", false, &cli_path}, {"cli_install", false, &cli_install}};
    // This starting value stays in place when the dispatcher never calls back, so a lost reply
    // fails the comparison instead of passing for an answer.
    Reply out = Reply::error("no reply");
    dispatch_command(table, t_.app, CommandCall{name}, [&](Reply r) { out = std::move(r); });
    return out;
  }

  TestApp t_;
  std::shared_ptr<FakeUserPath> user_path_ = std::make_shared<FakeUserPath>();
  stdfs::path exe_dir_;
};

TEST_F(CliTest, PathAndInstallNeedTheToolBesideTheProgram) {
  const Reply missing = Reply::error("the command line tool is missing from " + exe_dir_.string());
  EXPECT_EQ(call("cli_path"), missing);
  EXPECT_EQ(call("cli_install"), missing);
  // A folder of that name is no tool.
  fs::create_dirs(exe_dir_ / "korvel");
  EXPECT_EQ(call("cli_path"), missing);
  EXPECT_EQ(call("cli_install"), missing);
  EXPECT_EQ(user_path_->writes(), 0);
  // The folder has to go first: the tool is written as a file under the same name.
  stdfs::remove(exe_dir_ / "korvel");

  put_tool();
  EXPECT_EQ(call("cli_path"), Reply::json(Json((exe_dir_ / "korvel").string())));
}

TEST_F(CliTest, InstallAppendsTheFolderOnceAndReportsSuccessBothTimes) {
  put_tool();
  // The folder reaches terminals through the login profile, so the answer says when, and gives the
  // command on a line of its own rather than in quote marks a message box would show as they are.
  const Reply installed = Reply::json(Json("Installed. After your next login, terminals find the command; check it with:\n\nkorvel --version"));
  EXPECT_EQ(call("cli_install"), installed);
  EXPECT_EQ(user_path_->value(), exe_dir_.string());
  EXPECT_EQ(call("cli_install"), installed);
  // The second install found the folder in the list already, so it succeeded without another
  // write.
  EXPECT_EQ(user_path_->writes(), 1);

  user_path_->set_value("/home/me/bin");
  EXPECT_EQ(call("cli_install"), installed);
  EXPECT_EQ(user_path_->value(), "/home/me/bin:" + exe_dir_.string());
}

TEST_F(CliTest, InstallReportsTheCommandPathsErrorsAndChangesNothing) {
  put_tool();
  user_path_->set_value("/x");
  user_path_->fail_read("The command path lines were changed by hand.");
  EXPECT_EQ(call("cli_install"), Reply::error("The command path lines were changed by hand."));
  EXPECT_EQ(user_path_->writes(), 0);
  // With the read fault still set, the command would stop before the write this part is about.
  user_path_->fail_read(std::nullopt);
  user_path_->fail_write("Permission denied (os error 13)");
  EXPECT_EQ(call("cli_install"), Reply::error("Permission denied (os error 13)"));
  EXPECT_EQ(user_path_->value(), "/x");
}

TEST(PathList, AppendsOnlyWhenNoEntryNamesTheFolder) {
  struct Case {
    const char* list;
    const char* folder;
    std::optional<std::string> expected;
  } cases[] = {
      {"", "/opt/korvel", "/opt/korvel"},
      {"/home/me/bin", "/opt/korvel", "/home/me/bin:/opt/korvel"},
      {"/a:", "/opt/korvel", "/a::/opt/korvel"},  // a trailing separator stays: an empty entry before ours
      {"/a::/a", "/opt/korvel", "/a::/a:/opt/korvel"},
      {"/opt/korvel", "/opt/korvel", std::nullopt},
      {"/a:/OPT/Korvel", "/opt/korvel", std::nullopt},
      {"/opt/korvel//:/a", "/opt/korvel", std::nullopt},
      {"/opt/korvel", "/opt/korvel/", std::nullopt},
      // Only ASCII letters fold; other characters must match exactly.
      {"/opt/ÄPFEL", "/opt/äpfel", "/opt/ÄPFEL:/opt/äpfel"},
      {"/opt/korvel2", "/opt/korvel", "/opt/korvel2:/opt/korvel"},
      // An empty entry (the current folder) is not the root folder.
      {"/a:", "/", "/a::/"},
      {"/a:/", "/", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_list_with_folder(c.list, c.folder), c.expected) << c.list << " + " << c.folder;
  }
}

// The list is split at ':', so a folder such as a:b would be read back as the two entries a and b;
// the install has to refuse it before writing.
TEST_F(CliTest, AFolderWhoseNameHoldsTheSeparatorIsRefused) {
  TestApp t;
  auto inner = std::make_shared<App::Inner>();
  inner->paths.exe_dir = t.root.path() / "a:b";
  inner->platform = std::make_shared<Platform>();
  inner->platform->user_path = user_path_;
  inner->shell = t.shell;
  const App app(inner);
  fs::create_dirs(inner->paths.exe_dir);
  fs::write_in_place(inner->paths.exe_dir / "korvel", "x", 0755);
  try {
    cli_install(app, CommandCall{"cli_install"}, Args("cli_install", CommandCall{}.payload));
    FAIL() << "no error";
  } catch (const CommandError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot be put on the command path"), std::string::npos);
  }
  EXPECT_EQ(user_path_->writes(), 0);
}

}  // namespace
}  // namespace korvel::desktop
