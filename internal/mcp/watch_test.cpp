#include "internal/mcp/watch.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "internal/mcp/local.hpp"
#include "internal/mcp/resources.hpp"
#include "internal/mcp/server.hpp"
#include "internal/mcp/testing/server.hpp"
#include "testsupport/eventually.hpp"

namespace korvel::mcp {
namespace {

using namespace korvel::mcp::testing;
using namespace std::chrono_literals;
using korvel::testsupport::eventually;

TEST(WatchSkip, HiddenAndIgnoredFolders) {
  EXPECT_TRUE(skip_watch_dir(".git"));
  EXPECT_TRUE(skip_watch_dir("a/.hidden"));
  EXPECT_TRUE(skip_watch_dir("a/Node_Modules"));
  EXPECT_FALSE(skip_watch_dir("Notes"));
  EXPECT_FALSE(skip_watch_dir(".git-like/child"));
}

std::vector<std::string> updated_uris(MemoryClient& c) {
  std::vector<std::string> out;
  for (const auto& n : c.notifications()) {
    if (n.value("method", "") == "notifications/resources/updated") out.push_back(n["params"]["uri"]);
  }
  return out;
}

// A note the tests change only to learn that the watch has caught up (it sorts after every other
// note, and one quiet period announces its paths in order).
constexpr const char* kBarrier = "zz-barrier.md";

struct McpWatch : ::testing::Test {
  TempDir dir;
  std::shared_ptr<mcpsdk::Server> server;
  std::unique_ptr<MemoryClient> client;
  std::unique_ptr<FolderWatch> watch;
  cancel::Context ctx = cancel::Context::background().with_cancel();
  int barriers = 0;

  void SetUp() override {
    dir.write("Note.md", "v0");
    dir.write(kBarrier, "0");
    server = new_server(Local::new_local(dir.path().string()), {"v", false, nullptr});
    client = std::make_unique<MemoryClient>(server);
  }
  void start(std::chrono::milliseconds delay = kNotifyDelay) {
    watch = watch_folder_as(ctx, server, dir.path().string(), "local", delay);
  }
  void TearDown() override {
    watch.reset();
    ctx.cancel();
  }
  void subscribe(const std::string& path) {
    Json r = client->request("resources/subscribe", {{"uri", URI("local", path)}});
    ASSERT_TRUE(r.contains("result")) << r.dump();
  }
  // Waits until a notice for `uri` has come.
  bool announced(const std::string& uri) {
    return eventually([&] {
      auto got = updated_uris(*client);
      return std::find(got.begin(), got.end(), uri) != got.end();
    });
  }
  // The notices sent for everything done so far, the barrier's own left out. The kernel queues
  // events in order, so once a change made now has been announced, every earlier one has been
  // too: a check that nothing more came needs no pause.
  std::vector<std::string> settled_uris() {
    if (barriers == 0) subscribe(kBarrier);
    const std::string uri = URI("local", kBarrier);
    const auto count = [&] {
      auto got = updated_uris(*client);
      return std::count(got.begin(), got.end(), uri);
    };
    dir.write(kBarrier, std::to_string(++barriers));
    EXPECT_TRUE(eventually([&] { return count() >= barriers; })) << "the watch never caught up";
    auto out = updated_uris(*client);
    std::erase(out, uri);
    return out;
  }
};

TEST_F(McpWatch, BurstOfSavesGivesOneNotification) {
  EXPECT_EQ(kNotifyDelay, 150ms);
  // A longer quiet period than the real one keeps the burst whole on a busy machine.
  start(500ms);
  subscribe("Note.md");
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);  // named: GCC 12 -O3 misreads "v" + a temporary
    dir.write("Note.md", "v" + n);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(announced("korvel://vault/local/Note.md"));
  // Nothing more comes for the same burst.
  EXPECT_EQ(settled_uris(), (std::vector<std::string>{"korvel://vault/local/Note.md"}));
}

TEST_F(McpWatch, OnlySubscribedExactURIsAndNoTemporaryFiles) {
  start();
  dir.write("Sub/A b.md", "a");
  // The creation's notice passes before subscribing.
  ASSERT_EQ(settled_uris(), std::vector<std::string>{});
  subscribe("Sub/A b.md");
  // A differently escaped spelling of the same note is another URI text.
  client->session->handle(Json{{"jsonrpc", "2.0"}, {"id", 99}, {"method", "resources/subscribe"},
                               {"params", {{"uri", "korvel://vault/local/Sub/A%20b.MD"}}}},
                          [](std::optional<Json>) {});
  dir.write("~$korvel-tmp", "x");
  dir.write("Sub/A b.md", "changed");
  ASSERT_TRUE(announced("korvel://vault/local/Sub/A%20b.md"));
  EXPECT_EQ(settled_uris(), (std::vector<std::string>{"korvel://vault/local/Sub/A%20b.md"}));
}

TEST_F(McpWatch, NewFoldersAreWatchedExceptIgnoredOnes) {
  start();
  stdfs::create_directories(dir.path() / "Fresh");
  stdfs::create_directories(dir.path() / ".git");
  ASSERT_EQ(settled_uris(), std::vector<std::string>{});
  dir.write("Fresh/New.md", "n");
  dir.write(".git/HEAD", "ref");
  // A subscription needs the note to exist: subscribe once the files are there, then change them.
  ASSERT_EQ(settled_uris(), std::vector<std::string>{});
  subscribe("Fresh/New.md");
  Json r = client->request("resources/subscribe", {{"uri", URI("local", ".git/HEAD")}});
  EXPECT_TRUE(r.contains("error"));  // notes in ignored folders cannot be read, nor watched
  dir.write("Fresh/New.md", "n2");
  dir.write(".git/HEAD", "ref2");
  ASSERT_TRUE(announced("korvel://vault/local/Fresh/New.md"));
  EXPECT_EQ(settled_uris(), (std::vector<std::string>{"korvel://vault/local/Fresh/New.md"}));
}

TEST(McpWatchFolders, FailureNamesTheVault) {
  auto server = mcpsdk::Server::create({"k", "", "v"});
  try {
    watch_folders(cancel::Context::background(), server, {{"gone", "/nonexistent/kv-folder", ""}});
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "mcp: watching vault gone: lstat /nonexistent/kv-folder: no such file or directory");
  }
}

}  // namespace
}  // namespace korvel::mcp
