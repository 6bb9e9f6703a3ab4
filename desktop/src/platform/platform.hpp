#pragma once
// The platform services that native commands use, each behind an interface with a Linux
// implementation and a fake for tests. A service that an area does not use yet may be null.
#include <memory>

#include "desktop/src/platform/secret_store.hpp"

namespace korvel::desktop {

struct Platform {
  std::shared_ptr<SecretStore> secrets;
};

}  // namespace korvel::desktop
