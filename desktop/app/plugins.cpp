#include "desktop/app/plugins.hpp"

#include <gio/gio.h>

namespace korvel::desktop {

void on_second_instance(const App& /*app*/, const std::vector<std::string>& /*args*/) {
  // Showing the main window and forwarding korvel:// links arrive with the single-instance service.
}

bool open_external(std::string_view uri) {
  const std::string text(uri);
  if (!text.starts_with("https://") && !text.starts_with("http://") && !text.starts_with("mailto:")) return false;
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return ok != FALSE;
}

std::vector<PlatformPlugin> platform_plugins() {
  const auto none = [](const App&) {};
  return {
      {"single-instance", none},  // given on_second_instance for a second launch
      {"autostart", none},        // no extra launch arguments
      {"deep-link", none},        // schemes from the built-in configuration
      {"dialog", none},
      {"notification", none},
      {"opener", none},  // open_external
      {"updater", none},  // endpoint and key from the built-in configuration
      {"process", none},  // exit and restart on request of the page
  };
}

}  // namespace korvel::desktop
