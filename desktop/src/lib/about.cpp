#include "desktop/src/lib/about.hpp"

#include <sys/utsname.h>

#include "build_revision.hpp"

namespace korvel::desktop {

Json about_info_value(const App& app) {
  std::string os_version;
  std::string arch;
  utsname uts{};
  if (::uname(&uts) == 0) {
    os_version = uts.release;  // the kernel release ("6.1.0-18-amd64"), which pairs with "Linux"
    arch = uts.machine;        // "x86_64", "aarch64"
  }
  std::string webview;
  try {
    webview = app.shell().webview_version().value_or("");
  } catch (...) {
    // Any failure to read it gives the empty text.
  }
  Json info = Json::object();
  info["version"] = app.version();
  info["build"] = KORVEL_BUILD_REVISION;
  info["os"] = "Linux";
  info["osVersion"] = os_version;
  info["arch"] = arch;
  info["webview"] = webview;
  return info;
}

Reply about_info(const App& app, const CommandCall&, const Args&) { return Reply::json(about_info_value(app)); }

}  // namespace korvel::desktop
