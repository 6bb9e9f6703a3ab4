#pragma once
// The user's command-path list in memory, for tests: its value, failures on demand and a count of
// writes.
#include <mutex>
#include <optional>
#include <string>

#include "desktop/src/platform/user_path.hpp"

namespace korvel::desktop {

class FakeUserPath : public UserPath {
 public:
  Read read() override;
  std::optional<std::string> write(std::string_view value) override;

  void set_value(std::optional<std::string> value);
  std::optional<std::string> value() const;
  void fail_read(std::optional<std::string> text);
  void fail_write(std::optional<std::string> text);
  int writes() const;

 private:
  // Commands may call the fake from worker threads while the test scripts and reads it: every member
  // below is guarded by mutex_.
  mutable std::mutex mutex_;
  std::optional<std::string> value_;
  std::optional<std::string> read_failure_;
  std::optional<std::string> write_failure_;
  int writes_ = 0;
};

}  // namespace korvel::desktop
