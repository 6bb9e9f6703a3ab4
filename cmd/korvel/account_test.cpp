/*
 * Checks the account helpers by calling them directly, with no server involved. The vault choice
 * runs over a hand-built list and the state-file name over fixed inputs, so both expectations are
 * spelled out in full. The hook cases start a real shell in a temporary folder and learn what it
 * did from files it leaves there. Failures are compared by their exact text, because that text is
 * what the program shows its user.
 */
#include "cmd/korvel/account.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

#include "common/fs.hpp"
#include "internal/errors/errors.hpp"
#include "testsupport/eventually.hpp"
#include "testsupport/temp_dir.hpp"

namespace korvel::companion {
namespace {

apiclient::Vault vault(const char* id, const char* name) {
  apiclient::Vault v;
  v.id = apiclient::Uuid::parse(id);
  v.name = name;
  return v;
}

// "notes" folds to the same name as both "Notes" (id ending a) and "NOTES" (ending b), and the
// later one, b, is expected.
TEST(ChooseVault, ByIdOrFoldedNameLastWins) {
  const std::vector<apiclient::Vault> list = {
      vault("00000000-0000-0000-0000-00000000000a", "Notes"),
      vault("00000000-0000-0000-0000-00000000000b", "NOTES"),
      vault("00000000-0000-0000-0000-00000000000c", "00000000-0000-0000-0000-00000000000a"),
      vault("00000000-0000-0000-0000-00000000000d", "\xC3\x89t\xC3\xA9"),
  };
  struct Case {
    const char* name;
    const char* want;  // id suffix
  };
  // An id matches only in its lower-case form; a vault whose name is another's id wins when later.
  for (auto c : {Case{"notes", "b"}, Case{"Notes", "b"}, Case{"00000000-0000-0000-0000-00000000000a", "c"},
                 Case{"00000000-0000-0000-0000-00000000000d", "d"}, Case{"\xC3\xA9T\xC3\x89", "d"}}) {
    // The four ids differ just in their last digit, so comparing that character identifies the
    // vault.
    EXPECT_EQ(choose_vault(list, c.name).id.str().back(), c.want[0]) << c.name;
  }
  // Upper-case B is not accepted as the id ending in b, and no vault has that text as its name.
  EXPECT_THROW(choose_vault(list, "00000000-0000-0000-0000-00000000000B"), errors::Error);
  try {
    choose_vault(list, "Tag\t\"x\"");
    FAIL();
  } catch (const errors::Error& e) {
    // The name is quoted with escapes, so a tab or a quote inside it cannot break up the message.
    EXPECT_STREQ(e.what(), "no vault named \"Tag\\t\\\"x\\\"\"; run korvel vault list");
  }
}

TEST(StateFile, NamedByVaultAndPathHash) {
  // Given in upper case, while the file name is expected in lower case: both spellings of an id
  // lead to one state file.
  auto id = apiclient::Uuid::parse("0190A6F4-0000-7000-8000-00000000000A");
  std::string p = state_file_path("/cfg", id, "/home/ada/Notes");
  EXPECT_EQ(p.rfind("/cfg/sync/0190a6f4-0000-7000-8000-00000000000a-", 0), 0u);
  // Six hash bytes make 12 hex digits, and ".json" adds 5.
  EXPECT_EQ(p.size(), std::string("/cfg/sync/0190a6f4-0000-7000-8000-00000000000a-").size() + 12 + 5);
  EXPECT_TRUE(p.ends_with(".json"));
  EXPECT_EQ(p, "/cfg/sync/0190a6f4-0000-7000-8000-00000000000a-" + std::string("78d98548155b") + ".json");
  // The path is hashed as spelled: letter case gives another file.
  EXPECT_NE(state_file_path("/cfg", id, "/home/ada/notes"), p);
}

// The message names the file as Go words it; the system's error stays underneath for callers.
TEST(Connect, AnUnreadableTokenFileSaysWhyAndKeepsTheSystemError) {
  const std::string missing = "/nonexistent-kv-token-" + std::to_string(::getpid());
  try {
    connect("", missing);
    ADD_FAILURE() << "connected without a token";
  } catch (const errors::Error& e) {
    EXPECT_EQ(std::string(e.what()), "open " + missing + ": no such file or directory");
    // The wrapped error must stay reachable, so callers can test for ENOENT instead of parsing the
    // message.
    const auto* cause = errors::find_cause<std::system_error>(e);
    ASSERT_NE(cause, nullptr);
    EXPECT_EQ(cause->code().value(), ENOENT);
  }
}

class HookTest : public ::testing::Test {
 protected:
  // Members are initialised in this order: dir_ needs tmp_, and out_ needs dir_.
  const testsupport::TempDir tmp_;
  const std::filesystem::path dir_ = tmp_.path(), out_ = dir_ / "out.txt";
};

// KORVEL_VAULT is set in the parent first, to show that the hook's own value replaces an inherited
// one.
TEST_F(HookTest, RunsInDirWithItsVariables) {
  ::setenv("KORVEL_VAULT", "from parent", 1);
  auto v = vault("00000000-0000-0000-0000-00000000000a", "My \"Vault\"");
  run_hook(cancel::Context::background(),
           "{ pwd; printf '%s|' \"$KORVEL_CHANGED\" \"$KORVEL_VAULT\" \"$KORVEL_VAULT_ID\" \"$KORVEL_DIR\"; } > out.txt",
           dir_.string(), v, Stdio{}, {"a.md", "b c/d.md"});
  ::unsetenv("KORVEL_VAULT");
  // The shell's printf repeats '%s|' for each argument, so a bar ends each variable; the newline
  // between a.md and b c/d.md is the separator inside KORVEL_CHANGED.
  EXPECT_EQ(korvel::fs::read_file(out_), dir_.string() + "\na.md\nb c/d.md|My \"Vault\"|00000000-0000-0000-0000-00000000000a|" +
                                             dir_.string() + "|");
}

TEST_F(HookTest, FailuresAndCancellation) {
  auto v = vault("00000000-0000-0000-0000-00000000000a", "V");
  try {
    run_hook(cancel::Context::background(), "exit 3", dir_.string(), v, Stdio{}, {"a"});
    FAIL();
  } catch (const errors::Error& e) {
    EXPECT_STREQ(e.what(), "exit status 3");
  }
  try {
    // The command itself would succeed, so the error can come just from entering the folder.
    run_hook(cancel::Context::background(), "true", (dir_ / "missing").string(), v, Stdio{}, {"a"});
    FAIL();
  } catch (const errors::Error& e) {
    EXPECT_EQ(std::string(e.what()), "chdir " + (dir_ / "missing").string() + ": no such file or directory");
  }
  // Cancelled once the hook is running (it says so by a file): the hook is killed.
  auto ctx = cancel::Context::background().with_cancel();
  // run_hook blocks until the hook ends, so the cancellation has to come from another thread.
  std::thread stopper([&] {
    EXPECT_TRUE(testsupport::eventually([&] { return std::filesystem::exists(dir_ / "started"); }));
    ctx.cancel();
  });
  try {
    run_hook(ctx, "touch started; sleep 30", dir_.string(), v, Stdio{}, {"a"});
    FAIL();
  } catch (const errors::Error& e) {
    EXPECT_STREQ(e.what(), "signal: killed");
  }
  stopper.join();
}

}  // namespace
}  // namespace korvel::companion
