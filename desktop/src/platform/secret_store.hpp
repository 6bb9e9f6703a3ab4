#pragma once
// The user's credential store (Secret Service through libsecret on Linux). An entry is addressed
// by service and user; values are UTF-8 text.
#include <string>
#include <string_view>

namespace korvel::desktop {

class SecretStore {
 public:
  enum class Status { Ok, NoEntry, Error };
  struct Result {
    Status status = Status::Ok;
    // The secret (get, Ok) or the store's error text (Error).
    std::string text;
  };
  virtual ~SecretStore() = default;
  virtual Result get(std::string_view service, std::string_view user) = 0;
  virtual Result set(std::string_view service, std::string_view user, std::string_view value) = 0;
  virtual Result remove(std::string_view service, std::string_view user) = 0;
};

}  // namespace korvel::desktop
