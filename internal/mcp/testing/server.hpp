#pragma once
// Test helpers: a temporary vault folder and an MCP client that talks to a server in memory.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "internal/mcpsdk/server.hpp"
#include "testsupport/temp_dir.hpp"

namespace korvel::mcp::testing {

using mcpsdk::Json;
namespace stdfs = std::filesystem;

using korvel::testsupport::TempDir;

// A client session in memory; handler jobs run on threads of their own.
class MemoryClient {
 public:
  explicit MemoryClient(const std::shared_ptr<mcpsdk::Server>& server, bool initialize = true) {
    session = server->open_session(
        [this](std::function<void()> job) {
          std::lock_guard lock(mu_);
          threads_.emplace_back(std::move(job));
        },
        [this](const Json& message) {
          std::lock_guard lock(mu_);
          sent_.push_back(message);
          cv_.notify_all();
        });
    if (!initialize) return;
    request("initialize", {{"protocolVersion", "2025-06-18"},
                           {"capabilities", Json::object()},
                           {"clientInfo", {{"name", "test"}, {"version", "1"}}}});
    send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  }
  ~MemoryClient() {
    session->close();
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
  }

  std::optional<Json> send(const Json& message) {
    auto p = std::make_shared<std::promise<std::optional<Json>>>();
    auto f = p->get_future();
    session->handle(message, [p](std::optional<Json> r) { p->set_value(std::move(r)); });
    return f.get();
  }

  Json request(const std::string& method, Json params = nullptr) {
    int id;
    {
      std::lock_guard lock(mu_);
      id = ++next_id_;
    }
    Json m = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (!params.is_null()) m["params"] = std::move(params);
    return send(m).value_or(Json());
  }

  // The tools/call result.
  Json call(const std::string& tool, Json args = Json::object()) {
    Json r = request("tools/call", {{"name", tool}, {"arguments", std::move(args)}});
    return r.contains("result") ? r["result"] : r;
  }
  // The structured content of a successful call (fails the test otherwise).
  Json ok(const std::string& tool, Json args = Json::object()) {
    Json r = call(tool, args);
    EXPECT_FALSE(r.value("isError", false)) << tool << ": " << r.dump();
    return r.value("structuredContent", Json());
  }
  // The error text of a failed call.
  std::string fail(const std::string& tool, Json args = Json::object()) {
    Json r = call(tool, args);
    EXPECT_TRUE(r.value("isError", false)) << tool << ": " << r.dump();
    if (r.contains("content") && !r["content"].empty()) return r["content"][0].value("text", "");
    return r.dump();
  }

  std::vector<Json> notifications() {
    std::lock_guard lock(mu_);
    return sent_;
  }
  // Waits up to `limit` for at least n notifications.
  bool wait_notifications(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return sent_.size() >= n; });
  }

  std::shared_ptr<mcpsdk::Session> session;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::thread> threads_;
  std::vector<Json> sent_;
  int next_id_ = 0;
};

}  // namespace korvel::mcp::testing
