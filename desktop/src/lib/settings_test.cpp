/*
 * Exercises the settings store through its public functions: parsing text, loading through an app,
 * and saving through an app or to a given path. The tests build an AppSettings, save it, and
 * compare the bytes on disk or the record read back. Reading is all or nothing: an invalid file
 * yields the defaults and stays in place, and the next save moves it aside before writing. Saves
 * return an empty optional on success and an error text otherwise. Tests that touch the disk make
 * their own TestApp or temporary folder, so they share no files.
 */
#include "desktop/src/lib/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "common/fs.hpp"
#include "desktop/testing/app.hpp"

namespace korvel::desktop {
namespace {

namespace stdfs = std::filesystem;
using testing::TestApp;

// The exact bytes saved for a default-constructed AppSettings. A new field, a changed default or
// another key order must be repeated here, and the count of 17 line breaks in the first test
// adjusted if lines are added.
constexpr std::string_view kDefaultFile =
    "{\n"
    "  \"trayIcon\": true,\n"
    "  \"keepRunning\": true,\n"
    "  \"autoUpdate\": true,\n"
    "  \"mcp\": {\n"
    "    \"enabled\": false,\n"
    "    \"port\": 7373,\n"
    "    \"readOnly\": false,\n"
    "    \"excludedVaults\": [],\n"
    "    \"vaultPorts\": {}\n"
    "  },\n"
    "  \"notifications\": {\n"
    "    \"comment\": true,\n"
    "    \"share\": true,\n"
    "    \"mention\": true,\n"
    "    \"resolved\": true\n"
    "  }\n"
    "}";

// Gives bare names, so callers must join them to `dir` again. Directory iteration has no fixed
// order; sorting puts "settings.json" ahead of "settings.json.invalid-...", because a prefix sorts
// before the longer name.
std::vector<stdfs::path> files_in(const stdfs::path& dir) {
  std::vector<stdfs::path> out;
  for (const auto& entry : stdfs::directory_iterator(dir)) out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AppSettings, NoFileGivesDefaultsAndTheFirstSaveWritesTheDefaultFile) {
  TestApp t;
  const auto path = app_settings_path(t.app);
  ASSERT_EQ(path, t.app.paths().config_dir.value() / "settings.json");
  EXPECT_EQ(load_app_settings(t.app), AppSettings{});
  EXPECT_FALSE(stdfs::exists(*t.app.paths().config_dir));  // reading creates nothing

  ASSERT_EQ(save_app_settings(t.app, AppSettings{}), std::nullopt);
  const std::string text = fs::read_file(*path);
  EXPECT_EQ(text, kDefaultFile);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 17);  // 18 lines, no final line break

