#pragma once
// Start at login through an XDG autostart entry: a .desktop file in $XDG_CONFIG_HOME/autostart/
// that session managers (GNOME, KDE, Xfce...) run when the user signs in. Enabled while the file is
// there and not hidden; enable writes it, disable removes it.
#include <filesystem>
#include <string>

#include "desktop/src/platform/autostart.hpp"

namespace korvel::desktop {

class XdgAutostart : public Autostart {
 public:
  // autostart_dir: the autostart folder; file_name: the entry's file name ("<id>.desktop");
  // executable: the program the entry starts (without arguments); name: the entry's display name.
  XdgAutostart(std::filesystem::path autostart_dir, std::string file_name, std::filesystem::path executable,
               std::string name);

  Query is_enabled() override;
  std::optional<std::string> enable() override;
  std::optional<std::string> disable() override;

  std::filesystem::path entry_path() const { return dir_ / file_name_; }

 private:
  std::filesystem::path dir_;
  std::string file_name_;
  std::filesystem::path executable_;
  std::string name_;
};

// The entry's text for an executable and a display name.
std::string autostart_entry_text(const std::filesystem::path& executable, const std::string& name);
// The Exec value for one program path: quoted and escaped by the desktop-entry rules.
std::string desktop_exec_value(const std::string& program);
// Whether an entry's text leaves it active: not Hidden=true and not X-GNOME-Autostart-enabled=false
// in its [Desktop Entry] group.
bool autostart_entry_active(const std::string& text);

}  // namespace korvel::desktop
