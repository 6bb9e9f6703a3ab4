/*
 * Checks the vault registry at two levels. The first tests need no disk: they pin the exact JSON
 * that vault_registry_text and write_local_vault produce and what parse_vault_registry accepts or
 * refuses. The fixture tests then drive load_vault_registry and save_vault_registry against a real
 * config folder and watch both places where the list lives, the file vaults.json and the cache in
 * Vaults. Several of them depend on call order, because a load fills the cache and later loads
 * answer from it, whatever has happened to the file since. The last test covers the folder check
 * for vault paths.
 */
#include "desktop/src/vaults/registry.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/random.hpp"
#include "desktop/testing/vaults.hpp"

namespace korvel::desktop::testing {
namespace {

namespace stdfs = std::filesystem;

// The defaults match what the parser fills in when a record has no remoteId or managed key, so an
// expected value can leave them out just as the JSON does.
LocalVault vault(std::string id, std::string name, std::string path, std::optional<std::string> remote = std::nullopt,
                 bool managed = false) {
  return LocalVault{std::move(id), std::move(name), std::move(path), std::move(remote), managed};
}

TEST(RegistryText, WrittenFormIsByteExact) {
  // An empty list is the two characters alone, with no line break or indentation; the layout below
  // starts with the first record.
  EXPECT_EQ(vault_registry_text({}), "[]");
  EXPECT_EQ(vault_registry_text({vault("a1", "Notes", "/home/u/Documents/Korvel/Notes", std::nullopt, true)}),
            "[\n"
            "  {\n"
            "    \"id\": \"a1\",\n"
            "    \"name\": \"Notes\",\n"
            "    \"path\": \"/home/u/Documents/Korvel/Notes\",\n"
            "    \"remoteId\": null,\n"
            "    \"managed\": true\n"
            "  }\n"
            "]");
  EXPECT_EQ(vault_registry_text({vault("x", "Caf\xC3\xA9 \"q\"", "C:\\a\\b", "r-1"), vault("y", "t\tn\n\x01\x1f", "/")}),
            "[\n"
            "  {\n"
            "    \"id\": \"x\",\n"
            "    \"name\": \"Caf\xC3\xA9 \\\"q\\\"\",\n"
            "    \"path\": \"C:\\\\a\\\\b\",\n"
            "    \"remoteId\": \"r-1\",\n"
            "    \"managed\": false\n"
            "  },\n"
            "  {\n"
            "    \"id\": \"y\",\n"
            "    \"name\": \"t\\tn\\n\\u0001\\u001f\",\n"
            "    \"path\": \"/\",\n"
            "    \"remoteId\": null,\n"
            "    \"managed\": false\n"
            "  }\n"
            "]");
}

TEST(RegistryText, CompactRecord) {
  // The expected text is glued from three literals because a raw string would keep \xC3 as four
  // plain characters; the ordinary literal in the middle supplies the two real bytes.
  EXPECT_EQ(write_local_vault(vault("i", "N\xC3\xBC", "/a/b", "r", true)),
            R"({"id":"i","name":"N)" "\xC3\xBC" R"(","path":"/a/b","remoteId":"r","managed":true})");
  EXPECT_EQ(write_local_vault(vault("i", "n", "/p")), R"({"id":"i","name":"n","path":"/p","remoteId":null,"managed":false})");
}

TEST(RegistryText, WrittenFormReadsBack) {
  // Takes in a quote, a control byte, both kinds of slash, a set and an absent remote id and both
  // managed values, so a mistake in escaping that the reader does not undo shows up as a
  // difference.
  const std::vector<LocalVault> list{vault("x", "Caf\xC3\xA9 \"q\"\x01", "C:\\a/b", "r-1", true), vault("y", "n", "/")};
  EXPECT_EQ(parse_vault_registry(vault_registry_text(list)), list);
}

TEST(RegistryReading, StrictRules) {
  struct Case {
    std::string bytes;
    std::optional<std::size_t> records;  // nothing: the file is invalid
  };
  const std::string rec = R"({"id":"a","name":"n","path":"/p"})";
  const std::vector<Case> cases = {
      {"[]", 0},
      {" \t\r\n[" + rec + "]\n ", 1},
      {"[" + rec + "," + rec + "]", 2},
      {"\xEF\xBB\xBF[]", std::nullopt},                                  // byte-order mark
      {"[" + rec + ",]", std::nullopt},                                  // trailing comma
      {"[] []", std::nullopt},                                           // a second value
      {"{}", std::nullopt},                                              // top-level object
      {"", std::nullopt},
      {"[1]", std::nullopt},                                             // element not an object
      {"[[]]", std::nullopt},
      {R"([{"id":"a","name":"n"}])", std::nullopt},                      // path missing
      {R"([{"id":"a","name":"n","path":5}])", std::nullopt},             // path not a string
      {R"([{"id":"a","name":"n","path":"/p","managed":null}])", std::nullopt},
      {R"([{"id":"a","name":"n","path":"/p","managed":"true"}])", std::nullopt},
      {R"([{"id":"a","name":"n","path":"/p","remoteId":3}])", std::nullopt},
      {R"([{"id":"a","name":"n","path":"/p","id":"b"}])", std::nullopt},  // known key twice
      {R"([{"ID":"a","name":"n","path":"/p"}])", std::nullopt},          // keys match exactly
      {R"([{"id":"a","name":"n","path":"/p","x":{"id":[1,{"y":null}]},"x":2}])", 1},  // unknown keys skipped
      {"[{\"id\":\"a\",\"name\":\"n\x01\",\"path\":\"/p\"}]", std::nullopt},   // raw control character
      {"[{\"id\":\"a\",\"name\":\"n\xFF\",\"path\":\"/p\"}]", std::nullopt},   // invalid UTF-8
      {R"([{"id":"a","name":"\ud800","path":"/p"}])", std::nullopt},      // lone surrogate
      {R"([{"id":"a","name":"\udc00x","path":"/p"}])", std::nullopt},
      {R"([{"id":"a","name":"n","path":"/p"} // note
]")", std::nullopt},                                                      // comments are not JSON
  };
  for (const auto& c : cases) {
    const auto got = parse_vault_registry(c.bytes);
    // Stops the test when the two sides disagree on validity, which also makes it sound to
    // dereference c.records below: once got holds a list, the expected count is known to be there.
    ASSERT_EQ(got.has_value(), c.records.has_value()) << c.bytes;
    if (got) {
      EXPECT_EQ(got->size(), *c.records) << c.bytes;
    }
  }
}

TEST(RegistryReading, ValuesAndDefaults) {
  // The first name needs a surrogate pair joined: d83d and de00 give U+1F600, which is F0 9F 98 80
  // in UTF-8. The second record has its keys in another order, and the third has empty strings,
  // which count as present.
  const auto got = parse_vault_registry(
      R"([{"id":"a","name":"\ud83d\ude00 \u00e9\/","path":"C:\\x","remoteId":null,"extra":1},)"
      R"({"managed":true,"path":"/q","name":"m","id":"b","remoteId":"r"},{"id":"c","name":"","path":""}])");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 3u);
  // A null remoteId reads the same as an absent one, the missing managed becomes false, and the
  // unknown key "extra" leaves no trace.
  EXPECT_EQ((*got)[0], vault("a", "\xF0\x9F\x98\x80 \xC3\xA9/", "C:\\x"));
  EXPECT_EQ((*got)[1], vault("b", "m", "/q", "r", true));
  EXPECT_EQ((*got)[2], vault("c", "", ""));
}

