#pragma once
// The trash for tests: moves items into a folder of the test's own (so a test sees them leave
// their place), records what it was asked to move, and fails on demand.
#include <mutex>
#include <vector>

#include "desktop/src/platform/trash.hpp"

namespace korvel::desktop {

class FakeTrash : public Trash {
 public:
  // Items are renamed into `bin` (created when missing), keeping their names.
  explicit FakeTrash(std::filesystem::path bin);

  std::optional<std::string> move_to_trash(const std::filesystem::path& path) override;

  // Every move fails with this text and moves nothing (nothing: moves work again).
  void fail_with(std::optional<std::string> text);
  std::vector<std::filesystem::path> moved() const;
  const std::filesystem::path& bin() const { return bin_; }

 private:
  // Commands may call the fake from worker threads while the test scripts and reads it: every member
  // below is guarded by mutex_.
  mutable std::mutex mutex_;
  std::filesystem::path bin_;
  std::optional<std::string> failure_;
  std::vector<std::filesystem::path> moved_;
};

}  // namespace korvel::desktop
