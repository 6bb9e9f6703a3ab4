#pragma once
// The freedesktop trash through GIO (g_file_trash): the same trash the file manager shows.
#include "desktop/src/platform/trash.hpp"

namespace korvel::desktop {

class GioTrash : public Trash {
 public:
  std::optional<std::string> move_to_trash(const std::filesystem::path& path) override;
};

}  // namespace korvel::desktop
