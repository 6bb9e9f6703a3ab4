/*
 * Implements a recording shell, an App built over fakes, and helpers that send commands through
 * the real command table and collect replies. What the code under test asks of the shell is
 * appended to lists under one mutex and read back as copies, so other threads may keep calling
 * meanwhile. Functions meant for the main thread wait in a queue until the test drains it. Replies
 * given before dispatch returns go through dispatch(), and later ones through ReplyCollector.
 */
#include "desktop/testing/app.hpp"

#include <gtest/gtest.h>

#include "desktop/src/lib/command_table.hpp"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace korvel::desktop {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to live in the namespace of
// Reply, not in testing.
void PrintTo(const Reply& reply, std::ostream* os) {
  *os << (reply.kind == Reply::Kind::Error ? "error " : reply.kind == Reply::Kind::Raw ? "raw " : "json ")
      << reply.body;
}

}  // namespace korvel::desktop

namespace korvel::desktop::testing {

void FakeShell::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), std::move(payload_json)});
}

void FakeShell::request_exit(int code) {
  std::lock_guard lock(mutex_);
  exit_codes_.push_back(code);
}

void FakeShell::run_on_main(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  main_queue_.push_back(std::move(fn));
}

std::optional<std::string> FakeShell::webview_version() {
  std::lock_guard lock(mutex_);
  return webview_version_;
}

void FakeShell::set_webview_version(std::optional<std::string> version) {
  std::lock_guard lock(mutex_);
  webview_version_ = std::move(version);
}

std::vector<FakeShell::Event> FakeShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<int> FakeShell::exit_codes() const {
  std::lock_guard lock(mutex_);
  return exit_codes_;
}

int FakeShell::run_main_queue() {
  int ran = 0;
  for (;;) {
    // The queue is swapped out and run with the mutex released, so a function may call
    // run_on_main() without deadlock. If two are queued and the first queues a third, the batches
    // hold 2, 1 and 0, and the result is 3.
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(main_queue_);
    }
    if (batch.empty()) return ran;
    for (auto& fn : batch) {
      fn();
      ++ran;
    }
  }
}

namespace {

App make_app(const std::filesystem::path& root, std::shared_ptr<FakeShell> shell, std::shared_ptr<Platform> platform) {
  auto inner = std::make_shared<App::Inner>();
  inner->identifier = "app.korvel.desktop";
  inner->version = "0.1.35";
  inner->paths.config_dir = root / "config";
  inner->paths.documents_dir = root / "documents";
  inner->paths.exe_dir = root / "exe";
  inner->shell = std::move(shell);
  inner->platform = std::move(platform);
  return App(std::move(inner));
}

}  // namespace

// Members are built in declaration order, so root must stay ahead of app, which takes its path.
// The platform shares the same secret store the test sees.
TestApp::TestApp()
    : shell(std::make_shared<FakeShell>()),
      secrets(std::make_shared<FakeSecretStore>()),
      platform(std::make_shared<Platform>(Platform{secrets})),
      app(make_app(root.path(), shell, platform)) {}

std::function<void(Reply)> ReplyCollector::callback() {
  // The callback captures the collector itself, so the collector must outlive every use of it.
  // Reply and thread id go in under one lock, which keeps equal indexes in both lists paired.
  return [this](Reply reply) {
    {
      std::lock_guard lock(mutex_);
      replies_.push_back(std::move(reply));
      threads_.push_back(std::this_thread::get_id());
    }
    changed_.notify_all();
  };
}

Reply dispatch(const App& app, CommandCall call) {
  int answers = 0;
  std::optional<Reply> got;
  EXPECT_TRUE(dispatch_app_command(app, std::move(call), [&](Reply r) {
    ++answers;
    got = std::move(r);
  }));
  EXPECT_EQ(answers, 1);
  // EXPECT_EQ does not stop the test, so a missing reply still needs a value to return.
  return got.value_or(Reply::error("<no reply>"));
}

Reply call(const App& app, std::string name, nlohmann::json args) {
  CommandCall c;
  c.name = std::move(name);
  c.payload = std::move(args);
  return dispatch(app, std::move(c));
}

bool ReplyCollector::wait_for(std::size_t n) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping, so replies that came before the call count too.
  return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return replies_.size() >= n; });
}

std::vector<Reply> ReplyCollector::replies() const {
  std::lock_guard lock(mutex_);
  return replies_;
}

std::vector<std::thread::id> ReplyCollector::threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

}  // namespace korvel::desktop::testing
