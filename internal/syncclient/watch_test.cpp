// Watch mode and the realtime channel against the Node test server: quiet periods, temporary
// files, new folders, realtime heads, pings, re-auth and the reconnect back-off.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "internal/syncclient/testing/sync.hpp"
#include "internal/syncclient/watch.hpp"
#include "testsupport/eventually.hpp"
#include "testsupport/temp_dir.hpp"

namespace korvel::synctest {
namespace {

using namespace std::chrono_literals;

using korvel::testsupport::eventually;

// Runs a Device's watch on a background thread against a test server and judges it by sync counts,
// log text and what the server holds. SetUp() builds server and device, start() adds the counting
// callback and the log to a test's options and launches the thread, and stop() cancels the shared
// context and joins. The counters are atomic and the log is locked because the watch side writes
// them while the test thread polls. The Realtime tests need no fixture: they call the listener,
// the session, the URL builder and the signal directly.
class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip still runs TearDown(), with server and dev null and no thread started, so the
    // clean-up there must cope with that.
    if (!testsupport::TestServerProcess::available()) GTEST_SKIP() << "node or the test server is missing";
    server = std::make_unique<testsupport::TestServerProcess>(base_state());
    dev = std::make_unique<Device>(server->url(), root, "w");
  }
  void TearDown() override {
    // The thread works through dev->client, so it has to end before dev goes; the server outlives
    // its client.
    stop();
    dev.reset();
    server.reset();
  }

  // Replaces on_synced and log in opts, so a test that needs its own callback must call watch()
  // itself. Call it once per test: assigning to a thread that is still joinable terminates the
  // process.
  void start(syncclient::WatchOptions opts) {
    opts.on_synced = [this](std::exception_ptr e) {
      // A failed sync counts in both. syncs rises first, so a reader that sees the new syncs may
      // still see the old failures.
      syncs++;
      if (e) failures++;
    };
    opts.log = std::make_shared<syncclient::Logger>(
        [this](const std::string& line) {
          std::lock_guard lock(mu);
          log += line;
        },
        syncclient::Level::Debug);
    // opts is captured by value, as the parameter is gone once start() returns.
    runner = std::thread([this, opts] { dev->client->watch(ctx, opts); });
  }
  void stop() {
    // Cancel comes first, since join() waits for watch() to return. The joinable() test allows a
    // second call: a test may stop early and TearDown() stops again.
    ctx.cancel();
    if (runner.joinable()) runner.join();
  }
  // Returns a copy, so the caller can search it without holding the lock.
  std::string logged() {
    std::lock_guard lock(mu);
    return log;
  }

  std::unique_ptr<testsupport::TestServerProcess> server;
  korvel::testsupport::TempDir tmp_;
  // Must stay below tmp_: members are initialised in the order of declaration.
  const stdfs::path root = tmp_.path();
  std::unique_ptr<Device> dev;
  cancel::Context ctx = cancel::Context::background().with_cancel();
  std::thread runner;
  std::atomic<int> syncs{0}, failures{0};
  std::mutex mu;
  std::string log;
};

