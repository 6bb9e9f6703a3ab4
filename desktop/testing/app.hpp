#pragma once
// Test doubles for code that needs an App: a shell that records what it is asked to do, an App
// over fakes with its own temporary folders, and a temporary folder that removes itself.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/src/lib/app.hpp"
#include "desktop/src/lib/command.hpp"
#include "desktop/src/platform/fake_secret_store.hpp"
#include "desktop/src/platform/platform.hpp"
#include "testsupport/temp_dir.hpp"

namespace korvel::desktop {
// Readable replies in test failure messages.
void PrintTo(const Reply& reply, std::ostream* os);
}  // namespace korvel::desktop

namespace korvel::desktop::testing {

class FakeShell : public Shell {
 public:
  struct Event {
    std::string event;
    std::string payload_json;
    bool operator==(const Event&) const = default;
  };

  void emit(std::string_view event, std::string payload_json) override;
  void request_exit(int code) override;
  // Queued, not run: a test runs them with run_main_queue(), as the main loop would.
  void run_on_main(std::function<void()> fn) override;
  std::optional<std::string> webview_version() override;

  void set_webview_version(std::optional<std::string> version);
  std::vector<Event> events() const;
  std::vector<int> exit_codes() const;
  // Runs every queued main-thread function (also ones queued meanwhile); gives how many ran.
  int run_main_queue();

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<int> exit_codes_;
  std::vector<std::function<void()>> main_queue_;
  std::optional<std::string> webview_version_ = std::string("2.44.0");
};

using TempDir = korvel::testsupport::TempDir;

struct TestApp {
  TempDir root;  // holds config/, documents/ and exe/
  std::shared_ptr<FakeShell> shell;
  std::shared_ptr<FakeSecretStore> secrets;
  std::shared_ptr<Platform> platform;
  App app;

  // identifier "app.korvel.desktop", version "0.1.35"; config_dir = root/config (not created).
  TestApp();
};

// Sends a command through the program's own table, as the web page does, and gives its reply; the
// test fails unless exactly one reply came before the dispatch returned.
Reply dispatch(const App& app, CommandCall call);
// The same for a command with JSON arguments.
Reply call(const App& app, std::string name, nlohmann::json args = nlohmann::json::object());

// Waits for replies that arrive from other threads, with a generous bound so a lost reply fails
// the test instead of hanging it.
class ReplyCollector {
 public:
  std::function<void(Reply)> callback();
  // Waits until at least n replies arrived; false when they did not come in time.
  bool wait_for(std::size_t n);
  std::vector<Reply> replies() const;
  std::vector<std::thread::id> threads() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Reply> replies_;
  std::vector<std::thread::id> threads_;
};

}  // namespace korvel::desktop::testing
