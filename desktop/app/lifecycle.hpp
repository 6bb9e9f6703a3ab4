#pragma once
// The parts of the program's life that need no window system: the main window's close handling,
// the run-exit handling and the start-up thread's work. The GTK shell calls them.
#include <string>

#include "desktop/src/lib/app.hpp"

namespace korvel::desktop {

enum class WindowEvent { CloseRequested };
enum class RunEvent { Exit };

// What the close handling needs of the windows (main thread).
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual bool hide_window(const std::string& label) = 0;
};

// Every window event; gives true when the event was handled here (the default is prevented).
// Only a close request of the window labelled exactly "main" is handled: settings.json is read
// afresh, and with keepRunning the window hides, without it the program exits with code 0.
bool on_main_window_event(const App& app, WindowHost& windows, const std::string& label, WindowEvent event);

// Every run event of the event loop: at the final exit the MCP service is stopped.
void on_run_event(const App& app, RunEvent event);

// The start-up thread: managed vaults, then the MCP service.
void start_up_task(App app);

}  // namespace korvel::desktop
