/*
 * Imitates the trash by renaming items into the bin folder, recording a move only once it has
 * succeeded.
 */
#include "desktop/src/platform/fake_trash.hpp"

#include <system_error>

namespace korvel::desktop {

FakeTrash::FakeTrash(std::filesystem::path bin) : bin_(std::move(bin)) {}

std::optional<std::string> FakeTrash::move_to_trash(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  if (failure_) return failure_;
  std::error_code ec;
  std::filesystem::create_directories(bin_, ec);
  // Skipped when the bin could not be created, so ec keeps that first error. A rename cannot cross
  // file systems, so the bin must share one with the items.
  if (!ec) std::filesystem::rename(path, bin_ / path.filename(), ec);
  if (ec) return ec.message();
  moved_.push_back(path);
  return std::nullopt;
}

void FakeTrash::fail_with(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

std::vector<std::filesystem::path> FakeTrash::moved() const {
  std::lock_guard lock(mutex_);
  return moved_;
}

}  // namespace korvel::desktop
