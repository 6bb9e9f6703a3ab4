#pragma once
// Test support: a tool whose calls run until the test releases them or their request is cancelled.
#include "internal/mcpsdk/schema.hpp"
#include "internal/mcpsdk/server.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace korvel::mcpsdk::testing {

// A tool that runs until it is released or its request is cancelled, and says which.
struct HeldTool {
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  bool released = false;
  std::atomic<bool> cancelled_in_session{false};

  void add_to(Server& server) {
    server.add_tool({"held", "", "", schema::Object().build(), nullptr, std::nullopt},
                    [this](const RequestContext& ctx, const Json&) {
                      auto wake = ctx.cancellation().on_cancel([this, &ctx] {
                        // A cancellation callback may use the session.
                        cancelled_in_session = ctx.session().initialized();
                        std::lock_guard lock(mu);
                        cv.notify_all();
                      });
                      std::unique_lock lock(mu);
                      ++started;
                      cv.notify_all();
                      cv.wait_for(lock, std::chrono::seconds(10), [&] { return released || ctx.cancellation().done(); });
                      lock.unlock();
                      ctx.cancellation().remove_callback(wake);
                      return ToolResult::text(ctx.cancellation().done() ? "cancelled" : "released");
                    });
  }
  bool wait_started(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return started >= n; });
  }
  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
};

// The notification that cancels a request.
inline Json cancel_message(Json id) {
  return Json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"},
              {"params", {{"requestId", std::move(id)}, {"reason", "the user stopped it"}}}};
}

}  // namespace korvel::mcpsdk::testing
