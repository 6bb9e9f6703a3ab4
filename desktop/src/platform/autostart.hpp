#pragma once
// Start at login: whether the desktop program starts when the user signs in, and switching it.
// Every operation can fail with an error text.
#include <optional>
#include <string>

namespace korvel::desktop {

class Autostart {
 public:
  struct Query {
    bool enabled = false;
    std::optional<std::string> error;  // set when the state could not be found out
  };
  virtual ~Autostart() = default;
  virtual Query is_enabled() = 0;
  // Nothing on success, else the error text.
  virtual std::optional<std::string> enable() = 0;
  virtual std::optional<std::string> disable() = 0;
};

}  // namespace korvel::desktop