TEST(RegistryIds, NewIdsAreRandomUuids) {
  const std::string id = vault_id_text();
  EXPECT_TRUE(rnd::is_uuid(id));
  // Index 14 is the version digit of a UUID: eight digits, a hyphen, four digits and a hyphen come
  // before it. A 4 there marks a random UUID.
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(id, vault_id_text());
}

// GoogleTest builds a new fixture object for each test, and the tests below rely on that: they
// expect a registry cache that no earlier test has filled.
class RegistryTest : public VaultsFixture {};

TEST_F(RegistryTest, MissingFileReadsEmptyAndIsCached) {
  EXPECT_TRUE(load_vault_registry(vaults(), app()).empty());
  EXPECT_TRUE(stdfs::is_directory(config()));  // the application's folder is created
  // Loading creates the folder but not the file; an absent registry stays absent until something
  // is saved.
  EXPECT_FALSE(stdfs::exists(registry_file()));
  // The file is read once per run: a change made by someone else is not seen.
  put(registry_file(), R"([{"id":"a","name":"n","path":"/p"}])");
  EXPECT_TRUE(load_vault_registry(vaults(), app()).empty());
}

TEST_F(RegistryTest, SaveWritesFileAndCache) {
  save_vault_registry(vaults(), app(), {});
  EXPECT_EQ(slurp(registry_file()), "[]");
  // The two records share an id on purpose. Saving does not reject duplicates, so the lookup needs
  // a fixed rule for which one wins.
  const std::vector<LocalVault> list{vault("a", "n", "/p"), vault("a", "second", "/q")};
  save_vault_registry(vaults(), app(), list);
  EXPECT_EQ(slurp(registry_file()), vault_registry_text(list));
  EXPECT_EQ(load_vault_registry(vaults(), app()), list);
  EXPECT_EQ(find_vault_record(vaults(), app(), "a").name, "n");  // the first of equal ids
  try {
    find_vault_record(vaults(), app(), "A");
    // FAIL() records a failure and returns from the test. Without it, a lookup that did not throw
    // would skip the catch block and the test would pass.
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "unknown vault");
  }
  for (const auto& entry : stdfs::directory_iterator(config())) {
    EXPECT_EQ(entry.path().filename(), "vaults.json");  // no temporary file left
  }
}

