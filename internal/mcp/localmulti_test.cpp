/*
 * Checks how a vault is chosen among several and that the chosen one alone is worked on. The
 * fixture makes three folders, each with a note whose content is the folder's name, so reading
 * that note tells which vault a given id or name led to.
 */
#include "internal/mcp/localmulti.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testsupport/temp_dir.hpp"

namespace korvel::mcp {
namespace {

namespace stdfs = std::filesystem;

class MultiVaults : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"one", "two", "three"}) {
      stdfs::create_directories(base_ / d);
      std::ofstream(base_ / d / "in.md") << d;
    }
  }
  std::string dir(const char* d) { return (base_ / d).string(); }
  static std::string error_of(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }
  // Must stay declared before base_, which is initialized from its path.
  korvel::testsupport::TempDir tmp_;
  const stdfs::path base_ = tmp_.path();
};

TEST_F(MultiVaults, PickByIdThenName) {
  // The first vault's name is the second vault's id, and both names fold to the same key. This one
  // set-up covers the id rule, the folded lookup and the ambiguous name.
  auto m = new_multi_local({{"a", dir("one"), "Notes"}, {"Notes", dir("two"), "notes"}, {"c", dir("three"), ""}});
  EXPECT_EQ(m->kind(), "local");
  auto vs = m->list_vaults();
  ASSERT_EQ(vs.size(), 3u);
  EXPECT_EQ(vs[2].name, "three");  // the folder's base name when none is given
  // An id wins over a name; names compare case-folded.
  EXPECT_EQ(m->read_note("Notes", "in.md").content, "two");
  EXPECT_EQ(m->read_note("a", "in.md").content, "one");
  EXPECT_EQ(m->read_note("THREE", "in.md").content, "three");
  // No id is spelled this way, so the lookup goes on to names, where the first two vaults both
  // match.
  EXPECT_EQ(error_of([&] { m->read_note("NOTES", "in.md"); }),
            R"(several vaults are named "NOTES"; use the vault_id from list_vaults)");
  // With three vaults an empty choice is not filled in, unlike in the single-vault test below.
  EXPECT_EQ(error_of([&] { m->read_note("", "in.md"); }), R"(unknown vault ""; call list_vaults)");
  EXPECT_THROW(m->search_knowledge_base({}, "x", 1), NotAvailableError);
  EXPECT_THROW(m->list_drive_references("a"), NotAvailableError);
}

TEST_F(MultiVaults, SingleVaultAndErrors) {
  auto m = new_multi_local({{"work", dir("one"), ""}});
  EXPECT_EQ(m->read_note("", "in.md").content, "one");
  EXPECT_EQ(error_of([&] { m->read_note("nothing", "in.md"); }), R"(unknown vault "nothing"; call list_vaults)");
  // A repeated id fails before the second folder is looked at.
  EXPECT_EQ(error_of([&] { new_multi_local({{"x", dir("one"), ""}, {"x", dir("missing"), ""}}); }),
            R"(mcp: vault ID "x" is given twice)");
  std::string err = error_of([&] { new_multi_local({{"x", dir("missing"), ""}}); });
  // rfind with position 0 can only match at the start, so this is a prefix test; the reason after
  // it is left open.
  EXPECT_EQ(err.rfind("mcp: vault x: ", 0), 0u) << err;
}

TEST_F(MultiVaults, OperationsRunOnThePickedVault) {
  auto m = new_multi_local({{"a", dir("one"), ""}, {"b", dir("two"), ""}});
  m->create_note("b", "new.md", "hi");
  EXPECT_TRUE(stdfs::exists(base_ / "two/new.md"));
  EXPECT_FALSE(stdfs::exists(base_ / "one/new.md"));
  // The note from the fixture plus the one just created.
  EXPECT_EQ(m->paths("b").size(), 2u);
  EXPECT_EQ(m->search("b", "hi", 5).size(), 1u);
}

}  // namespace
}  // namespace korvel::mcp