TEST_F(WatchTest, BurstOfSavesGivesOneSyncAfterTheQuietPeriod) {
  syncclient::WatchOptions o;
  // Far longer than the 20 ms between the saves below, so each save falls into the quiet period of
  // the one before.
  o.debounce = 300ms;
  // An hour keeps the periodic sync out of the test, so the counts come from file events alone.
  o.fallback = 1h;
  start(o);
  // The watch syncs once at the start, before any change; waiting for it keeps it apart from the
  // burst.
  ASSERT_TRUE(eventually([&] { return syncs == 1; }));
  for (int i = 0; i < 10; ++i) {
    dev->put("note.md", "save " + std::to_string(i) + "\n");
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(eventually([&] { return syncs >= 2; }));
  // Nothing more comes for the burst: a later save is synced, and its sync is only the third.
  // The kernel reports events in order, so any stray one would have been seen before it.
  dev->put("later.md", "later\n");
  ASSERT_TRUE(eventually([&] { return syncs >= 3 && server_files(server->url()).count("later.md") == 1; }));
  // One at the start, one for the ten saves, one for later.md.
  EXPECT_EQ(syncs, 3);
  EXPECT_EQ(server_files(server->url()).count("note.md"), 1u);
  // The content of the last save shows that the sync ran after the burst and not in the middle of
  // it.
  EXPECT_EQ(server_files(server->url()).at("note.md"), syncclient::hash_bytes("save 9\n"));
}

TEST_F(WatchTest, OurTemporaryFilesNeverStartASync) {
  std::mutex events_mu;
  std::vector<std::pair<std::string, bool>> events;  // path, asks for a sync
  syncclient::WatchOptions o;
  o.debounce = 100ms;
  o.fallback = 1h;
  o.on_file_event_for_tests = [&](const std::string& path, bool asks) {
    std::lock_guard lock(events_mu);
    events.emplace_back(path, asks);
  };
  start(o);
  ASSERT_TRUE(eventually([&] { return syncs == 1; }));
  const std::string temp = "~$korvel-0123456789ab";
  put_file(dev->dir / temp, "tmp");
  stdfs::remove(dev->dir / temp);
  // The kernel reports events in order: once the marker is seen, so are the temporary file's.
  dev->put("marker.md", "m\n");
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(events_mu);
    return std::find(events.begin(), events.end(), std::pair<std::string, bool>{"marker.md", true}) != events.end();
  }));
  {
    std::lock_guard lock(events_mu);
    const auto temp_events = std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.first == temp; });
    // A lower bound, as writing the content may be reported as further events between the two.
    EXPECT_GE(temp_events, 2) << "its creation and its removal were seen";
    for (const auto& [path, asks] : events) EXPECT_EQ(asks, path != temp) << path;
  }
  // The marker alone brings one sync.
  ASSERT_TRUE(eventually([&] { return syncs >= 2; }));
  // The sync at the start plus the marker's; one begun by the temporary file would make three.
  EXPECT_EQ(syncs, 2);
  EXPECT_EQ(server_files(server->url()).count("marker.md"), 1u);
}

TEST_F(WatchTest, NewFolderIsWatchedFromItsCreation) {
  syncclient::WatchOptions o;
  o.debounce = 100ms;
  o.fallback = 1h;
  start(o);
  ASSERT_TRUE(eventually([&] { return syncs == 1; }));
  stdfs::create_directories(dev->dir / "fresh/inner");
  // Written straight after the folders, perhaps before they are watched themselves; the file must
  // reach the server all the same.
  dev->put("fresh/inner/deep.md", "d\n");
  ASSERT_TRUE(eventually([&] { return server_files(server->url()).count("fresh/inner/deep.md") == 1; }));
  int before = syncs;
  dev->put("fresh/inner/deep.md", "d2\n");
  // The server can hold the first content before that sync is counted, so the first increase after
  // before may still belong to it. Hence two more syncs, or the new content, end this wait.
  ASSERT_TRUE(eventually([&] { return syncs > before + 1 || server_files(server->url()).at("fresh/inner/deep.md") ==
                                                                 syncclient::hash_bytes("d2\n"); }));
  ASSERT_TRUE(eventually(
      [&] { return server_files(server->url()).at("fresh/inner/deep.md") == syncclient::hash_bytes("d2\n"); }));
}

