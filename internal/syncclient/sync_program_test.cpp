// `korvel sync` as a user runs it, against the Node test server: once, with the change hook, and
// in watch mode.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <algorithm>
#include <thread>

#include "testsupport/run_program.hpp"
#include "common/fs.hpp"
#include "internal/syncclient/testing/sync.hpp"
#include "testsupport/temp_dir.hpp"

namespace korvel::synctest {
namespace {

using namespace std::chrono_literals;

class SyncProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::TestServerProcess::available()) GTEST_SKIP() << "node or the test server is missing";
    server = std::make_unique<testsupport::TestServerProcess>(base_state());
  }
  void TearDown() override {
    server.reset();
  }
  testsupport::Result korvel(const std::vector<std::string>& args, const std::function<void(pid_t)>& during = nullptr,
                             std::map<std::string, std::string> env = {}) {
    env.insert({{"KORVEL_TOKEN", kToken},
                {"KORVEL_SERVER", server->url()},
                {"KORVEL_CONFIG_DIR", (root / "cfg").string()},
                {"HOME", root.string()}});
    return testsupport::run_program(KORVEL_BINARY, args, env, "", {"XDG_CONFIG_HOME"}, during);
  }
  // As a person at a terminal runs it: out holds standard output and error together.
  testsupport::Result korvel_on_terminal(const std::vector<std::string>& args) {
    std::map<std::string, std::string> env = {{"KORVEL_TOKEN", kToken},
                                              {"KORVEL_SERVER", server->url()},
                                              {"KORVEL_CONFIG_DIR", (root / "cfg").string()},
                                              {"HOME", root.string()}};
    return testsupport::run_program(KORVEL_BINARY, args, env, "", {"XDG_CONFIG_HOME"},
                                    testsupport::kill_after(std::chrono::seconds(60)), true);
  }
  std::string dir(const std::string& name) const { return (root / name).string(); }
  // Syncs folder "s" with one note once and gives the path of its state file.
  std::string synced_state_file() {
    put_file(root / "s/a.md", "a\n");
    EXPECT_EQ(korvel({"sync", "Work", dir("s")}).code, 0);
    std::string state;
    for (const auto& e : stdfs::directory_iterator(root / "cfg/sync")) state = e.path().string();
    return state;
  }

  std::unique_ptr<testsupport::TestServerProcess> server;
  korvel::testsupport::TempDir tmp_;
  const stdfs::path root = tmp_.path();
};

TEST_F(SyncProgram, TwoFoldersSyncThroughTheServer) {
  put_file(root / "a/Notes/one.md", "one\n");
  put_file(root / "a/pic.bin", std::string("\0\1\2", 3));
  auto r = korvel({"sync", "Work", dir("a")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Synced " + dir("a") + " with \"Work\".\n");
  EXPECT_EQ(r.err, "");
  r = korvel({"sync", kVault, dir("b")});  // by id; the folder is created
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_tree(root / "b"), read_tree(root / "a"));

  // Edits on both sides in different lines merge; a rename travels as a rename.
  put_file(root / "a/Notes/one.md", "one\ntwo\n");
  put_file(root / "b/Notes/one.md", "zero\none\n");
  stdfs::rename(root / "b/pic.bin", root / "b/picture.bin");
  ASSERT_EQ(korvel({"sync", "Work", dir("b")}).code, 0);
  ASSERT_EQ(korvel({"sync", "Work", dir("a")}).code, 0);
  ASSERT_EQ(korvel({"sync", "Work", dir("b")}).code, 0);
  EXPECT_EQ(fs::read_file(root / "a/Notes/one.md"), "zero\none\ntwo\n");
  EXPECT_EQ(read_tree(root / "a"), read_tree(root / "b"));
  EXPECT_TRUE(stdfs::exists(root / "a/picture.bin"));

  // The state files: one per folder, private.
  int files = 0;
  for (const auto& e : stdfs::directory_iterator(root / "cfg/sync")) {
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(e.path().filename().string().starts_with(std::string(kVault) + "-"));
    ++files;
  }
  EXPECT_EQ(files, 2);
  struct stat dst {};
  ::stat((root / "cfg/sync").c_str(), &dst);
  EXPECT_EQ(dst.st_mode & 0777, 0700u);
}

