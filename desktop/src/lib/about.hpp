#pragma once
// about_info: which build runs on what, for the web interface's about page.
#include "desktop/src/lib/command.hpp"

namespace korvel::desktop {

// {version, build, os, osVersion, arch, webview}: the program's version, the build revision, the
// running system ("Linux", the kernel release, the machine's processor family) and the web view's
// version ("" when it cannot be read). Never fails.
Json about_info_value(const App& app);
Reply about_info(const App& app, const CommandCall& call, const Args& args);

}  // namespace korvel::desktop