// An exception on the way through watch mode (here thrown by the callback after a sync, while the
// realtime task runs) ends the watch with that exception once the task has stopped; it never ends
// the whole process. Run in a child process, which an abort would end.
TEST_F(WatchTest, AnExceptionWhileWatchingEndsTheWatchNotTheProcess) {
  // This style starts the test binary anew for the child, which runs SetUp() again and so has a
  // server and a device of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  syncclient::WatchOptions o;
  o.fallback = 1h;
  o.server = server->url();
  o.tokens = [](const cancel::Context&) { return std::string(kToken); };
  o.on_synced = [](std::exception_ptr) { throw std::runtime_error("the change hook failed"); };
  // The exit code tells the outcomes apart: 0 for the expected exception, 2 for another
  // runtime_error, 3 for a watch that returned normally. An abort ends the child by a signal and
  // fails the check too.
  EXPECT_EXIT(
      {
        try {
          // Called directly, because start() would replace the throwing callback and run the watch
          // on a thread, where an escaping exception terminates the process.
          dev->client->watch(ctx, o);
        } catch (const std::runtime_error& e) {
          std::_Exit(std::string(e.what()) == "the change hook failed" ? 0 : 2);
        }
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(WatchTest, RealtimeHeadStartsASyncAndPingsAreAnswered) {
  syncclient::WatchOptions o;
  o.debounce = 100ms;
  o.fallback = 1h;
  o.server = server->url();
  o.tokens = [](const cancel::Context&) { return std::string(kToken); };
  // A short period lets several re-authentications happen within the test's waiting time.
  o.tune_realtime = [](syncclient::RealtimeOptions& r) { r.reauth = 200ms; };
  start(o);
  ASSERT_TRUE(eventually([&] { return control(server->url(), "GET", "/_test/realtime")["subscribed"] == 1; }));
  auto rt = control(server->url(), "GET", "/_test/realtime");
  // One subscribe message so far, and it lists one vault.
  EXPECT_EQ(rt["subscribes"], json::array({json::array({kVault})}));
  // Written on the server and not in the device's folder. With the fallback an hour away, the
  // realtime head is what brings the file down.
  server_write(server->url(), {{"path", "pushed.md"}, {"content", "from elsewhere\n"}});
  ASSERT_TRUE(eventually([&] { return dev->has("pushed.md"); }));
  control(server->url(), "POST", "/_test/realtime", {{"ping", true}});
  ASSERT_TRUE(eventually([&] { return control(server->url(), "GET", "/_test/realtime")["pongs"] == 1; }));
  // Re-authentication on its period.
  ASSERT_TRUE(eventually([&] { return control(server->url(), "GET", "/_test/realtime")["auths"].get<int>() >= 3; }));
  // A dropped socket reconnects (after 1 s) and subscribes again.
  control(server->url(), "POST", "/_test/realtime", {{"drop", true}});
  // The count is a total: the first connection and the one after the drop.
  ASSERT_TRUE(eventually([&] { return control(server->url(), "GET", "/_test/realtime")["connections"] == 2; }));
  ASSERT_TRUE(eventually([&] { return control(server->url(), "GET", "/_test/realtime")["subscribed"] == 1; }));
  EXPECT_NE(logged().find("realtime connection lost"), std::string::npos);
  // Losing the realtime connection is not a failed sync.
  EXPECT_EQ(failures, 0);
}

TEST_F(WatchTest, FailedSyncIsLoggedAndRetriedOnTheNextTrigger) {
  server->add_fault({{"path", std::string("/v1/vaults/") + kVault + "/changes"}, {"action", "html"}});
  syncclient::WatchOptions o;
  o.debounce = 100ms;
  o.fallback = 1h;
  start(o);
  ASSERT_TRUE(eventually([&] { return failures == 1; }));
  // The html reply surfaces as a 502 with nothing after the status, logged as a warning while the
  // watch goes on.
  EXPECT_NE(logged().find("level=WARN msg=\"sync failed; will retry\" error=\"korvel API: 502 : \""), std::string::npos)
      << logged();
  // With the fallback an hour away, this save is the trigger that brings the next sync.
  dev->put("x.md", "x\n");
  ASSERT_TRUE(eventually([&] { return server_files(server->url()).count("x.md") == 1; }));
}

TEST_F(WatchTest, CancelDuringASyncEndsWithoutWarning) {
  server->add_fault({{"path", std::string("/v1/vaults/") + kVault + "/changes"}, {"action", "hang"}});
  syncclient::WatchOptions o;
  start(o);
  // Stop while the server holds the change feed request open.
  ASSERT_TRUE(eventually([&] {
    // Polls the server's request log, so that the cancel below falls inside a running sync and not
    // before it.
    for (const auto& r : control(server->url(), "GET", "/_test/requests"))
      if (r.value("path", "").ends_with("/changes")) return true;
    return false;
  }));
  // Returns after the thread has ended, so the log read next is complete. If the cancel did not
  // break off the held request, the join would block here.
  stop();
  EXPECT_EQ(logged().find("sync failed"), std::string::npos);
}

TEST(Realtime, BackoffDoublesToSixtySecondsAndResetsAfterSubscribing) {
  if (!testsupport::TestServerProcess::available()) GTEST_SKIP();
  testsupport::TestServerProcess server(base_state());
  control(server.url(), "POST", "/_test/realtime", {{"refuse", true}});
  syncclient::Signal signal;
  syncclient::RealtimeOptions ro;
  ro.server = server.url();
  ro.tokens = [](const cancel::Context&) { return std::string(kToken); };
  ro.vault = apiclient::Uuid::parse(kVault);
  auto ctx = cancel::Context::background().with_cancel();
  std::vector<long> waits;
  // Stands in for the real sleep: it notes the wait in whole seconds and returns at once, so the
  // 186 seconds of back-off cost no time.
  ro.sleep = [&](const cancel::Context&, std::chrono::nanoseconds d) {
    waits.push_back(std::chrono::duration_cast<std::chrono::seconds>(d).count());
    // The first eight waits follow refused connections; from here the next attempt gets through
    // and subscribes.
    if (waits.size() == 8) control(server.url(), "POST", "/_test/realtime", {{"refuse", false}});
    // Ends listen() at the tenth wait; the return value then reports the context as done.
    if (waits.size() == 10) ctx.cancel();
    return ctx.done();
  };
  // Once subscribed, the server goes away again: the next wait is 1 s, then the doubling resumes.
  std::thread dropper;
  ro.on_subscribed = [&] {
    // The drop comes from a thread of its own, so the callback can return to the listener before
    // the connection goes.
    dropper = std::thread([&server] {
      std::this_thread::sleep_for(50ms);
      // Refusing together with the drop makes the next attempt fail as well, which gives the
      // second wait after the reset.
      control(server.url(), "POST", "/_test/realtime", {{"refuse", true}, {"drop", true}});
    });
  };
  syncclient::listen(ctx, signal, ro);
  // Joined before server goes out of scope, as the thread uses it. Without a subscription there is
  // no thread to join.
  if (dropper.joinable()) dropper.join();
  // Doubling 32 would give 64, so the cap holds it at 60. The subscription after the eighth wait
  // starts again at 1.
  EXPECT_EQ(waits, (std::vector<long>{1, 2, 4, 8, 16, 32, 60, 60, 1, 2}));
}

TEST(Realtime, EndpointFromServerURL) {
  // https becomes wss and http becomes ws; host and port are kept and the path is added.
  EXPECT_EQ(syncclient::realtime_url("https://api.example.com"), "wss://api.example.com/v1/realtime");
  EXPECT_EQ(syncclient::realtime_url("http://127.0.0.1:8080"), "ws://127.0.0.1:8080/v1/realtime");
}

TEST(Realtime, SignalHasOneSlot) {
  syncclient::Signal s;
  EXPECT_TRUE(s.send());
  // A second send before a take adds nothing, so several triggers in a row leave one pending.
  EXPECT_FALSE(s.send());
  EXPECT_TRUE(s.take());
  EXPECT_FALSE(s.take());
}

}  // namespace
}  // namespace korvel::synctest

namespace korvel::synctest {
namespace {

// A wss endpoint whose certificate no system authority signed: the session must refuse it.
TEST(Realtime, WssRefusesAnUntrustedCertificate) {
  if (!testsupport::TestServerProcess::available() || ::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP();
  korvel::testsupport::TempDir tmp;
  const stdfs::path dir = tmp.path();
  std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
  std::string gen = "/usr/bin/openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " + cert +
                    " -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
  ASSERT_EQ(std::system(gen.c_str()), 0);
  std::string script = (dir / "tls.mjs").string();
  // Listens on a port the system picks and prints it for the test to read. It answers an upgrade
  // with 101, so a client that took the certificate would get past TLS, and it exits when its
  // standard input ends.
  put_file(script,
           "import https from 'node:https'; import fs from 'node:fs';\n"
           "const s = https.createServer({key: fs.readFileSync('" + key + "'), cert: fs.readFileSync('" + cert +
           "')}, (q, r) => r.end());\n"
           "s.on('upgrade', (q, sock) => sock.end('HTTP/1.1 101 Switching Protocols\\r\\n\\r\\n'));\n"
           "s.listen(0, '127.0.0.1', () => console.log(s.address().port));\n"
           "process.stdin.on('end', () => process.exit(0)); process.stdin.resume();\n");
  // in feeds the child's standard input, out carries its standard output.
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    ::execl(KORVEL_NODE, KORVEL_NODE, script.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  char buf[32] = {0};
  // Blocks until the port is printed. If node cannot start, the child exits, its end of the pipe
  // closes and the read gives 0. One byte less than the buffer keeps the closing zero.
  ssize_t n = ::read(out[0], buf, sizeof buf - 1);
  ASSERT_GT(n, 0);
  std::string port = std::string(buf, static_cast<size_t>(n));
  while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();

  syncclient::Signal signal;
  syncclient::RealtimeOptions ro;
  ro.server = "https://127.0.0.1:" + port;
  ro.tokens = [](const cancel::Context&) { return std::string(kToken); };
  ro.vault = apiclient::Uuid::parse(kVault);
  bool subscribed = false;
  try {
    // A single session and not listen(), so the error reaches this test.
    syncclient::realtime_session(cancel::Context::background(), signal, ro, [&] { subscribed = true; });
    // Does not leave the test, so the child is still stopped and reaped below.
    ADD_FAILURE() << "the session accepted an untrusted certificate";
  } catch (const errors::Error& e) {
    EXPECT_NE(std::string(e.what()).find("certificate verify failed"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(subscribed);
  ::close(in[1]);
  ::close(out[0]);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace korvel::synctest
