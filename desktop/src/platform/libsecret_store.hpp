#pragma once
// The user's credential store on Linux: the freedesktop Secret Service (GNOME Keyring, KWallet...)
// reached through libsecret. Entries carry the attributes `service` and `user` and are written to
// the default collection. Calls are synchronous. There is deliberately no fallback: when no Secret
// Service can be reached, every call fails rather than keeping a secret anywhere in clear.
#include "desktop/src/platform/secret_store.hpp"

namespace korvel::desktop {

class LibsecretStore : public SecretStore {
 public:
  Result get(std::string_view service, std::string_view user) override;
  Result set(std::string_view service, std::string_view user, std::string_view value) override;
  Result remove(std::string_view service, std::string_view user) override;
};

}  // namespace korvel::desktop
