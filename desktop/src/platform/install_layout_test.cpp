/*
 * Builds small install trees in a temporary folder and checks what find_install and launch_path
 * make of them. The fixture makes the folder and dummy program files, and the tests add the links.
 * The name rule is tried on plain strings, without any files.
 */
#include "desktop/src/platform/install_layout.hpp"
#include "testsupport/temp_dir.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace korvel::desktop {
namespace {

namespace stdfs = std::filesystem;

class InstallLayoutTest : public ::testing::Test {
 protected:
  stdfs::path program_in(const stdfs::path& folder) {
    stdfs::create_directories(folder);
    // Plain text is enough, as the code under test looks at the path and the link and never runs
    // the file.
    std::ofstream(folder / "korvel_desktop") << "program";
    return folder / "korvel_desktop";
  }

  korvel::testsupport::TempDir tmp_;
  // Initialised from tmp_, so it must stay declared after it.
  const stdfs::path dir = tmp_.path();
};

TEST_F(InstallLayoutTest, AVersionFolderBesideACurrentLinkIsInstalled) {
  const stdfs::path root = dir / "lib/korvel";
  const auto exe = program_in(root / "0.1.35");
  // The target is relative, so it resolves from root, where the link lies.
  stdfs::create_directory_symlink("0.1.35", root / "current");

  const auto found = find_install(exe);
  ASSERT_TRUE(std::holds_alternative<InstallLayout>(found)) << std::get<std::string>(found);
  const auto& layout = std::get<InstallLayout>(found);
  EXPECT_EQ(layout.root, root);
  EXPECT_EQ(layout.folder, root / "0.1.35");
  EXPECT_EQ(layout.version, "0.1.35");
  // What starts the program later follows the link, so an update only switches the link.
  EXPECT_EQ(launch_path(exe), root / "current/korvel_desktop");
}

TEST_F(InstallLayoutTest, OtherCopiesAreNotInstalled) {
  // A build run in place, a version folder without the link, a folder that is no version.
  const auto build = program_in(dir / "build/main/bin");
  const auto no_link = program_in(dir / "lone/0.1.35");
  const stdfs::path odd_root = dir / "odd";
  // This root gets its link, so only the name rule can turn it down: latest doesn't start with a
  // digit.
  const auto odd = program_in(odd_root / "latest");
  stdfs::create_directory_symlink("latest", odd_root / "current");
  for (const auto& exe : {build, no_link, odd}) {
    const auto found = find_install(exe);
    ASSERT_TRUE(std::holds_alternative<std::string>(found)) << exe;
    EXPECT_EQ(std::get<std::string>(found), "this copy of Korvel runs from " + exe.parent_path().string() +
                                                ", not from a folder the install script made, so it cannot replace itself");
    EXPECT_EQ(launch_path(exe), exe);
  }
}

TEST(InstallLayout, VersionFolderNames) {
  for (const char* ok : {"0.1.35", "1.2.3-beta.1", "1.2.3+build.7", "10.0.0"}) {
    EXPECT_TRUE(valid_version_folder_name(ok)) << ok;
  }
  // Here v1.2.3 and current fail on the first character, 1/2 on the slash, and 1..2 only on the
  // double dot.
  for (const char* bad : {"", ".", "..", "../x", "1/2", ".1.2", "current", "v1.2.3", "1..2", "1.2.3 ", "1.2.3\n",
                          "1.2.3/..", "1.2.3\\x"}) {
    EXPECT_FALSE(valid_version_folder_name(bad)) << bad;
  }
  // One character over the limit of 64.
  EXPECT_FALSE(valid_version_folder_name(std::string(65, '1')));
}

}  // namespace
}  // namespace korvel::desktop
