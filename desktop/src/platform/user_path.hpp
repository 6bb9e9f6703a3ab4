#pragma once
// The user's own command-path list: the folders this user adds in front of the system's search path
// for commands, as one text with the folders separated by ':' (the form of PATH). Only the user's
// own list is read and written; the system-wide path is never touched.
#include <optional>
#include <string>
#include <string_view>

namespace korvel::desktop {

class UserPath {
 public:
  struct Read {
    std::optional<std::string> value;  // nothing when the user has no list of ours yet
    std::optional<std::string> error;  // set when the list exists but cannot be read
  };
  virtual ~UserPath() = default;
  virtual Read read() = 0;
  // Replaces the list; nothing on success, else the error text (and nothing has changed).
  virtual std::optional<std::string> write(std::string_view value) = 0;
};

}  // namespace korvel::desktop
