#pragma once
// The platform commands' window-system side on GTK: message boxes, the windows of the shell,
// notifications through libnotify, the default URL handler through GIO, and the restart.
#include <optional>
#include <string>

#include "desktop/app/plugin_commands.hpp"

namespace korvel::desktop {

class GtkShell;

class GtkPluginHost : public PluginHost {
 public:
  GtkPluginHost(GtkShell& shell, std::string product_name);

  void show_message(const std::string& window, const MessageDialog& dialog,
                    std::function<void(std::string answer)> done) override;
  std::optional<std::string> open_url(const std::string& url) override;
  bool set_theme(const std::string& window, const std::optional<std::string>& theme) override;
  bool set_title(const std::string& window, const std::string& title) override;
  bool toggle_maximize(const std::string& window) override;
  bool start_dragging(const std::string& window) override;
  bool close_window(const std::string& window) override;
  bool has_window(const std::string& window) override;
  void emit_to(const std::string& window, const std::string& event, const std::string& payload_json) override;
  std::optional<std::string> notify(const std::string& title, const std::string& body) override;
  std::optional<std::string> schedule_restart() override;

 private:
  GtkShell& shell_;
  std::string product_name_;
  bool notify_ready_ = false;
  std::optional<bool> system_prefers_dark_;
};

// The program's own arguments (from /proc/self/cmdline), without the program path.
std::vector<std::string> own_arguments();

}  // namespace korvel::desktop
