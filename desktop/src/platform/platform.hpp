#pragma once
// The platform services that native commands use, each behind an interface with a Linux
// implementation and a fake for tests. A service that an area does not use yet may be null.
#include <filesystem>
#include <memory>
#include <optional>

#include "desktop/src/platform/autostart.hpp"
#include "desktop/src/platform/folder_dialog.hpp"
#include "desktop/src/platform/opener.hpp"
#include "desktop/src/platform/secret_store.hpp"
#include "desktop/src/platform/trash.hpp"
#include "desktop/src/platform/user_path.hpp"

namespace korvel::desktop {

struct Platform {
  std::shared_ptr<SecretStore> secrets;
  // Start at login.
  std::shared_ptr<Autostart> autostart;
  // The user's own command-path list (where the companion's folder is put).
  std::shared_ptr<UserPath> user_path;
  // The native folder picker (shown on the main thread).
  std::shared_ptr<FolderDialog> folder_dialog;
  // The user's trash (freedesktop trash).
  std::shared_ptr<Trash> trash;
  // Default handlers: showing a folder in the file manager.
  std::shared_ptr<Opener> opener;
  // The user's home folder (HOME, else the password database); nothing when none is known.
  std::optional<std::filesystem::path> home_folder;
};

}  // namespace korvel::desktop