TEST_F(RegistryTest, UnknownKeysDisappearAtNextSave) {
  put(registry_file(), R"([{"id":"a","name":"n","path":"/p","color":"red","managed":true}])");
  // LocalVault has no field for "color", so the key is already lost in this list and the save
  // below cannot write it back.
  auto list = load_vault_registry(vaults(), app());
  ASSERT_EQ(list.size(), 1u);
  save_vault_registry(vaults(), app(), list);
  EXPECT_EQ(slurp(registry_file()), vault_registry_text({vault("a", "n", "/p", std::nullopt, true)}));
}

TEST_F(RegistryTest, InvalidFileIsSetAsideBeforeASave) {
  const std::string bad = R"([{"id":"a","name":"n","path":"/p",}])";
  put(registry_file(), bad);
  EXPECT_TRUE(load_vault_registry(vaults(), app()).empty());
  EXPECT_EQ(slurp(registry_file()), bad);  // reading leaves it alone
  save_vault_registry(vaults(), app(), {vault("b", "m", "/q")});
  EXPECT_EQ(slurp(registry_file()), vault_registry_text({vault("b", "m", "/q")}));
  // The end of the set-aside name is not fixed, so the copy is recognised by its prefix and then
  // by its content.
  int aside = 0;
  for (const auto& entry : stdfs::directory_iterator(config())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("vaults.json.invalid-")) {
      ++aside;
      EXPECT_EQ(slurp(entry.path()), bad);
    }
  }
  EXPECT_EQ(aside, 1);
  // Only once: the file written now is ours.
  save_vault_registry(vaults(), app(), {});
  int count = 0;
  for ([[maybe_unused]] const auto& entry : stdfs::directory_iterator(config())) ++count;
  // The two entries are vaults.json and the one copy set aside earlier. A second copy would mean
  // that the save had treated its own valid file as bad.
  EXPECT_EQ(count, 2);
}

TEST_F(RegistryTest, InvalidFileIsSetAsideEvenWhenSavedUnread) {
  put(registry_file(), "nonsense");
  // No load has run, so nothing has yet marked the file as bad. The save has to examine the
  // existing file itself, or "nonsense" would be overwritten and lost.
  save_vault_registry(vaults(), app(), {});
  EXPECT_EQ(slurp(registry_file()), "[]");
  bool kept = false;
  for (const auto& entry : stdfs::directory_iterator(config())) {
    // The name is tested first, so the content is read just for entries with the right prefix.
    kept |= entry.path().filename().string().starts_with("vaults.json.invalid-") && slurp(entry.path()) == "nonsense";
  }
  EXPECT_TRUE(kept);
}

// A registry file that never ends (a link to /dev/zero) or blocks (a FIFO) reads as invalid at
// once and is set aside by the next save.
class RegistryNotAFileTest : public VaultsFixture {
 protected:
  // A load that opened such a path and read to the end would hang here instead of failing. The
  // last comparison also shows that the save put an ordinary file in place of the link or FIFO,
  // since reading back through either could not yield this text.
  void expect_read_as_invalid() {
    EXPECT_TRUE(load_vault_registry(vaults(), app()).empty());
    save_vault_registry(vaults(), app(), {vault("b", "m", "/q")});
    EXPECT_EQ(slurp(registry_file()), vault_registry_text({vault("b", "m", "/q")}));
  }
};

