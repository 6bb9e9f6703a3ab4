/*
 * Runs whole installs in a temporary folder, with packages built and signed in the test, and
 * judges them by what is on disk afterwards. The fixture lays out an installed copy with a running
 * version, an older one and the link; a test then installs over it. Folder snapshots carry the
 * checks: a successful install must give exactly the expected tree, and a failed one must leave
 * the tree as it was.
 */
#include "desktop/app/installer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "common/fs.hpp"
#include "desktop/testing/update.hpp"
#include "desktop/testing/app.hpp"

namespace korvel::desktop::updater {
namespace {

using testing::archive_of;
using testing::Entry;
using testing::error_of;
using testing::Signer;

namespace stdfs = std::filesystem;

// The icon gives no mode and must end up without execute permission; the two programs carry 0755,
// since an install is refused when korvel_desktop cannot be executed.
const std::vector<Entry> kGoodPackage = {
    {"korvel_desktop", "new desktop program", 0755},
    {"korvel", "new companion", 0755},
    {"share/icons", "", 0755, AE_IFDIR},
    {"share/icons/korvel.png", "icon bytes"},
};

// Every path under a folder with what it holds: file bytes and mode, link targets, folders.
std::map<std::string, std::string> snapshot(const stdfs::path& dir) {
  std::map<std::string, std::string> out;
  // The iterator does not follow links to folders, so what lies behind `current` is not listed a
  // second time under the link's name.
  for (const auto& e : stdfs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().lexically_relative(dir).string();
    // Links are tested first because is_directory() follows them: `current` would otherwise be
    // recorded as a folder and its target lost.
    if (e.is_symlink()) {
      out[name] = "link " + stdfs::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[name] = "folder";
    } else {
      struct stat st {};
      ::stat(e.path().c_str(), &st);
      // The mode is printed in decimal: 0755 shows as 493 and 0644 as 420.
      out[name] = std::to_string(st.st_mode & 0777) + " " + fs::read_file(e.path());
    }
  }
  return out;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = home / "lib/korvel";
    // The running version, one older kept from the update before, and the link.
    for (const std::string version : {"0.1.30", "0.1.35"}) {
      stdfs::create_directories(root / version);
      std::ofstream(root / version / "korvel_desktop") << "desktop " << version;
      stdfs::permissions(root / version / "korvel_desktop", stdfs::perms(0755));
    }
    stdfs::create_directory_symlink("0.1.35", root / "current");
    // The layout names 0.1.35 as running, which makes 0.1.30 the version an install clears away.
    layout = {root, root / "0.1.35", "0.1.35"};
  }
  void install(const std::string& package, const std::string& signature, const std::string& version = "0.1.36") {
    // Reads `limits` at the time of the call, so a test can tighten them before installing.
    install_package(layout, version, package, signature, maker.pubkey(), limits);
  }

