/*
 * Exercises the vault_state_save and vault_state_load commands through the fixture's call(),
 * comparing reply bodies with what lies in the "vault-state" folder. The fixture registers one
 * vault before each test, because both commands refuse an id that the registry does not know.
 * State is checked to be JSON on saving but is stored and returned as the exact text received.
 */
#include "desktop/src/vaults/state_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "desktop/src/vaults/registry.hpp"
#include "desktop/testing/vaults.hpp"

namespace korvel::desktop::testing {
namespace {

namespace stdfs = std::filesystem;

class StateFilesTest : public VaultsFixture {
 protected:
  StateFilesTest() { id_ = add_vault(temp() / "vault"); }
  // An empty id stands for the fixture's own vault, so this helper cannot be used to send an empty
  // id to the command.
  Reply save(const std::string& state, const std::string& id = "") {
    return call("vault_state_save", {{"id", id.empty() ? id_ : id}, {"state", state}});
  }
  Reply load(const std::string& id = "") { return call("vault_state_load", {{"id", id.empty() ? id_ : id}}); }
  // Spells the path out instead of calling vault_state_file, so a change in where state is stored
  // makes these tests fail.
  stdfs::path file() const { return config() / "vault-state" / (id_ + ".json"); }
  std::string id_;
};

TEST_F(StateFilesTest, SavedBytesComeBackAsAString) {
  EXPECT_EQ(load().body, "null");  // never saved
  EXPECT_TRUE(stdfs::is_directory(config() / "vault-state"));
  EXPECT_EQ(save(R"({"a":1})").body, "null");
  // The reply is a JSON string holding the saved text, not the object itself, hence the escaped
  // quotes.
  EXPECT_EQ(load().body, R"("{\"a\":1}")");
  EXPECT_EQ(save("{ \"a\" : 1,\n\t\"b\": \"\u00e9\" }").body, "null");
  EXPECT_EQ(slurp(file()), "{ \"a\" : 1,\n\t\"b\": \"\u00e9\" }");
  EXPECT_EQ(load().body, "\"{ \\\"a\\\" : 1,\\n\\t\\\"b\\\": \\\"\u00e9\\\" }\"");
  for (const char* any : {"null", "\"text\"", "[1,2]", " 1.5e3 "}) EXPECT_EQ(save(any).body, "null") << any;
  // Private to the user, and nothing but the state files in the folder.
  struct stat st {};
  ::stat(file().c_str(), &st);
  // st_mode also carries the file type; the mask leaves the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::stat((config() / "vault-state").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(std::distance(stdfs::directory_iterator(config() / "vault-state"), stdfs::directory_iterator()), 1);
}

TEST_F(StateFilesTest, InvalidJsonKeepsThePreviousFile) {
  ASSERT_EQ(save(R"({"keep":true})").body, "null");
  // Positions count from 1 within a line. In the second case the stray x is the ninth character;
  // in the last, the line break in column 11 stands where the e of "true" was expected.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"a":1} x)", "trailing characters at line 1 column 9"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {"{\n  \"a\": tru\n}", "expected ident at line 2 column 11"},
  };
  for (const auto& [state, text] : bad) {
    const Reply reply = save(state);
    EXPECT_EQ(reply.kind, Reply::Kind::Error);
    EXPECT_EQ(reply.body, text) << state;
  }
  EXPECT_EQ(slurp(file()), R"({"keep":true})");
}

TEST_F(StateFilesTest, UnknownAndUnsafeIds) {
  // The state file exists, so the refusal below must come from the registry lookup and not from a
  // missing file.
  put(config() / "vault-state" / "nope.json", "{}");
  EXPECT_EQ(load("nope").body, "unknown vault");
  EXPECT_EQ(save("{}", "nope").body, "unknown vault");
  // The registry edited by hand so an id would climb out of the state folder.
  const std::string evil = add_vault(temp() / "evil", "../../escape");
  // This id is in the registry, so the lookup passes and the check on file names has to stop it.
  EXPECT_EQ(save("{}", evil).body, "invalid vault id");
  EXPECT_EQ(load(evil).body, "invalid vault id");
  // From config()/vault-state, "../../escape.json" would land here, beside the config folder.
  EXPECT_FALSE(stdfs::exists(config().parent_path() / "escape.json"));
}

TEST_F(StateFilesTest, ConfigFolderReachedThroughALink) {
  stdfs::create_directories(temp() / "real-config");
  // The folder has to be emptied first, since remove() deletes a directory only when nothing is in
  // it.
  for (const auto& e : stdfs::directory_iterator(config())) stdfs::rename(e.path(), temp() / "real-config" / e.path().filename());
  stdfs::remove(config());
  stdfs::create_directory_symlink(temp() / "real-config", config());
  EXPECT_EQ(save(R"({"x":1})").body, "null");
  EXPECT_EQ(load().body, R"("{\"x\":1}")");
}

TEST_F(StateFilesTest, MissingVaultFolderStillHasState) {
  // State is stored by id under the config folder, so it does not depend on the vault's own
  // folder.
  stdfs::remove_all(temp() / "vault");
  EXPECT_EQ(save("[]").body, "null");
  EXPECT_EQ(load().body, R"("[]")");
}

TEST_F(StateFilesTest, UnreadableOrNotUtf8LoadsAsNull) {
  stdfs::create_directories(file().parent_path());
  put(file(), "\"\xFF\"");
  EXPECT_EQ(load().body, "null");
  stdfs::remove(file());
  // A directory under the file's name makes reading fail for any user, whereas permission bits
  // would not stop root.
  stdfs::create_directories(file());
  EXPECT_EQ(load().body, "null");
}

}  // namespace
}  // namespace korvel::desktop::testing
