#include "desktop/src/lib/app_folders.hpp"

#include <string>

#include "common/fs.hpp"
#include "desktop/src/lib/command.hpp"

namespace korvel::desktop {

std::filesystem::path app_folder(const App& app, std::string_view sub) {
  const auto& config = app.paths().config_dir;
  if (!config) throw CommandError(std::string(kUnknownPathText));
  const std::filesystem::path dir = sub.empty() ? *config : *config / std::string(sub);
  try {
    // Settings, the MCP token, sync state and note indexes: the user's alone.
    fs::create_dirs(dir, 0700);
  } catch (const std::exception& e) {
    throw CommandError(fs::os_error_text(e));
  }
  return dir;
}

}  // namespace korvel::desktop
