#pragma once
// The native folder picker. It belongs to the window system, so it is shown on the main thread;
// the answer comes back later through a callback, also on the main thread.
#include <filesystem>
#include <functional>
#include <string>

namespace korvel::desktop {

class FolderDialog {
 public:
  struct Choice {
    enum class Kind { Cancelled, Folder, Error };
    Kind kind = Kind::Cancelled;
    std::filesystem::path folder;  // Kind::Folder: the chosen folder as a local path
    std::string error;             // Kind::Error: the picker's text (say, a location that is no local path)
  };
  virtual ~FolderDialog() = default;
  // Shows a select-folder dialog titled `title`. Call on the main thread. `done` runs exactly once,
  // on the main thread, after the user closed the dialog (or it could not be shown).
  virtual void choose_folder(const std::string& title, std::function<void(Choice)> done) = 0;
};

}  // namespace korvel::desktop
