#pragma once
// The companion program `korvel`, which lies beside the desktop program: finding it, telling the page
// where it is, and putting its folder on the user's command path.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/src/lib/command.hpp"

namespace korvel::desktop {

inline constexpr std::string_view kCliToolName = "korvel";
// The folder reaches terminals through the login profile, so only after the next login; the command
// stands on a line of its own, since the message box shows text as it is.
inline constexpr std::string_view kCliInstalledText =
    "Installed. After your next login, terminals find the command; check it with:\n\nkorvel --version";
inline constexpr std::string_view kNoAppFolderText = "no app folder";
inline constexpr std::string_view kCliMissingText = "the command line tool is missing from ";

// The companion's path: the desktop program's folder joined with "korvel", when that names an
// existing regular file. Throws CommandError ("no app folder", "the command line tool is missing
// from <folder>").
std::filesystem::path cli_tool_path(const App& app);

// The command-path list with `folder` appended after ':' (alone when the list is empty), or nothing
// when a entry of the list already names the folder: compared without the case of ASCII letters and
// without trailing '/'. Empty entries, repeats and a trailing ':' of the list stay as they are.
std::optional<std::string> path_list_with_folder(std::string_view list, std::string_view folder);

// Commands.
Reply cli_path(const App& app, const CommandCall& call, const Args& args);
Reply cli_install(const App& app, const CommandCall& call, const Args& args);

}  // namespace korvel::desktop
