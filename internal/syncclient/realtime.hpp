#pragma once
// The realtime channel: a websocket to the server's /v1/realtime that authenticates, follows one
// vault and turns the server's "head" announcements into signals for the watch loop.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "internal/apiclient/values.hpp"
#include "internal/cancel/context.hpp"
#include "internal/syncclient/log.hpp"
#include "internal/syncclient/session.hpp"

namespace korvel::syncclient {

// A queue of one slot: a signal sent while one is pending is dropped.
class Signal {
 public:
  // true when the signal was queued, false when one was already pending.
  bool send();
  // Takes a pending signal, if any.
  bool take();
  // Called (on the sender's thread) after every queued signal; lets a loop wake up.
  void set_notify(std::function<void()> fn);

 private:
  std::mutex mu_;  // guards the two members below
  bool pending_ = false;
  std::function<void()> notify_;
};

struct RealtimeOptions {
  std::string server;  // http(s)://host[:port] without trailing "/"
  TokenSource tokens;
  apiclient::Uuid vault;
  std::shared_ptr<Logger> log;
  // Re-authentication period of a session.
  std::chrono::nanoseconds reauth = std::chrono::minutes(5);
  // Time allowed to connect and complete the handshakes.
  std::chrono::nanoseconds connect_timeout = std::chrono::seconds(30);
  // Waits between sessions (1 s doubling to 60 s); gives true when ctx ended. Tests replace it.
  std::function<bool(const cancel::Context&, std::chrono::nanoseconds)> sleep;
  // Called when a session has subscribed (tests).
  std::function<void()> on_subscribed;
};

// "ws" + server without its leading "http" + "/v1/realtime".
std::string realtime_url(const std::string& server);

// Runs sessions until ctx ends, reconnecting with back-off (1 s doubling to 60 s, back to 1 s
// after a session that subscribed).
void listen(const cancel::Context& ctx, Signal& signal, const RealtimeOptions& opts);

// One session: connect, auth, subscribe, then answer pings, pass heads and re-authenticate until
// ctx ends (returns normally) or the connection fails (throws). on_subscribed runs once subscribed.
void realtime_session(const cancel::Context& ctx, Signal& signal, const RealtimeOptions& opts,
                     const std::function<void()>& on_subscribed);

}  // namespace korvel::syncclient
