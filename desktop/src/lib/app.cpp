#include "desktop/src/lib/app.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <system_error>

#include "common/fs.hpp"
#include "desktop/src/platform/install_layout.hpp"

namespace korvel::desktop {
namespace {

namespace stdfs = std::filesystem;

std::optional<stdfs::path> home_dir(const EnvLookup& env) {
  if (auto home = env("HOME"); home && !home->empty()) return stdfs::path(*home);
  // No HOME (a stripped environment): the password database still knows the user's home.
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0') {
    return stdfs::path(pw->pw_dir);
  }
  return std::nullopt;
}

// $XDG_CONFIG_HOME when it is an absolute path (the XDG rules ignore a relative one), else ~/.config.
std::optional<stdfs::path> config_home(const EnvLookup& env, const std::optional<stdfs::path>& home) {
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && (*xdg)[0] == '/') return stdfs::path(*xdg);
  if (home) return *home / ".config";
  return std::nullopt;
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/Documents" or an absolute
// path in double quotes; backslash escapes the next character. Anything else is not used.
std::optional<stdfs::path> documents_from_user_dirs(const stdfs::path& file, const stdfs::path& home) {
  auto text = fs::try_read_small_file(file, 1 << 20);
  if (!text) return std::nullopt;
  std::optional<stdfs::path> found;
  std::istringstream lines(*text);
  std::string line;
  static constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR";
  while (std::getline(lines, line)) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#') continue;
    if (line.compare(i, kKey.size(), kKey) != 0) continue;
    i = line.find_first_not_of(" \t", i + kKey.size());
    if (i == std::string::npos || line[i] != '=') continue;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line[i] != '"') continue;
    std::string value;
    bool closed = false;
    for (++i; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value.push_back(line[++i]);
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value.push_back(line[i]);
      }
    }
    if (!closed) continue;
    static constexpr std::string_view kHome = "$HOME";
    if (value.starts_with(kHome) && (value.size() == kHome.size() || value[kHome.size()] == '/')) {
      std::string rest = value.substr(kHome.size());
      while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
      found = rest.empty() ? home : home / rest;
    } else if (!value.empty() && value[0] == '/') {
      found = stdfs::path(value);
    }
    // The last valid line wins, as when the file is sourced by a shell.
  }
  return found;
}

// The folder the program is started from: for an installed copy the `current` link's, so the
// companion's path handed out (AI tools' set-up, the command path) outlives the update that
// removes this version's folder later.
stdfs::path launch_dir() {
  const stdfs::path exe = own_executable();
  if (exe.empty()) return {};
  return launch_path(exe).parent_path();
}

}  // namespace

AppPaths resolve_app_paths(std::string_view identifier, const EnvLookup& env) {
  AppPaths paths;
  const auto home = home_dir(env);
  const auto config = config_home(env, home);
  if (config) paths.config_dir = *config / std::string(identifier);
  if (home) {
    std::optional<stdfs::path> documents;
    if (config) documents = documents_from_user_dirs(*config / "user-dirs.dirs", *home);
    paths.documents_dir = documents ? *documents : *home / "Documents";
  }
  paths.exe_dir = launch_dir();
  return paths;
}

AppPaths resolve_app_paths(std::string_view identifier) {
  return resolve_app_paths(identifier, [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace korvel::desktop
