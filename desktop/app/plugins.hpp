#pragma once
// The platform services the shell registers before anything else, in a fixed order: single
// instance, start at login, deep links, dialogs, notifications, opener, updater, process. Each is
// a hook that runs once the application exists; services whose work comes with later features are
// registered here already so that the order never changes.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/lib/app.hpp"

namespace korvel::desktop {

struct PlatformPlugin {
  std::string_view name;
  std::function<void(const App&)> start;  // runs on the main thread when the application starts
};

// The plugins in registration order.
std::vector<PlatformPlugin> platform_plugins();

// Opens an address with the user's default handler (the opener service). Only https and mailto
// addresses are handed on, as with the page's own open_url; gives false when the address was not
// opened.
bool open_external(std::string_view uri);

}  // namespace korvel::desktop