  // Members are initialised in the order they are declared, so `temp` has to stay above `home`,
  // which takes its path.
  Signer maker;
  desktop::testing::TempDir temp;
  const stdfs::path home = temp.path();
  stdfs::path root;
  InstallLayout layout;
  ArchiveLimits limits;
};

TEST_F(InstallTest, InstallsBesideTheRunningVersionAndSwitchesTheLink) {
  const std::string package = archive_of(kGoodPackage);
  install(package, maker.sign(package));

  EXPECT_EQ(stdfs::read_symlink(root / "current"), "0.1.36");
  const auto after = snapshot(root);
  const std::map<std::string, std::string> expected = {
      // The running version stays whole as the one to go back to; the older one is gone.
      {"0.1.35", "folder"},
      {"0.1.35/korvel_desktop", "493 desktop 0.1.35"},
      {"0.1.36", "folder"},
      {"0.1.36/korvel_desktop", "493 new desktop program"},
      {"0.1.36/korvel", "493 new companion"},
      {"0.1.36/share", "folder"},
      {"0.1.36/share/icons", "folder"},
      {"0.1.36/share/icons/korvel.png", "420 icon bytes"},
      {"current", "link 0.1.36"},
  };
  // Comparing the whole map also catches leftovers: an ".incoming-", ".old-" or ".current-" name
  // still in the root would be an extra key.
  EXPECT_EQ(after, expected);
}

TEST_F(InstallTest, AFolderOfTheSameVersionLeftBeforeIsReplacedWhole) {
  stdfs::create_directories(root / "0.1.36/stale");
  std::ofstream(root / "0.1.36/stale/file") << "left from an install that did not finish";
  const std::string package = archive_of(kGoodPackage);
  install(package, maker.sign(package));
  // The old folder is renamed aside rather than unpacked into, so a file that the new package
  // lacks cannot survive in it.
  EXPECT_FALSE(stdfs::exists(root / "0.1.36/stale"));
  EXPECT_EQ(fs::read_file(root / "0.1.36/korvel_desktop"), "new desktop program");
}

TEST_F(InstallTest, AFailedSwitchPutsBackTheFolderItReplaced) {
  // `current` that cannot be replaced (a folder in its place), and a folder of the new version
  // from before: both stay as they were.
  stdfs::remove(root / "current");
  // A link cannot be renamed over a folder, so the install fails at its last step, when the new
  // version already stands under its final name and the earlier folder has been moved aside.
  stdfs::create_directories(root / "current/inside");
  stdfs::create_directories(root / "0.1.36");
  std::ofstream(root / "0.1.36/korvel_desktop") << "installed before";
  const auto before = snapshot(home);
  const std::string package = archive_of(kGoodPackage);
  EXPECT_TRUE(error_of([&] { install(package, maker.sign(package)); }).starts_with("cannot switch to version 0.1.36: "));
  // Equality here needs the whole way back: the temporary link and the new folder removed, and the
  // earlier 0.1.36 returned to its name.
  EXPECT_EQ(snapshot(home), before);
}

TEST_F(InstallTest, RefusalsChangeNothing) {
  const std::string good = archive_of(kGoodPackage);
  std::string tampered = good;
  // One flipped bit in the middle, paired below with the signature of the untouched package, makes
  // the signature check fail before anything is unpacked.
  tampered[tampered.size() / 2] ^= 0x01;
  const Signer stranger;
  // The extra entries come after the good ones, so the refusal strikes when files have already
  // been written and the clean-up has something to remove.
  auto with = [](std::vector<Entry> extra) {
    std::vector<Entry> entries = kGoodPackage;
    entries.insert(entries.end(), extra.begin(), extra.end());
    return archive_of(entries);
  };
  struct Case {
    const char* what;
    std::string package;
    std::string signature;  // empty: signed by the maker
    std::string error;
    std::string version = "0.1.36";
    // The "too large" case lowers this to 10 bytes; the first entry alone holds 19, so the running
    // total refuses it while the limit per entry is still far off.
    std::uint64_t max_total = ArchiveLimits{}.max_total_bytes;
  };
  const std::vector<Case> cases = {
      {"a changed byte", tampered, maker.sign(good), "the update package does not match its signature"},
      {"another key", good, stranger.sign(good), "the update signature does not match the key built into this program"},
      {"an entry above the folder", with({{"../evil", "x"}}), "", "the update package has an entry outside its folder (../evil)"},
      {"a deeper way up", with({{"share/../../evil", "x"}}), "",
       "the update package has an entry outside its folder (share/../../evil)"},
      {"an absolute name", with({{"/tmp/korvel-evil", "x"}}), "", "the update package has an entry outside its folder (/tmp/korvel-evil)"},
      {"a link out", with({{"evil", "", 0777, AE_IFLNK, "../../../.."}}), "", "the update package holds a link (evil)"},
      {"a hard link", with({{"again", "", 0644, AE_IFREG, "", "korvel"}}), "", "the update package holds a link (again)"},
      {"a device", with({{"dev", "", 0644, AE_IFCHR}}), "",
       "the update package holds something that is not a file or a folder (dev)"},
      {"a name twice", with({{"korvel", "second"}}), "", "the update package names korvel twice"},
      {"no program", archive_of({{"korvel", "companion only", 0755}}), "", "the update package has no korvel_desktop program"},
      {"not an archive", "plain bytes, no archive", "", "the update package is not a compressed tar archive"},
      {"too large", good, "", "the update package is larger than an update can be", "0.1.36", 10},
      {"a version that leaves the root", good, "", "the update's version ../x is not valid", "../x"},
      {"the running version", good, "", "version 0.1.35 is the one running", "0.1.35"},
  };
  // Taken from `home`, two levels above the install root, so that a file written beside the root
  // would show up as well.
  const auto before = snapshot(home);
  for (const auto& c : cases) {
    // Set anew for each case, or the 10 bytes of "too large" would carry over into the cases after
    // it.
    limits.max_total_bytes = c.max_total;
    // Signing the bad package properly gets it past the signature check, so the error comes from
    // the rule the case is about.
    const std::string signature = c.signature.empty() ? maker.sign(c.package) : c.signature;
    EXPECT_EQ(error_of([&] { install(c.package, signature, c.version); }), c.error) << c.what;
    EXPECT_EQ(snapshot(home), before) << c.what;
  }
  // This path lies outside `home`, where the snapshots cannot see it, so it needs a check of its
  // own.
  EXPECT_FALSE(stdfs::exists("/tmp/korvel-evil"));
}

}  // namespace
}  // namespace korvel::desktop::updater
