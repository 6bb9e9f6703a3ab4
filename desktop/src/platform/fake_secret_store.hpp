#pragma once
// An in-memory credential store for tests. It can be told to fail every call with a given text and
// to refuse values longer than a limit, so the command layer's handling of store errors is testable
// without a Secret Service.
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "desktop/src/platform/secret_store.hpp"

namespace korvel::desktop {

class FakeSecretStore : public SecretStore {
 public:
  Result get(std::string_view service, std::string_view user) override;
  Result set(std::string_view service, std::string_view user, std::string_view value) override;
  Result remove(std::string_view service, std::string_view user) override;

  // Every later call fails with exactly this error text (nothing: calls work again).
  void fail_with(std::optional<std::string> text);
  // Refuse values whose UTF-16 form takes more than limit_bytes bytes, the way a store with a fixed
  // secret size does: "Attribute '{attribute}' is longer than platform limit of {limit_bytes} chars".
  void limit_utf16_bytes(std::string attribute, std::size_t limit_bytes);

  // Direct access for tests: put arbitrary bytes (also invalid UTF-8) or look at what is stored.
  void put_raw(std::string service, std::string user, std::string bytes);
  std::optional<std::string> stored(std::string_view service, std::string_view user) const;
  std::size_t size() const;
  // How many calls reached the store (get, set, remove).
  std::size_t calls() const;

 private:
  // Commands may call the fake from worker threads while the test scripts and reads it: every member
  // below is guarded by mutex_.
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> entries_;
  std::optional<std::string> failure_;
  std::optional<std::pair<std::string, std::size_t>> limit_;
  std::size_t calls_ = 0;
};

}  // namespace korvel::desktop
