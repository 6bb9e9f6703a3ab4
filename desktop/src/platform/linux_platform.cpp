/*
 * Puts together the platform services for Linux. The home folder is looked up once and feeds both
 * the config folder and the profile path. Services that need no folder are set in any case, while
 * autostart and user_path stay null when theirs is unknown.
 */
#include "desktop/src/platform/linux_platform.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "desktop/src/platform/gio_opener.hpp"
#include "desktop/src/platform/gio_trash.hpp"
#include "desktop/src/platform/gtk_folder_dialog.hpp"
#include "desktop/src/platform/install_layout.hpp"
#include "desktop/src/platform/libsecret_store.hpp"
#include "desktop/src/platform/profile_user_path.hpp"
#include "desktop/src/platform/xdg_autostart.hpp"

namespace korvel::desktop {
namespace {

namespace stdfs = std::filesystem;

// An empty HOME counts as unset, so the password database is asked next.
std::optional<stdfs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return stdfs::path(home);
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0') {
    // Copies the text, since getpwuid's result lives in static storage that a later call may
    // overwrite.
    return stdfs::path(pw->pw_dir);
  }
  return std::nullopt;
}

// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::optional<stdfs::path> config_home(const std::optional<stdfs::path>& home) {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') return stdfs::path(xdg);
  if (home) return *home / ".config";
  return std::nullopt;
}

}  // namespace

std::shared_ptr<Platform> make_linux_platform() {
  auto platform = std::make_shared<Platform>();
  platform->secrets = std::make_shared<LibsecretStore>();
  platform->folder_dialog = std::make_shared<GtkFolderDialog>();
  platform->trash = std::make_shared<GioTrash>();
  platform->opener = std::make_shared<GioOpener>();
  const auto home = home_dir();
  platform->home_folder = home;
  // Can be known without a home, when XDG_CONFIG_HOME is absolute; autostart is then set and
  // user_path stays null.
  const auto config = config_home(home);
  // Through `current` for an installed copy, so the entry survives updates.
  const stdfs::path exe = launch_path(own_executable());
  // Without a home there is nowhere to keep either; the commands then report the missing service.
  if (config) {
    // KORVEL_APP_IDENTIFIER has to expand to a string literal, because it is joined to .desktop at
    // compile time.
    platform->autostart = std::make_shared<XdgAutostart>(*config / "autostart", KORVEL_APP_IDENTIFIER ".desktop",
                                                         exe, "Korvel");
  }
  if (home) platform->user_path = std::make_shared<ProfileUserPath>(*home / ".profile");
  return platform;
}

}  // namespace korvel::desktop
