#include "desktop/src/cli/cli.hpp"

#include <sys/stat.h>

#include "common/ascii.hpp"
#include "common/utf8.hpp"
#include "desktop/src/platform/platform.hpp"

namespace korvel::desktop {
namespace {

namespace stdfs = std::filesystem;

constexpr char kListSeparator = ':';

// A folder without its trailing '/' (the root itself stays "/").
std::string_view without_trailing_separators(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return folder;
}

}  // namespace

stdfs::path cli_tool_path(const App& app) {
  const stdfs::path& dir = app.paths().exe_dir;
  if (dir.empty()) throw CommandError(std::string(kNoAppFolderText));
  const stdfs::path tool = dir / kCliToolName;
  struct stat st {};
  // A folder of that name, or a path whose metadata cannot be read, is no tool.
  if (::stat(tool.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return tool;
  throw CommandError(std::string(kCliMissingText) + utf8::lossy(dir.string()));
}

std::optional<std::string> path_list_with_folder(std::string_view list, std::string_view folder) {
  const std::string_view wanted = without_trailing_separators(folder);
  size_t start = 0;
  for (;;) {
    const size_t end = list.find(kListSeparator, start);
    const std::string_view entry = list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (ascii::iequals(without_trailing_separators(entry), wanted)) return std::nullopt;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (list.empty()) return std::string(folder);
  return std::string(list) + kListSeparator + std::string(folder);
}

Reply cli_path(const App& app, const CommandCall&, const Args&) {
  return Reply::json(Json(utf8::lossy(cli_tool_path(app).string())));
}

Reply cli_install(const App& app, const CommandCall&, const Args&) {
  const stdfs::path tool = cli_tool_path(app);
  if (!tool.has_parent_path()) throw CommandError(std::string(kNoAppFolderText));
  const std::string folder = utf8::lossy(tool.parent_path().string());
  // ':' separates the folders of the command path, so a folder with one in its name cannot be put
  // there: appending it would add two wrong folders and still not find the tool.
  if (folder.find(kListSeparator) != std::string::npos) {
    throw CommandError("The folder " + folder +
                       " cannot be put on the command path because its name contains \":\". Move Korvel to "
                       "another folder and try again.");
  }
  UserPath* user_path = app.platform().user_path.get();
  if (user_path == nullptr) throw CommandError("no home folder for the command path");
  auto current = user_path->read();
  // A list that is there but cannot be read still holds the user's folders: never replace it.
  if (current.error) throw CommandError(*current.error);
  auto next = path_list_with_folder(current.value.value_or(""), folder);
  if (next) {
    if (auto error = user_path->write(*next)) throw CommandError(*error);
  }
  return Reply::json(Json(std::string(kCliInstalledText)));
}

}  // namespace korvel::desktop
