#include "desktop/app/lifecycle.hpp"

#include <cstdio>
#include <optional>

#include "desktop/src/lib/settings.hpp"
#include "desktop/src/localmcp/local_mcp.hpp"
#include "desktop/src/vaults/managed.hpp"
#include "desktop/src/vaults/paths.hpp"
#include "desktop/src/vaults/vaults.hpp"

namespace korvel::desktop {
namespace {

// Brings the managed vaults in the Documents folder up to date; an error text when that fails.
std::optional<std::string> sync_managed_vaults_at_start(const App& app, Vaults& vaults) {
  try {
    sync_managed_vaults(vaults, app);
    return std::nullopt;
  } catch (const std::exception& e) {
    return error_text(e);
  }
}

}  // namespace

bool on_main_window_event(const App& app, WindowHost& windows, const std::string& label, WindowEvent event) {
  if (event != WindowEvent::CloseRequested || label != "main") return false;
  // Read afresh: a change to keepRunning applies at the next close. Hidden with no tray icon to
  // bring it back, the program and its MCP service would run on unseen: then closing quits.
  if (load_app_settings(app).keep_running && windows.tray_icon_shown()) {
    windows.hide_window(label);  // a failure to hide leaves the close vetoed all the same
  } else if (!windows.ask_page_to_close(label)) {
    app.request_exit(0);
  }
  return true;
}

void on_run_event(const App& app, RunEvent event) {
  if (event == RunEvent::Exit) stop_mcp_server(app.state<LocalMcp>());
}

void start_up_task(App app) {
  Vaults& vaults = app.state<Vaults>();
  if (auto error = sync_managed_vaults_at_start(app, vaults)) {
    std::fprintf(stderr, "korvel-desktop: vaults folder: %s\n", error->c_str());
  }
  run_mcp_server(app, app.state<LocalMcp>());
}

}  // namespace korvel::desktop
