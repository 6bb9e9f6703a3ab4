#pragma once
// Watch mode of the sync client: one sync at start, then one after each quiet period following
// file events, one per realtime signal and one every fallback period.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "internal/syncclient/engine.hpp"
#include "internal/syncclient/log.hpp"
#include "internal/syncclient/realtime.hpp"
#include "internal/syncclient/session.hpp"

namespace korvel::syncclient {

struct WatchOptions {
  std::chrono::nanoseconds debounce{0};  // 2 s when zero
  std::chrono::nanoseconds fallback{0};  // 5 min when zero
  std::string server;                    // no realtime channel without it
  TokenSource tokens;                    // nor without it
  std::shared_ptr<Logger> log;           // standard error at Info when empty
  // After every sync, with its error (nullptr on success).
  std::function<void(std::exception_ptr)> on_synced;
  // Tests: replace the realtime channel's settings (back-off sleeper, re-auth period).
  std::function<void(RealtimeOptions&)> tune_realtime;
  // Tests: each file event as the watch sorts it (its path below the folder, and whether it asks
  // for a sync), on the watcher's thread, so a test can wait for the watch to have seen a change.
  std::function<void(const std::string& path, bool asks_for_sync)> on_file_event_for_tests;
};

inline constexpr std::chrono::seconds kDefaultDebounce{2};
inline constexpr std::chrono::minutes kDefaultFallback{5};

}  // namespace korvel::syncclient
