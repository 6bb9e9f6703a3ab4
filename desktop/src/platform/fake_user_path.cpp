/*
 * Keeps the path list in memory as an optional value, with separate scripted failures for reading
 * and writing, so a test can let one work while the other fails.
 */
#include "desktop/src/platform/fake_user_path.hpp"

namespace korvel::desktop {

UserPath::Read FakeUserPath::read() {
  std::lock_guard lock(mutex_);
  // A failed read carries no value, while an unset value comes back with no error either.
  if (read_failure_) return {std::nullopt, read_failure_};
  return {value_, std::nullopt};
}

std::optional<std::string> FakeUserPath::write(std::string_view value) {
  std::lock_guard lock(mutex_);
  // Counts attempts, including those refused below, which leave value_ as it was.
  ++writes_;
  if (write_failure_) return write_failure_;
  value_ = std::string(value);
  return std::nullopt;
}

void FakeUserPath::set_value(std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  value_ = std::move(value);
}

std::optional<std::string> FakeUserPath::value() const {
  std::lock_guard lock(mutex_);
  return value_;
}

void FakeUserPath::fail_read(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  read_failure_ = std::move(text);
}

void FakeUserPath::fail_write(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  write_failure_ = std::move(text);
}

int FakeUserPath::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace korvel::desktop