TEST_F(RegistryNotAFileTest, EndlessDevice) {
  stdfs::create_directories(config());
  stdfs::create_symlink("/dev/zero", registry_file());
  expect_read_as_invalid();
}

TEST_F(RegistryNotAFileTest, Fifo) {
  stdfs::create_directories(config());
  // Must be an ASSERT: if the FIFO could not be made, the registry would simply be missing, which
  // also loads as empty and saves normally, and the test would pass without testing anything.
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here.
  ASSERT_EQ(::mkfifo(registry_file().c_str(), 0600), 0);
  expect_read_as_invalid();
}

TEST_F(RegistryTest, FailedSaveKeepsFileAndCache) {
  const std::vector<LocalVault> old{vault("a", "n", "/p")};
  save_vault_registry(vaults(), app(), old);
  // The application's folder replaced by a file: nothing can be written there.
  stdfs::remove_all(config());
  put(config(), "x");
  try {
    save_vault_registry(vaults(), app(), {});
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "Not a directory (os error 20)");
  }
  // The config folder is now a plain file, so this list can come from nowhere but the cache. A
  // save that updated the cache before writing would return an empty list here.
  EXPECT_EQ(load_vault_registry(vaults(), app()), old);
}

TEST_F(RegistryTest, PoisonedLock) {
  save_vault_registry(vaults(), app(), {});
  // Set by hand in place of a real failure under the lock. The cache was filled by the save above,
  // so the load below shows that the flag is checked even when a list is at hand.
  vaults().registry_poisoned = true;
  try {
    load_vault_registry(vaults(), app());
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "poisoned lock: another task failed inside");
  }
  // A save still writes the file, then fails at the cache.
  try {
    save_vault_registry(vaults(), app(), {vault("a", "n", "/p")});
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "poisoned lock: another task failed inside");
  }
  EXPECT_EQ(slurp(registry_file()), vault_registry_text({vault("a", "n", "/p")}));
}

TEST_F(RegistryTest, SavedHookRunsAfterEverySaveOfItsOwn) {
  int saves = 0;
  vaults().on_registry_saved = [&](const App&) { ++saves; };
  save_vault_registry(vaults(), app(), {});
  // Saves the same empty list again: the hook follows the act of saving, not a change in content.
  save_vault_registry(vaults(), app(), {});
  EXPECT_EQ(saves, 2);
}

TEST(RegistryNoFolder, UnknownPathWhenNoConfigFolder) {
  auto inner = std::make_shared<App::Inner>();
  const App app(inner);
  Vaults vaults;
  // The unary plus turns each captureless lambda into a plain function pointer. Two lambdas have
  // two different types, and the braced list needs a single one.
  for (auto op : {+[](Vaults& v, const App& a) { load_vault_registry(v, a); },
                  +[](Vaults& v, const App& a) { save_vault_registry(v, a, {}); }}) {
    try {
      op(vaults, app);
      FAIL();
    } catch (const CommandError& e) {
      EXPECT_STREQ(e.what(), "unknown path");
    }
  }
  EXPECT_FALSE(vaults.registry.has_value());  // the next call tries again
}

TEST(CheckVaultFolder, FoldersOnly) {
  TempDir dir;
  stdfs::create_directories(dir.path() / "f");
  put(dir.path() / "file", "x");
  stdfs::create_directory_symlink(dir.path() / "f", dir.path() / "link");
  // The result is the resolved target, not the link. The expected side is made canonical too,
  // because the temporary folder may itself lie behind a link.
  EXPECT_EQ(check_vault_folder(dir.path() / "link"), stdfs::canonical(dir.path() / "f"));
  try {
    check_vault_folder(dir.path() / "file");
    FAIL();
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "not a folder");
  }
  try {
    check_vault_folder(dir.path() / "gone");
    FAIL();
  } catch (const CommandError& e) {
    // A missing path reports the system's own error, which keeps it apart from a path that exists
    // but is not a folder.
    EXPECT_STREQ(e.what(), "No such file or directory (os error 2)");
  }
}

}  // namespace
}  // namespace korvel::desktop::testing
