#pragma once
// The default handlers for tests: records the folders it was asked to show, fails on demand.
#include <mutex>
#include <vector>

#include "desktop/src/platform/opener.hpp"

namespace korvel::desktop {

class FakeOpener : public Opener {
 public:
  std::optional<std::string> reveal_folder(const std::filesystem::path& folder) override;

  // Every call fails with this text (nothing: calls work again).
  void fail_with(std::optional<std::string> text);
  std::vector<std::filesystem::path> revealed() const;

 private:
  // Commands may call the fake from worker threads while the test scripts and reads it: every member
  // below is guarded by mutex_.
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  std::vector<std::filesystem::path> revealed_;
};

}  // namespace korvel::desktop
