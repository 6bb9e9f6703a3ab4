#include "desktop/app/plugins.hpp"

#include <gio/gio.h>

#include <memory>
#include <thread>

#include "desktop/app/gtk_plugin_host.hpp"
#include "desktop/app/gtk_shell.hpp"
#include "desktop/app/plugin_commands.hpp"

namespace korvel::desktop {
namespace {

// From here on the pages' "plugin:" calls (that the permission table lets through) are served.
void serve_plugin_commands(const App& app) {
  auto* shell = dynamic_cast<GtkShell*>(&app.shell());
  if (shell == nullptr) return;
  auto services = std::make_shared<PluginServices>(PluginServices{
      app, &shell->context(), std::make_shared<GtkPluginHost>(*shell, shell->context().product_name)});
  // The update check waits on the network: never on the main thread.
  services->run_in_background = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
  shell->set_plugin_handler([services](CommandCall call, std::vector<const context::ScopeEntries*> scopes,
                                       std::function<void(Reply)> answer) {
    run_plugin_command(*services, call, scopes, std::move(answer));
  });
}

}  // namespace

bool open_external(std::string_view uri) {
  const std::string text(uri);
  // The same addresses the opener's scope lets a page open: https and mail links only.
  if (!text.starts_with("https://") && !text.starts_with("mailto:")) return false;
  GError* error = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return ok != FALSE;
}

std::vector<PlatformPlugin> platform_plugins() {
  const auto none = [](const App&) {};
  return {
      {"single-instance", none},  // a second launch reaches on_second_instance through the socket
      {"autostart", none},        // no extra launch arguments
      {"deep-link", none},        // schemes from the built-in configuration
      {"dialog", serve_plugin_commands},  // message boxes; starts serving every service's commands
      {"notification", none},             // libnotify, on first use
      {"opener", none},                   // open_external; open_url within its scope
      {"updater", none},                  // endpoint and key from the built-in configuration
      {"process", none},                  // restart on request of the page
  };
}

}  // namespace korvel::desktop
