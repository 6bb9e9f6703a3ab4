#pragma once
// The parts of the program's life that need no window system: the main window's close handling,
// the run-exit handling and the start-up thread's work. The GTK shell calls them.
#include <string>

#include "desktop/context/context.hpp"
#include "desktop/src/lib/app.hpp"

namespace korvel::desktop {

enum class WindowEvent { CloseRequested };
enum class RunEvent { Exit };

// What the close handling, the menus, the tray and the deep links need of the windows. Main
// thread only. Every operation gives false when the window is missing or the operation failed.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual bool hide_window(const std::string& label) = 0;
  virtual bool has_window(const std::string& /*label*/) const { return false; }
  virtual bool unminimize_window(const std::string& /*label*/) { return false; }
  virtual bool show_window(const std::string& /*label*/) { return false; }
  virtual bool focus_window(const std::string& /*label*/) { return false; }
  // Creates a web-view window showing one of our pages; false when it could not be made.
  virtual bool open_window(const context::WindowConfig& /*config*/) { return false; }
  // Whether the tray icon is on show now: switched on, and held by a tray of the desktop (plain
  // GNOME has none). Without it a hidden window has no way back.
  virtual bool tray_icon_shown() const { return false; }
  // Asks the window's page whether the window may close for good; the page may first ask the
  // person (about text not saved yet), and the program ends once the page lets the window go. False when
  // there is no page to ask.
  virtual bool ask_page_to_close(const std::string& /*label*/) { return false; }
};

// Every window event; gives true when the event was handled here (the default is prevented).
// Only a close request of the window labelled exactly "main" is handled: settings.json is read
// afresh, and with keepRunning while the tray icon is shown the window hides; otherwise the page
// is asked to close, and the program exits with code 0 once it has (at once when it cannot be asked).
bool on_main_window_event(const App& app, WindowHost& windows, const std::string& label, WindowEvent event);

// Every run event of the event loop: at the final exit the MCP service is stopped.
void on_run_event(const App& app, RunEvent event);

// The start-up thread: managed vaults, then the MCP service.
void start_up_task(App app);

}  // namespace korvel::desktop
