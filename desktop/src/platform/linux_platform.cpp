#include "desktop/src/platform/linux_platform.hpp"

#include "desktop/src/platform/libsecret_store.hpp"

namespace korvel::desktop {

std::shared_ptr<Platform> make_linux_platform() {
  auto platform = std::make_shared<Platform>();
  platform->secrets = std::make_shared<LibsecretStore>();
  return platform;
}

}  // namespace korvel::desktop
