#pragma once
// Test helper: waits for a condition another thread brings about, checking it often, with a
// bound that only guards against a hang. Tests wait on the event this way instead of sleeping
// a fixed time and hoping it has happened.
#include <chrono>
#include <thread>

namespace korvel::testsupport {

// True as soon as `done()` holds; false when it still does not after `limit`.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace korvel::testsupport