TEST_F(SyncProgram, ChangeHookRunsOnlyWhenFilesChanged) {
  server_write(server->url(), {{"path", "a.md"}, {"content", "a\n"}});
  server_write(server->url(), {{"path", "d/b.md"}, {"content", "b\n"}});
  std::string hook = "printf 'hook[%s|%s|%s|%s]\\n' \"$KORVEL_CHANGED\" \"$KORVEL_VAULT\" \"$KORVEL_VAULT_ID\" \"$PWD\"";
  auto r = korvel({"sync", "-on-change", hook, "Work", dir("h")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "hook[a.md\nd/b.md|Work|" + std::string(kVault) + "|" + dir("h") + "]\nSynced " + dir("h") +
                       " with \"Work\".\n");
  r = korvel({"sync", "-on-change", hook, "Work", dir("h")});
  EXPECT_EQ(r.out, "Synced " + dir("h") + " with \"Work\".\n");
  // A failing hook is a warning, not a failure.
  server_write(server->url(), {{"path", "c.md"}, {"content", "c\n"}});
  r = korvel({"sync", "-on-change", "exit 3", "Work", dir("h")});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("level=WARN msg=\"on-change command failed\" error=\"exit status 3\""), std::string::npos)
      << r.err;
}

TEST_F(SyncProgram, FailuresEndWithTheErrorAndCode1) {
  put_file(root / "f/x.md", "x\n");
  ASSERT_EQ(korvel({"sync", "Work", dir("f")}).code, 0);
  stdfs::remove_all(root / "f");
  auto r = korvel({"sync", "Work", dir("f")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.starts_with("korvel: syncclient: sync folder " + dir("f"))) << r.err;
  EXPECT_EQ(server_files(server->url()).size(), 1u);

  server->add_fault({{"path", std::string("/v1/vaults/") + kVault + "/changes"}, {"status", 500},
                     {"body", {{"code", "internal"}, {"detail", "boom"}}}});
  r = korvel({"sync", "Work", dir("g")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "korvel: korvel API: 500 internal: boom\n");
}

// Deleting every note of a synced folder is a person's delete like any other: it reaches the server
// and the other devices. A folder that is not the one that was synced (deleted and made again, or
// an empty mount point where a drive should be) deletes nothing, however empty it is.
TEST_F(SyncProgram, DeletingTheLastNoteReachesOtherDevicesButAReplacedFolderDeletesNothing) {
  put_file(root / "a/only.md", "only\n");
  ASSERT_EQ(korvel({"sync", "Work", dir("a")}).code, 0);
  ASSERT_EQ(korvel({"sync", "Work", dir("b")}).code, 0);
  ASSERT_EQ(fs::read_file(root / "b/only.md"), "only\n");

  stdfs::remove(root / "a/only.md");
  auto r = korvel({"sync", "Work", dir("a")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(server_files(server->url()).empty());
  ASSERT_EQ(korvel({"sync", "Work", dir("b")}).code, 0);
  EXPECT_TRUE(read_tree(root / "b").empty());

  // Every note deleted, with folders left behind: the same.
  put_file(root / "a/d/one.md", "1\n");
  put_file(root / "a/two.md", "2\n");
  ASSERT_EQ(korvel({"sync", "Work", dir("a")}).code, 0);
  ASSERT_EQ(korvel({"sync", "Work", dir("b")}).code, 0);
  stdfs::remove(root / "a/d/one.md");
  stdfs::remove(root / "a/two.md");
  r = korvel({"sync", "Work", dir("a")});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(korvel({"sync", "Work", dir("b")}).code, 0);
  EXPECT_TRUE(read_tree(root / "b").empty());

  // The folder replaced by an empty one: refused, on every run, and the other device keeps its notes.
  put_file(root / "a/kept.md", "kept\n");
  ASSERT_EQ(korvel({"sync", "Work", dir("a")}).code, 0);
  ASSERT_EQ(korvel({"sync", "Work", dir("b")}).code, 0);
  stdfs::remove_all(root / "a");
  stdfs::create_directory(root / "a");
  for (int run = 0; run < 2; ++run) {
    r = korvel({"sync", "Work", dir("a")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "korvel: syncclient: " + dir("a") +
                         " is not the folder that was synced (it was made again, or a drive is not mounted there), "
                         "so its 1 file is not deleted on the server\n");
  }
  EXPECT_EQ(server_files(server->url()).size(), 1u);
  ASSERT_EQ(korvel({"sync", "Work", dir("b")}).code, 0);
  EXPECT_EQ(read_tree(root / "b"), (std::map<std::string, std::string>{{"kept.md", "kept\n"}}));
}

// A synced folder moved elsewhere and replaced by a link: the scan does not follow the link, so
// its files are not seen, yet they are not gone. A rename made on another device out of that
// folder must reach this one as the renamed file, never as a delete sent back to the server, and
// nothing is done through the link.
TEST_F(SyncProgram, ARemoteRenameOutOfALinkedFolderIsNeverSentBackAsADelete) {
  put_file(root / "a/linked/a.md", "a\n");
  put_file(root / "a/linked/b.md", "b\n");
  ASSERT_EQ(korvel({"sync", "Work", dir("a")}).code, 0);
  stdfs::rename(root / "a/linked", root / "elsewhere");
  stdfs::create_directory_symlink(root / "elsewhere", root / "a/linked");
  server_write(server->url(), {{"path", "linked/a.md"}, {"new_path", "moved.md"}});
  server->clear_requests();

  for (int run = 0; run < 2; ++run) {
    auto r = korvel({"sync", "Work", dir("a")});
    ASSERT_EQ(r.code, 0) << r.err;
  }
  auto files = server_files(server->url());
  EXPECT_EQ(files.count("moved.md"), 1u);
  EXPECT_EQ(files.count("linked/b.md"), 1u);
  EXPECT_EQ(commits(*server).size(), 0u) << json(commits(*server)).dump();
  EXPECT_EQ(fs::read_file(root / "a/moved.md"), "a\n");
  EXPECT_EQ(read_tree(root / "elsewhere"), (std::map<std::string, std::string>{{"a.md", "a\n"}, {"b.md", "b\n"}}));
}

// A server that stops answering in the middle of a request ends that request after the idle limit
// (settable for tests) with an error naming the request; watch mode then retries as after any
// network failure.
TEST_F(SyncProgram, AServerThatStopsAnsweringEndsTheSyncAndWatchRetries) {
  const std::string changes = std::string("/v1/vaults/") + kVault + "/changes";
  server->add_fault({{"path", changes}, {"action", "hang"}});
  auto r = korvel({"sync", "Work", dir("h")}, testsupport::kill_after(20s), {{"KORVEL_HTTP_IDLE_MS", "300"}});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "korvel: Get \"" + server->url() + changes + "?since=0&limit=1000\": the server sent nothing for " +
                       "300ms; giving up\n");

  server->clear_requests();
  server->add_fault({{"path", changes}, {"action", "hang"}});
  r = korvel({"sync", "-watch", "Work", dir("w")}, [&](pid_t pid) {
    auto asked = [&] {
      int n = 0;
      for (const auto& q : server->requests()) n += q["path"] == changes;
      return n;
    };
    for (int i = 0; i < 1000 && asked() == 0; ++i) std::this_thread::sleep_for(20ms);
    put_file(root / "w/after.md", "after\n");
    for (int i = 0; i < 1000 && !server_files(server->url()).count("after.md"); ++i) std::this_thread::sleep_for(20ms);
    ::kill(pid, SIGINT);
  }, {{"KORVEL_HTTP_IDLE_MS", "300"}});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(server_files(server->url()).count("after.md"), 1u) << r.err;
  EXPECT_NE(r.err.find("level=WARN msg=\"sync failed; will retry\" error=\"Get "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the server sent nothing for 300ms; giving up"), std::string::npos) << r.err;
}

// A tree whose every page repeats a file already seen under a fresh cursor, and a change feed that
// says there is more after the head it announced, end the sync with an error instead of being read
// for ever.
TEST_F(SyncProgram, ATreeOrChangeFeedThatDoesNotMoveOnEndsTheSync) {
  const std::string v = std::string("/v1/vaults/") + kVault;
  put_file(root / "s/a.md", "a\n");
  ASSERT_EQ(korvel({"sync", "Work", dir("s")}).code, 0);
  json entry;
  for (const auto& e : stdfs::directory_iterator(root / "cfg/sync")) {
    entry = json::parse(fs::read_file(e.path()))["files"].begin().value();
  }
  auto asked = [&](const std::string& path) {
    int n = 0;
    for (const auto& q : server->requests()) n += q["path"] == path;
    return n;
  };

  server->clear_requests();
  server->add_fault({{"path", v + "/changes"}, {"status", 410}, {"body", {{"code", "cursor_expired"}}}});
  json file = {{"file_id", entry["file_id"]}, {"version_id", entry["version_id"]}, {"path", "a.md"},
               {"blob_hash", entry["hash"]}, {"size", 2}};
  server->add_fault({{"path", v + "/tree"}, {"status", 200}, {"times", -1}, {"numbered", true},
                     {"body", {{"files", {file}}, {"head_seq", 1}, {"next_cursor", "t{n}"}}}});
  auto r = korvel({"sync", "Work", dir("t")}, testsupport::kill_after(20s));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "korvel: syncclient: reading the tree: the server did not move past the page cursor \"t20\": 20 "
                   "pages in a row brought nothing new\n");
  EXPECT_EQ(asked(v + "/tree"), 21);

  control(server->url(), "DELETE", "/_test/faults");
  server->clear_requests();
  json change = {{"seq", 0}, {"file_id", entry["file_id"]}, {"version_id", entry["version_id"]}, {"path", "a.md"},
                 {"blob_hash", entry["hash"]}, {"deleted", false}};
  std::string body = json{{"changes", {change}}, {"has_more", true}, {"head_seq", 1}}.dump();
  body.replace(body.find("\"seq\":0"), 7, "\"seq\":{n}");
  server->add_fault({{"path", v + "/changes"}, {"status", 200}, {"times", -1}, {"numbered", true}, {"body", body}});
  r = korvel({"sync", "Work", dir("f")}, testsupport::kill_after(20s));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "korvel: syncclient: reading the change feed: the server did not move past the page cursor \"0\": "
                   "it says there is more past the head it announced (1)\n");
  EXPECT_EQ(asked(v + "/changes"), 1);
}

// A refusal whose body goes on and on: only its first MiB is read, so the sync ends with the
// server's status at once instead of reading (and holding) the rest. Here the rest never comes.
TEST_F(SyncProgram, OnlyTheFirstMebibyteOfARefusalIsRead) {
  const std::string changes = std::string("/v1/vaults/") + kVault + "/changes";
  server->add_fault({{"path", changes}, {"action", "stall"}, {"status", 500},
                     {"contentType", "application/problem+json"},
                     {"body", R"({"code":"internal","detail":"boom","padding":")"}, {"filler", 2 << 20}});
  auto r = korvel({"sync", "Work", dir("s")}, testsupport::kill_after(20s), {{"KORVEL_HTTP_IDLE_MS", "60000"}});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "korvel: korvel API: 500 : \n");
}

// A change page whose body stops coming is named as the stall it is, like any other request.
TEST_F(SyncProgram, AChangePageWhoseBodyStallsIsNamedAsAStall) {
  const std::string changes = std::string("/v1/vaults/") + kVault + "/changes";
  for (const std::string& body : {std::string(R"({"changes":[)"), std::string(R"({"changes":[],"has_more":false,"head_seq":0)")}) {
    SCOPED_TRACE(body);
    server->add_fault({{"path", changes}, {"action", "stall"}, {"body", body}});
    auto r = korvel({"sync", "Work", dir("s")}, testsupport::kill_after(20s), {{"KORVEL_HTTP_IDLE_MS", "300"}});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "korvel: Get \"" + server->url() + changes + "?since=0&limit=1000\": the server sent nothing for " +
                         "300ms; giving up\n");
  }
}

// What a sync writes survives a power cut: once a note or the state file is renamed into place,
// its folder is flushed too (else the rename itself may be lost and the old file come back).
TEST_F(SyncProgram, ANoteOrStateWrittenIsFollowedByAFlushOfItsFolder) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not available";
  server_write(server->url(), {{"path", "d/note.md"}, {"content", "n\n"}});
  const std::string log = (root / "strace.log").string();
  std::vector<std::string> args = {"-f", "-qq", "-y", "-o", log, "-e", "trace=rename,renameat,renameat2,fsync",
                                   KORVEL_BINARY, "sync", "Work", dir("s")};
  auto r = testsupport::run_program("/usr/bin/strace", args,
                                    {{"KORVEL_TOKEN", kToken}, {"KORVEL_SERVER", server->url()},
                                     {"KORVEL_CONFIG_DIR", (root / "cfg").string()}, {"HOME", root.string()}},
                                    "", {"XDG_CONFIG_HOME"}, testsupport::kill_after(60s));
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(fs::read_file(root / "s/d/note.md"), "n\n");
  std::vector<std::string> lines;
  {
    std::istringstream in(fs::read_file(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  // The first rename onto `file`, then a flush of `folder` after it.
  auto flushed_after_rename = [&](const std::string& file, const std::string& folder) {
    size_t i = 0;
    while (i < lines.size() && !(lines[i].find("rename") != std::string::npos &&
                                 lines[i].find(file + "\")") != std::string::npos)) {
      ++i;
    }
    if (i == lines.size()) return false;
    for (; i < lines.size(); ++i) {
      if (lines[i].find("fsync(") != std::string::npos && lines[i].find("<" + folder + ">)") != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  std::string state;
  for (const auto& e : stdfs::directory_iterator(root / "cfg/sync")) state = e.path().string();
  EXPECT_TRUE(flushed_after_rename(dir("s/d/note.md"), dir("s/d"))) << fs::read_file(log);
  EXPECT_TRUE(flushed_after_rename(state, (root / "cfg/sync").string())) << fs::read_file(log);
}

// A sync that finds nothing new leaves the state file alone (its time, set back an hour here, stays);
// one that changes anything writes it.
TEST_F(SyncProgram, ASyncThatFindsNothingNewLeavesTheStateFileAlone) {
  const std::string state = synced_state_file();
  const auto hour_ago = stdfs::file_time_type::clock::now() - std::chrono::hours(1);
  stdfs::last_write_time(state, hour_ago);
  const std::string text = fs::read_file(state);
  ASSERT_EQ(korvel({"sync", "Work", dir("s")}).code, 0);
  EXPECT_EQ(stdfs::last_write_time(state), hour_ago);
  EXPECT_EQ(fs::read_file(state), text);

  put_file(root / "s/b.md", "b\n");
  ASSERT_EQ(korvel({"sync", "Work", dir("s")}).code, 0);
  EXPECT_GT(stdfs::last_write_time(state), hour_ago + std::chrono::minutes(30));
  EXPECT_NE(fs::read_file(state).find("\"b.md\""), std::string::npos);
}

// A run killed mid-write leaves its temporary files behind; the next sync removes those of its own
// kind ("~$korvel-" and 12 lower-case hex digits) that are older than the run, in the sync folder
// and in the state folder, and nothing else.
TEST_F(SyncProgram, StaleTemporaryFilesOfAKilledRunAreRemoved) {
  const std::string hex12 = "0123456789ab", hex32 = "0123456789abcdef0123456789abcdef";
  const auto old = stdfs::file_time_type::clock::now() - std::chrono::hours(1);
  const auto later = stdfs::file_time_type::clock::now() + std::chrono::hours(1);
  struct Case {
    std::string path;
    stdfs::file_time_type mtime;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"t/~$korvel-" + hex12, old, true},
      {"t/deep/er/~$korvel-abcdefabcdef", old, true},
      {"cfg/sync/~$korvel-" + hex12, old, true},
      {"t/~$korvel-" + hex32, old, false},             // the desktop program's, not ours
      {"t/~$korvel-0123456789AB", old, false},         // not how we spell them
      {"t/~$korvel-0123456789a", old, false},          // too short
      {"t/~$korvel-" + hex12 + ".md", old, false},
      {"t/~$report.docx", old, false},                 // an office lock file
      {"t/fresh/~$korvel-" + hex12, later, false},     // newer than the run: not stale
      {"elsewhere/~$korvel-" + hex12, old, false},     // behind a link
  };
  for (const auto& c : cases) {
    put_file(root / c.path, "partial");
    stdfs::last_write_time(root / c.path, c.mtime);
  }
  stdfs::create_directory_symlink(root / "elsewhere", root / "t/link");
  auto r = korvel({"sync", "Work", dir("t")});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const auto& c : cases) EXPECT_EQ(stdfs::exists(root / c.path), !c.removed) << c.path;
  EXPECT_TRUE(server_files(server->url()).empty());
}

// Paths from the server are written in their one canonical spelling (NFC), whatever form the server
// gives; a path the vault rules refuse is skipped with a warning, and neither leads to a commit.
TEST_F(SyncProgram, ServerPathsAreWrittenNormalisedAndRefusedOnesSkippedWithAWarning) {
  const std::string nfd = "Cafe\xCC\x81/Re\xCC\x81sume\xCC\x81.md", nfc = "Caf\xC3\xA9/R\xC3\xA9sum\xC3\xA9.md";
  server_write(server->url(), {{"path", nfd}, {"content", "accent\n"}});
  server_write(server->url(), {{"path", "what?.md"}, {"content", "q\n"}});
  auto r = korvel({"sync", "Work", dir("n")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(read_tree(root / "n"), (std::map<std::string, std::string>{{nfc, "accent\n"}}));
  EXPECT_NE(r.err.find("level=WARN msg=\"server file skipped: its path is not allowed in a vault\" path=what?.md\n"),
            std::string::npos) << r.err;
  server->clear_requests();
  ASSERT_EQ(korvel({"sync", "Work", dir("n")}).code, 0);
  EXPECT_EQ(commits(*server).size(), 0u) << json(commits(*server)).dump();
  EXPECT_EQ(server_files(server->url()).size(), 2u);
}

// Names the vault rules refuse are ordinary names here, so a person would take them for synced:
// each sync says how many files it left out, why, and the first few of them (exit status 0).
TEST_F(SyncProgram, FilesTheVaultRulesRefuseAreNamedAfterTheSync) {
  for (const char* name : {"what?.md", "a:b.md", "aux.md", "CON.txt", "trailing.", "x|y.md", "sub/tab\there.md",
                           "Thumbs.db", "notes/.git/config", "~$lock.docx", "ok.md"}) {
    put_file(root / "v" / name, "x\n");
  }
  auto r = korvel({"sync", "Work", dir("v")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Synced " + dir("v") + " with \"Work\".\n");
  EXPECT_EQ(r.err,
            "Not synced: 7 files whose names other systems cannot hold (\"CON.txt\", \"a:b.md\", \"aux.md\", "
            "\"sub/tab\\there.md\", \"trailing.\" and 2 more).\n"
            "Not synced: 1 file inside a .git or .trash folder (\"notes/.git/config\").\n"
            "Not synced: 1 system junk file (\"Thumbs.db\").\n");
  EXPECT_EQ(server_files(server->url()).size(), 1u);
}

// A long sync is not silent at a terminal: a progress line (files to go, bytes moved) is drawn
// on standard error and wiped before the closing line. Nothing of it reaches a pipe.
TEST_F(SyncProgram, ProgressIsShownOnATerminalOnly) {
  for (int i = 0; i < 3; ++i) {
    put_file(root / "p" / (numbered("n", i) + ".md"), std::string(2000, static_cast<char>('a' + i)));
  }
  auto r = korvel_on_terminal({"sync", "Work", dir("p")});
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("\r\x1b[KUploading: 3 files to go, 0 B moved"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\r\x1b[KSynced " + dir("p") + " with \"Work\".\n")) << r.out;

  r = korvel({"sync", "Work", dir("q")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_tree(root / "q"), read_tree(root / "p"));
}

// Thousands of new files on a terminal: the folder's count is shown in full, then one count of
// every file to upload that goes down once across the commits, and no download for the sync's own
// uploads coming back in the change feed.
TEST_F(SyncProgram, ProgressCountsEveryFileToUploadDownOnce) {
  const int total = 3000;
  for (int i = 0; i < total; ++i) put_file(root / "p" / (numbered("n", i) + ".md"), numbered("note ", i));
  auto r = korvel_on_terminal({"sync", "Work", dir("p")});
  ASSERT_EQ(r.code, 0) << r.out;
  ASSERT_EQ(server_files(server->url()).size(), static_cast<size_t>(total));

  std::vector<std::string> lines;
  for (size_t at = 0; (at = r.out.find("\r\x1b[K", at)) != std::string::npos;) {
    at += 4;
    lines.push_back(r.out.substr(at, r.out.find("\r\x1b[K", at) - at));
  }
  std::vector<long> to_go;
  for (const auto& line : lines) {
    EXPECT_FALSE(line.starts_with("Downloading")) << line;
    if (line.starts_with("Uploading: ")) to_go.push_back(std::stol(line.substr(11)));
  }
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Reading the folder: 3000 files"), lines.end()) << r.out.substr(0, 400);
  ASSERT_FALSE(to_go.empty());
  EXPECT_EQ(to_go.front(), total);
  EXPECT_TRUE(std::is_sorted(to_go.rbegin(), to_go.rend())) << ::testing::PrintToString(to_go);
}

// Each conflict copy a sync makes is named after it, with the file whose local version it keeps.
TEST_F(SyncProgram, ConflictCopiesAreNamedAfterTheSync) {
  put_file(root / "a/x.md", "one\n");
  ASSERT_EQ(korvel({"sync", "Work", dir("a")}).code, 0);
  ASSERT_EQ(korvel({"sync", "Work", dir("b")}).code, 0);
  put_file(root / "a/x.md", "from a\n");
  put_file(root / "b/x.md", "from b\n");
  ASSERT_EQ(korvel({"sync", "Work", dir("a")}).code, 0);
  auto r = korvel({"sync", "Work", dir("b")});
  ASSERT_EQ(r.code, 0) << r.err;
  std::string copy;
  for (const auto& [path, text] : read_tree(root / "b")) {
    if (path.find("(conflict ") != std::string::npos) copy = path;
  }
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(r.err, "Conflict copy: \"" + copy + "\" keeps this device's version of \"x.md\".\n");
}

// A note whose name is near the file system's 255-byte limit still gets a conflict copy (its name
// cut to fit), on an edit made on both sides and on a first sync that meets a different local file;
// the vault goes on syncing afterwards.
TEST_F(SyncProgram, AConflictCopyOfALongNameFitsAndLaterSyncsGoOn) {
  std::string name;
  for (int i = 0; i < 84; ++i) name += "\xE6\x97\xA5";  // 252 bytes
  name += ".md";
  put_file(root / "a" / name, "one\n");
  ASSERT_EQ(korvel({"sync", "Work", dir("a")}).code, 0);
  ASSERT_EQ(korvel({"sync", "Work", dir("b")}).code, 0);
  put_file(root / "a" / name, "from a\n");
  put_file(root / "b" / name, "from b\n");
  ASSERT_EQ(korvel({"sync", "Work", dir("a")}).code, 0);
  put_file(root / "c" / name, "from c\n");  // a first sync meets it

  for (const char* device : {"b", "c"}) {
    SCOPED_TRACE(device);
    auto r = korvel({"sync", "Work", dir(device)});
    ASSERT_EQ(r.code, 0) << r.err;
    // This device's copy (the other device's arrives too once it is on the server).
    std::string copy;
    for (const auto& [path, text] : read_tree(root / device)) {
      if (path.find("(conflict ") != std::string::npos && text == std::string("from ") + device + "\n") copy = path;
    }
    ASSERT_FALSE(copy.empty());
    EXPECT_LE(copy.size(), 255u);
    EXPECT_EQ(fs::read_file(root / device / name), "from a\n");
    put_file(root / device / "later.md", device);
    r = korvel({"sync", "Work", dir(device)});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(server_files(server->url()).count(copy), 1u);
  }
  EXPECT_EQ(server_files(server->url()).count("later.md"), 1u);
}

// A file of the server that cannot be written here (its folder refuses it) is reported and
// skipped; the rest of the vault syncs, and the file arrives once it can be written.
TEST_F(SyncProgram, AFileThatCannotBeWrittenHereIsReportedAndTheRestSyncs) {
  stdfs::create_directories(root / "a/locked");
  auto chattr = [&](const std::string& flag) {
    return std::system(("chattr " + flag + " '" + dir("a/locked") + "' 2>/dev/null").c_str()) == 0;
  };
  if (!chattr("+i")) GTEST_SKIP() << "chattr +i is not available here";
  struct Unlock {
    std::function<bool(const std::string&)> chattr;
    ~Unlock() { chattr("-i"); }
  } unlock{chattr};
  server_write(server->url(), {{"path", "locked/x.md"}, {"content", "x\n"}});
  server_write(server->url(), {{"path", "free.md"}, {"content", "f\n"}});
  for (int run = 0; run < 2; ++run) {
    auto r = korvel({"sync", "Work", dir("a")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("level=WARN msg=\"server file skipped: it cannot be written here\" path=locked/x.md"),
              std::string::npos) << r.err;
    EXPECT_EQ(fs::read_file(root / "a/free.md"), "f\n");
  }
  server_write(server->url(), {{"path", "later.md"}, {"content", "l\n"}});
  ASSERT_EQ(korvel({"sync", "Work", dir("a")}).code, 0);
  EXPECT_EQ(fs::read_file(root / "a/later.md"), "l\n");
  EXPECT_EQ(server_files(server->url()).size(), 3u);

  chattr("-i");
  auto r = korvel({"sync", "Work", dir("a")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(fs::read_file(root / "a/locked/x.md"), "x\n");
}

// The state file is read only as a regular file of sane size: a FIFO, a device or a huge file in
// its place ends the sync with an error naming it (not a hang, not running out of memory), and
// is left as it is.
TEST_F(SyncProgram, AStateFileThatIsNotASmallRegularFileIsRefusedByName) {
  const std::string state = synced_state_file();
  ASSERT_FALSE(state.empty());

  for (const auto& in : testsupport::stand_ins((int64_t{256} << 20) + 1)) {
    SCOPED_TRACE(in.name);
    stdfs::remove_all(state);
    in.make(state);
    const auto type = stdfs::symlink_status(state).type();
    auto r = korvel({"sync", "Work", dir("s")}, testsupport::kill_after(20s));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "korvel: syncclient: state file " + state +
                         (in.name == "huge" ? " is larger than 256 MiB" : " is not a regular file") + "\n");
    EXPECT_EQ(stdfs::symlink_status(state).type(), type);
  }
}

// A state file with the wrong content ends the sync with a message that names the file and says
// what is wrong with it in the file's own terms, and the file is left as it is.
TEST_F(SyncProgram, AStateFileWithTheWrongContentIsRefusedByNameAndKept) {
  const std::string state = synced_state_file();
  ASSERT_FALSE(state.empty());

  struct Case {
    std::string content;
    std::string why;
  };
  for (const auto& c : {
           Case{"\"text\"", "it holds a string, not an object"},
           Case{"[1]", "it holds an array, not an object"},
           Case{R"({"files":[]})", "\"files\" is an array, not an object"},
           Case{R"({"files":{"x":5}})", "\"files\".\"x\" is a number, not an object"},
           Case{R"({"cursor":"7"})", "\"cursor\" is a string, not a number"},
       }) {
    SCOPED_TRACE(c.content);
    put_file(state, c.content);
    auto r = korvel({"sync", "Work", dir("s")});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "korvel: syncclient: state file " + state + " is not valid: " + c.why + "\n");
    EXPECT_EQ(fs::read_file(state), c.content);
  }
}

TEST_F(SyncProgram, WatchSyncsABurstOfSavesOnceAndStopsCleanlyOnCtrlC) {
  put_file(root / "w/start.md", "s\n");
  std::string hook_log = (root / "hook.log").string();
  auto hook_saw = [&](const std::string& what) {
    auto text = fs::try_read_file(hook_log);
    return text && text->find(what) != std::string::npos;
  };
  auto r = korvel({"sync", "-watch", "-on-change", "echo changed: $KORVEL_CHANGED; echo $KORVEL_CHANGED >> " + hook_log,
                   "Work", dir("w")},
                  [&](pid_t pid) {
    // Let the start settle: the first sync uploads start.md, and the server's head for that
    // commit, once the realtime channel is subscribed, brings one more sync. Wait until the
    // channel is up and no request has arrived for half a second.
    size_t seen = 0;
    int still = 0;
    for (int i = 0; i < 1000 && still < 25; ++i) {
      std::this_thread::sleep_for(20ms);
      size_t n = server->requests().size();
      bool subscribed = control(server->url(), "GET", "/_test/realtime")["subscribed"] == 1;
      bool uploaded = server_files(server->url()).count("start.md") == 1;
      still = (n == seen && subscribed && uploaded) ? still + 1 : 0;
      seen = n;
    }
    server->clear_requests();
    for (int i = 0; i < 10; ++i) {
      put_file(root / "w/burst.md", "save " + std::to_string(i) + "\n");
      std::this_thread::sleep_for(50ms);
    }
    bool done = false;
    for (int i = 0; i < 500 && !done; ++i) {
      std::this_thread::sleep_for(20ms);
      auto f = server_files(server->url());
      done = f.count("burst.md") && f.at("burst.md") == syncclient::hash_bytes("save 9\n");
    }
    // A change on the server arrives through the realtime channel.
    server_write(server->url(), {{"path", "remote.md"}, {"content", "r\n"}});
    for (int i = 0; i < 500 && !hook_saw("remote.md"); ++i) std::this_thread::sleep_for(20ms);
    ::kill(pid, SIGINT);
  });
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Watching " + dir("w") + " for \"Work\". Press Ctrl+C to stop.\n")) << r.out;
  EXPECT_NE(r.out.find("changed: remote.md"), std::string::npos) << r.out;
  auto c = commits(*server);
  EXPECT_EQ(c.size(), 1u) << json(c).dump() << "\n" << r.err << "\n" << server->requests().dump().substr(0, 3000);
  EXPECT_EQ(fs::read_file(root / "w/remote.md"), "r\n");
  EXPECT_EQ(r.err.find("sync failed"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace korvel::synctest
