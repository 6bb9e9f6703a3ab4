#pragma once
// The system's default handlers: showing a folder in the file manager.
#include <filesystem>
#include <optional>
#include <string>

namespace korvel::desktop {

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens the folder with the default handler for folders (a file-manager window). Nothing on
  // success, else the opener's error text.
  virtual std::optional<std::string> reveal_folder(const std::filesystem::path& folder) = 0;
};

}  // namespace korvel::desktop