  // The mask drops the file type bits and leaves the permissions: the folder that the save created
  // must be open to its owner only.
  struct stat st {};
  ASSERT_EQ(::stat(t.app.paths().config_dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AppSettings, SaveThenLoadGivesTheSameRecordWithPortsInKeyOrder) {
  TestApp t;
  AppSettings s;
  s.tray_icon = false;
  s.keep_running = false;
  s.mcp.enabled = true;
  s.mcp.port = 8080;
  s.mcp.read_only = true;
  // The list keeps its order and its duplicate "zeta", unlike the sorted port map. The quote,
  // backslash and control byte must come out escaped, while the two UTF-8 bytes go out raw. The
  // space after \x01 also ends that hex escape, which would otherwise swallow a following hex
  // digit.
  s.mcp.excluded_vaults = {"zeta", "alpha", "zeta", "q\"uote\\ \x01 \xC3\xA9"};
  // Inserted in descending order; written ascending by byte ("Z" < "a" < "\xC3...").
  s.mcp.vault_ports.emplace("\xC3\xA9t\xC3\xA9", 7377);
  s.mcp.vault_ports.emplace("b", 7375);
  s.mcp.vault_ports.emplace("a", 7374);
  s.mcp.vault_ports.emplace("Z", 7376);
  s.notifications.share = false;
  ASSERT_EQ(save_app_settings(t.app, s), std::nullopt);

  EXPECT_EQ(fs::read_file(*app_settings_path(t.app)),
            "{\n"
            "  \"trayIcon\": false,\n"
            "  \"keepRunning\": false,\n"
            "  \"autoUpdate\": true,\n"
            "  \"mcp\": {\n"
            "    \"enabled\": true,\n"
            "    \"port\": 8080,\n"
            "    \"readOnly\": true,\n"
            "    \"excludedVaults\": [\n"
            "      \"zeta\",\n"
            "      \"alpha\",\n"
            "      \"zeta\",\n"
            "      \"q\\\"uote\\\\ \\u0001 \xC3\xA9\"\n"
            "    ],\n"
            "    \"vaultPorts\": {\n"
            "      \"Z\": 7376,\n"
            "      \"a\": 7374,\n"
            "      \"b\": 7375,\n"
            "      \"\xC3\xA9t\xC3\xA9\": 7377\n"
            "    }\n"
            "  },\n"
            "  \"notifications\": {\n"
            "    \"comment\": true,\n"
            "    \"share\": false,\n"
            "    \"mention\": true,\n"
            "    \"resolved\": true\n"
            "  }\n"
            "}");
  EXPECT_EQ(load_app_settings(t.app), s);
}

TEST(AppSettings, ReaderTakesWhatItKnowsAndDefaultsTheRest) {
  AppSettings only_mcp;
  only_mcp.mcp.enabled = true;
  // The parser returns an optional, and an empty one never equals a record, so this also proves
  // that the text was accepted.
  EXPECT_EQ(parse_app_settings("{}"), AppSettings{});
  EXPECT_EQ(parse_app_settings(" \t\r\n{\"mcp\":{\"enabled\":true}}\n\n "), only_mcp);

  // Unknown keys at every level are skipped whatever they hold; keys match case-sensitively.
  auto parsed = parse_app_settings(R"({
    "theme": {"deep": [[[{"trayIcon": "no"}]]], "n": -1.5e3},
    "TrayIcon": "not ours",
    "keepRunning": false,
    "mcp": {"port": 80, "Port": "x", "future": [null], "vaultPorts": {"a": 1, "b": 65535, "a": 2}},
    "notifications": {"comment": false, "sound": "ding"}
  })");
  ASSERT_TRUE(parsed.has_value());
  AppSettings expected;
  expected.keep_running = false;
  expected.mcp.port = 80;  // no floor when reading
  expected.mcp.vault_ports = {{"a", 2}, {"b", 65535}};  // a repeated vault id: the last value
  expected.notifications.comment = false;
  EXPECT_EQ(*parsed, expected);
}

TEST(AppSettings, InvalidFilesGiveDefaults) {
  // Ports are judged by spelling as well as value: 65535 passes in the test above and 65536 fails
  // here, but so do -0, 7373.0 and 7e3, although they are whole numbers in range.
  // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds. A repeated known
  // key is refused even when both values agree, whereas a repeated vault id is accepted.
  const char* cases[] = {
      "",
      "   ",
      "null",
      "[]",
      "\"settings\"",
      "{",
      "not json",
      "\xEF\xBB\xBF{}",                                  // byte-order mark
      R"({"trayIcon": false,})",                         // comma after the last member
      R"({"trayIcon": false} x)",                        // more after the value
      R"({"trayIcon": false}{})",
      R"({"trayIcon": false} // note)",
      R"({"trayIcon": "false"})",
      R"({"trayIcon": null})",
      R"({"keepRunning": 0})",
      R"({"mcp": {"port": 70000}})",
      R"({"mcp": {"port": 65536}})",
      R"({"mcp": {"port": -1}})",
      R"({"mcp": {"port": -0}})",
      R"({"mcp": {"port": 7373.0}})",
      R"({"mcp": {"port": 7e3}})",
      R"({"mcp": {"port": "7373"}})",
      R"({"mcp": {"port": 18446744073709551616}})",
      R"({"mcp": {"excludedVaults": "a"}})",
      R"({"mcp": {"excludedVaults": ["a", 1]}})",
      R"({"mcp": {"excludedVaults": [["a"]]}})",
      R"({"mcp": {"vaultPorts": {"a": 1.5}}})",
      R"({"mcp": {"vaultPorts": {"a": {"port": 1}}}})",
      R"({"mcp": {"vaultPorts": []}})",
      R"({"mcp": null})",
      R"({"mcp": []})",
      R"({"notifications": true})",
      R"({"notifications": {"share": 1}})",
      R"({"trayIcon": false, "trayIcon": false})",       // a known key twice
      R"({"mcp": {"enabled": true, "enabled": true}})",
      R"({"mcp": {}, "mcp": {}})",
      R"({"notifications": {"mention": true, "mention": false}})",
      "{\"mcp\": {\"excludedVaults\": [\"\xFF\"]}}",   // not UTF-8
      R"({"mcp": {"excludedVaults": ["\ud800"]}})",      // lone surrogate escape
  };
  for (const char* text : cases) EXPECT_EQ(parse_app_settings(text), std::nullopt) << text;

  // Through the file as well: every bad file reads as the defaults, and stays as it was.
  TestApp t;
  // TestApp does not create the config folder, so a test that plants a file before the first save
  // has to make it.
  fs::create_dirs(*t.app.paths().config_dir);
  const auto path = *app_settings_path(t.app);
  // Only the port is out of range here. The valid trayIcon and enabled values must be discarded
  // with it, not merged into the defaults.
  fs::write_in_place(path, R"({"trayIcon": false, "mcp": {"enabled": true, "port": 70000}})");
  EXPECT_EQ(load_app_settings(t.app), AppSettings{});
  EXPECT_EQ(files_in(*t.app.paths().config_dir), std::vector<stdfs::path>{"settings.json"});
  // Duplicate unknown keys are fine.
  fs::write_in_place(path, R"({"x": 1, "x": 2, "autoUpdate": false})");
  // The default is true, so false shows that the file was really parsed.
  EXPECT_FALSE(load_app_settings(t.app).auto_update);
  // A folder where the file should be.
  stdfs::remove(path);
  stdfs::create_directory(path);
  EXPECT_EQ(load_app_settings(t.app), AppSettings{});
}

TEST(AppSettings, SavingOverAnInvalidFileSetsItAside) {
  TestApp t;
  const auto dir = *t.app.paths().config_dir;
  const auto path = dir / "settings.json";
  fs::create_dirs(dir);
  const std::string hand_edited = "{\"trayIcon\": false, \"mcp\": {\"port\": 7373,}}";
  fs::write_in_place(path, hand_edited);

  AppSettings s;
  // A value other than the default, so that a load falling back to defaults cannot pass for a
  // successful round trip.
  s.auto_update = false;
  ASSERT_EQ(save_app_settings(t.app, s), std::nullopt);
  EXPECT_EQ(load_app_settings(t.app), s);
  auto names = files_in(dir);
  // Stops the test here if the count is wrong, since names[1] is read below.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "settings.json");
  EXPECT_TRUE(names[1].string().starts_with("settings.json.invalid-")) << names[1];
  EXPECT_EQ(fs::read_file(dir / names[1]), hand_edited);

  // A valid file is simply replaced; nothing more is set aside.
  ASSERT_EQ(save_app_settings(t.app, AppSettings{}), std::nullopt);
  EXPECT_EQ(files_in(dir).size(), 2u);

  // A second bad file in the same second gets a name of its own.
  fs::write_in_place(path, "garbage");
  ASSERT_EQ(save_app_settings(t.app, AppSettings{}), std::nullopt);
  fs::write_in_place(path, "garbage 2");
  ASSERT_EQ(save_app_settings(t.app, AppSettings{}), std::nullopt);
  // settings.json, the hand-edited file and the two garbage files make four; if the second garbage
  // file had replaced the first, there would be three.
  EXPECT_EQ(files_in(dir).size(), 4u);
  EXPECT_EQ(fs::read_file(path), kDefaultFile);

  // Something unreadable as a file (here a folder) is moved aside whole, not deleted.
  stdfs::remove(path);
  stdfs::create_directory(path);
  fs::write_in_place(path / "inside", "keep me");
  ASSERT_EQ(save_app_settings(t.app, AppSettings{}), std::nullopt);
  EXPECT_EQ(fs::read_file(path), kDefaultFile);
  int kept = 0;
  for (const auto& name : files_in(dir)) {
    // The moved folder is the only directory among the entries; the comparison adds 1 if its
    // content survived.
    if (stdfs::is_directory(dir / name)) kept += fs::read_file(dir / name / "inside") == "keep me";
  }
  EXPECT_EQ(kept, 1);
}

TEST(AppSettings, AFileThatNeverEndsOrBlocksGivesDefaultsAndIsSetAsideOnSave) {
  // A link to an endless device, a FIFO with no writer, and a file past the size cap: each is
  // read as "no settings" at once (neither memory nor start-up is held), and a save moves it aside.
  for (const std::string kind : {"zero", "fifo", "huge"}) {
    SCOPED_TRACE(kind);
    TestApp t;
    const auto dir = *t.app.paths().config_dir;
    const auto path = dir / "settings.json";
    fs::create_dirs(dir);
    if (kind == "zero") stdfs::create_symlink("/dev/zero", path);
    if (kind == "fifo") {
      // Opening a FIFO for reading normally blocks until a writer appears, so a regression here
      // shows up as a hanging test rather than a failed check.
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    // Valid JSON padded with 2 << 20 = 2,097,152 spaces. A reader without a size cap would accept
    // it and return trayIcon false, failing the comparison with the defaults.
    if (kind == "huge") fs::write_in_place(path, "{\"trayIcon\": false" + std::string(2 << 20, ' ') + "}");
    EXPECT_EQ(load_app_settings(t.app), AppSettings{});

    AppSettings s;
    s.keep_running = false;
    ASSERT_EQ(save_app_settings(t.app, s), std::nullopt);
    EXPECT_EQ(load_app_settings(t.app), s);
    // The new settings.json plus the entry that was moved aside.
    EXPECT_EQ(files_in(dir).size(), 2u);
  }
}

TEST(AppSettings, SaveFailuresAreReported) {
  auto inner = std::make_shared<App::Inner>();
  // An App built on a bare Inner has no config folder, so there is no settings path: loading still
  // gives defaults, and saving reports an error.
  App no_folder(inner);
  EXPECT_EQ(app_settings_path(no_folder), std::nullopt);
  EXPECT_EQ(load_app_settings(no_folder), AppSettings{});
  EXPECT_EQ(save_app_settings(no_folder, AppSettings{}), "no config folder");

  // The folder cannot be created: a file stands where it should be.
  testing::TempDir tmp;
  fs::write_in_place(tmp.path() / "blocker", "x");
  // "blocker" is a regular file, so no folder can be made beneath it. The expected text carries
  // ENOTDIR, which is 20 on Linux.
  auto error = save_app_settings_to(tmp.path() / "blocker" / "sub" / "settings.json", AppSettings{});
  EXPECT_EQ(error, "Not a directory (os error 20)");
}

TEST(AppSettings, ReadChangeSaveUnderTheLockLosesNoChange) {
  TestApp t;
  ASSERT_EQ(save_app_settings(t.app, AppSettings{}), std::nullopt);
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // `i` is copied because the loop goes on changing it; `t` is shared by reference and must
    // outlive the threads, which the joins below ensure.
    threads.emplace_back([&, i] {
      // Held from the load to the end of the save. Without it two threads could load the same map,
      // and the later save would drop the other's entry.
      SettingsLock lock;
      AppSettings s = load_app_settings(t.app, lock);
      // Each thread adds its own key, for example "v3" with port 8003, so a lost change leaves the
      // map with fewer than eight entries.
      s.mcp.vault_ports["v" + std::to_string(i)] = static_cast<std::uint16_t>(8000 + i);
      ASSERT_EQ(save_app_settings(t.app, s, lock), std::nullopt);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(load_app_settings(t.app).mcp.vault_ports.size(), static_cast<size_t>(kThreads));
}

}  // namespace
}  // namespace korvel::desktop
