#include "internal/mcp/watch.hpp"

#include <gtest/gtest.h>

#include "internal/mcp/local.hpp"
#include "internal/mcp/resources.hpp"
#include "internal/mcp/server.hpp"
#include "internal/mcp/server_test_util.hpp"

namespace korvel::mcp {
namespace {

using namespace korvel::mcp::testing;
using namespace std::chrono_literals;

TEST(WatchSkip, HiddenAndIgnoredFolders) {
  EXPECT_TRUE(skipWatchDir(".git"));
  EXPECT_TRUE(skipWatchDir("a/.hidden"));
  EXPECT_TRUE(skipWatchDir("a/Node_Modules"));
  EXPECT_FALSE(skipWatchDir("Notes"));
  EXPECT_FALSE(skipWatchDir(".git-like/child"));
}

std::vector<std::string> updated_uris(MemoryClient& c) {
  std::vector<std::string> out;
  for (const auto& n : c.notifications()) {
    if (n.value("method", "") == "notifications/resources/updated") out.push_back(n["params"]["uri"]);
  }
  return out;
}

struct McpWatch : ::testing::Test {
  TempDir dir;
  std::shared_ptr<mcpsdk::Server> server;
  std::unique_ptr<MemoryClient> client;
  std::unique_ptr<FolderWatch> watch;
  gofmt::Context ctx = gofmt::Context::background().with_cancel();

  void SetUp() override {
    dir.put("Note.md", "v0");
    server = NewServer(Local::NewLocal(dir.path.string()), {"v", false, nullptr});
    client = std::make_unique<MemoryClient>(server);
  }
  void start(std::chrono::milliseconds delay = kNotifyDelay) {
    watch = watchFolderAs(ctx, server, dir.path.string(), "local", delay);
  }
  void TearDown() override {
    watch.reset();
    ctx.cancel();
  }
  void subscribe(const std::string& path) {
    Json r = client->request("resources/subscribe", {{"uri", URI("local", path)}});
    ASSERT_TRUE(r.contains("result")) << r.dump();
  }
};

TEST_F(McpWatch, BurstOfSavesGivesOneNotification) {
  EXPECT_EQ(kNotifyDelay, 150ms);
  // A longer quiet period than the real one keeps the burst whole on a busy machine.
  start(500ms);
  subscribe("Note.md");
  for (int i = 1; i <= 3; ++i) {
    const std::string n = std::to_string(i);  // named: GCC 12 -O3 misreads "v" + a temporary
    dir.put("Note.md", "v" + n);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(client->wait_notifications(1, 5s));
  // Nothing more comes for the same burst.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(updated_uris(*client), (std::vector<std::string>{"korvel://vault/local/Note.md"}));
}

TEST_F(McpWatch, OnlySubscribedExactURIsAndNoTemporaryFiles) {
  start();
  dir.put("Sub/A b.md", "a");
  std::this_thread::sleep_for(300ms);  // let the creation's notice pass before subscribing
  subscribe("Sub/A b.md");
  // A differently escaped spelling of the same note is another URI text.
  client->session->handle(Json{{"jsonrpc", "2.0"}, {"id", 99}, {"method", "resources/subscribe"},
                               {"params", {{"uri", "korvel://vault/local/Sub/A%20b.MD"}}}},
                          [](std::optional<Json>) {});
  dir.put("~$korvel-tmp", "x");
  dir.put("Sub/A b.md", "changed");
  ASSERT_TRUE(client->wait_notifications(1, 5s));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(updated_uris(*client), (std::vector<std::string>{"korvel://vault/local/Sub/A%20b.md"}));
}

TEST_F(McpWatch, NewFoldersAreWatchedExceptIgnoredOnes) {
  start();
  stdfs::create_directories(dir.path / "Fresh");
  stdfs::create_directories(dir.path / ".git");
  std::this_thread::sleep_for(300ms);
  dir.put("Fresh/New.md", "n");
  dir.put(".git/HEAD", "ref");
  // A subscription needs the note to exist: subscribe once the files are there, then change them.
  std::this_thread::sleep_for(300ms);
  subscribe("Fresh/New.md");
  Json r = client->request("resources/subscribe", {{"uri", URI("local", ".git/HEAD")}});
  EXPECT_TRUE(r.contains("error"));  // notes in ignored folders cannot be read, nor watched
  dir.put("Fresh/New.md", "n2");
  dir.put(".git/HEAD", "ref2");
  ASSERT_TRUE(client->wait_notifications(1, 5s));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(updated_uris(*client), (std::vector<std::string>{"korvel://vault/local/Fresh/New.md"}));
}

TEST(McpWatchFolders, FailureNamesTheVault) {
  auto server = mcpsdk::Server::create({"k", "", "v"});
  try {
    WatchFolders(gofmt::Context::background(), server, {{"gone", "/nonexistent/kv-folder", ""}});
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "mcp: watching vault gone: lstat /nonexistent/kv-folder: no such file or directory");
  }
}

}  // namespace
}  // namespace korvel::mcp
