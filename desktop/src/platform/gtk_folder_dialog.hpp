#pragma once
// The folder picker on GTK: a GtkFileChooserNative in select-folder mode (the desktop portal's
// dialog where one runs). The header stays free of GTK so that the command layer can include it.
#include "desktop/src/platform/folder_dialog.hpp"

namespace korvel::desktop {

class GtkFolderDialog : public FolderDialog {
 public:
  void choose_folder(const std::string& title, std::function<void(Choice)> done) override;
};

}  // namespace korvel::desktop
