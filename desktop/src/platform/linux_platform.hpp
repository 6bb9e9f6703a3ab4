#pragma once
// The platform services of a real run on Linux.
#include <memory>

#include "desktop/src/platform/platform.hpp"

namespace korvel::desktop {

std::shared_ptr<Platform> make_linux_platform();

}  // namespace korvel::desktop
