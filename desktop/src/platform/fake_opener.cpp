/*
 * Records the folders it is asked to reveal, or returns the scripted failure text instead.
 */
#include "desktop/src/platform/fake_opener.hpp"

namespace korvel::desktop {

std::optional<std::string> FakeOpener::reveal_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  // Returns before recording, so revealed() lists only the requests that succeeded.
  if (failure_) return failure_;
  revealed_.push_back(folder);
  return std::nullopt;
}

void FakeOpener::fail_with(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

std::vector<std::filesystem::path> FakeOpener::revealed() const {
  std::lock_guard lock(mutex_);
  return revealed_;
}

}  // namespace korvel::desktop
