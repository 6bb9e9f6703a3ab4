#pragma once
// The user's trash (the freedesktop trash on Linux): things moved there can be restored.
#include <filesystem>
#include <optional>
#include <string>

namespace korvel::desktop {

class Trash {
 public:
  virtual ~Trash() = default;
  // Moves the file or folder (with everything in it; a symbolic link itself, not its target) to
  // the trash. Nothing on success, else the service's description of the failure.
  virtual std::optional<std::string> move_to_trash(const std::filesystem::path& path) = 0;
};

}  // namespace korvel::desktop
