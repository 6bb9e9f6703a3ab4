/*
 * Keeps the start-at-login state in memory, where the calls under test either return a scripted
 * failure or act on the same flag that the test sets and reads directly.
 */
#include "desktop/src/platform/fake_autostart.hpp"

namespace korvel::desktop {

Autostart::Query FakeAutostart::is_enabled() {
  std::lock_guard lock(mutex_);
  if (query_failure_) return {false, query_failure_};
  return {enabled_, std::nullopt};
}

std::optional<std::string> FakeAutostart::enable() {
  std::lock_guard lock(mutex_);
  // Counted before the failure check, so a refused call still shows in changes().
  ++changes_;
  if (change_failure_) return change_failure_;
  enabled_ = true;
  return std::nullopt;
}

std::optional<std::string> FakeAutostart::disable() {
  std::lock_guard lock(mutex_);
  ++changes_;
  if (change_failure_) return change_failure_;
  enabled_ = false;
  return std::nullopt;
}

// Bypasses the counter and the scripted failure, so preparing a state does not disturb what
// changes() reports.
void FakeAutostart::set_enabled(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

bool FakeAutostart::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

void FakeAutostart::fail_query(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  query_failure_ = std::move(text);
}

void FakeAutostart::fail_changes(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  change_failure_ = std::move(text);
}

int FakeAutostart::changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

}  // namespace korvel::desktop
