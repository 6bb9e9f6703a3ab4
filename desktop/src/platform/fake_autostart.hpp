#pragma once
// Start at login in memory, for tests: a state, a count of changes, and failures on demand.
#include <mutex>
#include <optional>
#include <string>

#include "desktop/src/platform/autostart.hpp"

namespace korvel::desktop {

class FakeAutostart : public Autostart {
 public:
  Query is_enabled() override;
  std::optional<std::string> enable() override;
  std::optional<std::string> disable() override;

  void set_enabled(bool enabled);
  bool enabled() const;
  // The query fails with this text (nothing: it works again).
  void fail_query(std::optional<std::string> text);
  // enable and disable fail with this text and change nothing (nothing: they work again).
  void fail_changes(std::optional<std::string> text);
  // How many times enable or disable was called.
  int changes() const;

 private:
  // Commands may call the fake from worker threads while the test scripts and reads it: every member
  // below is guarded by mutex_.
  mutable std::mutex mutex_;
  bool enabled_ = false;
  std::optional<std::string> query_failure_;
  std::optional<std::string> change_failure_;
  int changes_ = 0;
};

}  // namespace korvel::desktop
