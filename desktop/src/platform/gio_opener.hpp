#pragma once
// The default handlers through GIO: a folder's file:// URI goes to the default application for
// folders (the file manager), as xdg-open would do.
#include "desktop/src/platform/opener.hpp"

namespace korvel::desktop {

class GioOpener : public Opener {
 public:
  std::optional<std::string> reveal_folder(const std::filesystem::path& folder) override;
};

}  // namespace korvel::desktop
