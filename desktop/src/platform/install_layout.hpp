#pragma once
// Where this copy of the desktop program lives. An installed copy is one folder per version under
// one root, with a `current` link naming the version that starts:
//
//   <root>/<version>/korvel_desktop   (and the companion `korvel` beside it)
//   <root>/current -> <version>
//
// (the install script puts the root at ~/.local/lib/korvel). Everything that starts the program
// later (the menu entry, the link handler, start at login, a restart after an update) goes through
// `current`, so an update only has to switch that link. Any other copy, such as a build run in
// place, is not installed and never replaces itself.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace korvel::desktop {

inline constexpr std::string_view kCurrentLink = "current";
inline constexpr std::string_view kDesktopProgram = "korvel_desktop";

struct InstallLayout {
  std::filesystem::path root;    // holds the version folders and `current`
  std::filesystem::path folder;  // the running version's folder
  std::string version;           // the running folder's name
};

// Whether a text may name a version folder: a version as the feed writes it ("1.2.3", "1.2.3-beta.1",
// "1.2.3+build") and nothing that could leave the root or hide (no "/", no leading ".").
bool valid_version_folder_name(std::string_view name);

// The layout around a program path (as /proc/self/exe gives it, links resolved), or why that copy
// is not installed.
std::variant<InstallLayout, std::string> find_install(const std::filesystem::path& exe);

// The path of the running program, links resolved; empty when the system does not say.
std::filesystem::path own_executable();

// The path that starts this program from outside: `<root>/current/korvel_desktop` for an installed
// copy, else the program itself.
std::filesystem::path launch_path(const std::filesystem::path& exe);

}  // namespace korvel::desktop
