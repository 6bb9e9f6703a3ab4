#pragma once
// The platform services' commands that pages may call ("plugin:<service>|<command>"): message
// boxes, opening outside addresses, the calling window's theme, title, maximising, dragging and
// closing, events between windows, notifications, restart, the update check, the program's version
// and the links it was opened with. The permission check has run before; the window-system work
// goes through PluginHost so that the rules here run in tests without a display.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app/updater.hpp"
#include "desktop/src/platform/install_layout.hpp"
#include "desktop/context/context.hpp"
#include "desktop/src/lib/app.hpp"
#include "desktop/src/lib/command.hpp"

namespace korvel::desktop {

struct MessageDialog {
  std::string title;
  std::string message;
  std::string kind;                  // "info", "warning" or "error"
  std::vector<std::string> buttons;  // the buttons' answers, affirmative first ("Ok", "Cancel")
  std::vector<std::string> labels;   // what each button shows
  std::string dismissed;             // the answer when the box is closed without a button
};

// What the platform commands need of the window system. Every member runs on the main thread;
// `window` is the label of a window ("main", "about"). Members that act on a window give false
// when there is no such window.
class PluginHost {
 public:
  virtual ~PluginHost() = default;
  // Shows a message box over the window and calls done with the chosen answer.
  virtual void show_message(const std::string& window, const MessageDialog& dialog,
                            std::function<void(std::string answer)> done) = 0;
  // Hands an address to the system's default handler; an error text on failure.
  virtual std::optional<std::string> open_url(const std::string& url) = 0;
  // "light", "dark", or nothing to follow the system.
  virtual bool set_theme(const std::string& window, const std::optional<std::string>& theme) = 0;
  virtual bool set_title(const std::string& window, const std::string& title) = 0;
  virtual bool toggle_maximize(const std::string& window) = 0;
  virtual bool start_dragging(const std::string& window) = 0;
  virtual bool close_window(const std::string& window) = 0;
  virtual bool has_window(const std::string& window) = 0;
  // Sends an event to one window's page.
  virtual void emit_to(const std::string& window, const std::string& event, const std::string& payload_json) = 0;
  // Shows a desktop notification; an error text on failure.
  virtual std::optional<std::string> notify(const std::string& title, const std::string& body) = 0;
  // Starts the program again once this process has ended; an error text when it cannot.
  virtual std::optional<std::string> schedule_restart() = 0;
};

struct PluginServices {
  App app;
  const context::AppContext* context;
  std::shared_ptr<PluginHost> host;
  updater::Fetch fetch = updater::curl_fetch;
  updater::Download download = updater::curl_download;
  std::string target = updater::platform_target();
  // The running program: whether it is installed decides whether it can install updates.
  std::filesystem::path executable = own_executable();
  // Runs the update check and install off the main thread; tests run them in place.
  std::function<void(std::function<void()>)> run_in_background;
  // The update of this run, shared by every window's calls, so that one confirmation installs it
  // once: while it installs, checks and installs elsewhere are refused; once it is installed, until
  // the restart, only a newer version is offered.
  struct UpdateOfThisRun {
    std::mutex mutex;
    bool installing = false;  // guarded by mutex
    std::string installed;    // guarded by mutex; the version installed, empty for none
  };
  std::shared_ptr<UpdateOfThisRun> update_of_this_run = std::make_shared<UpdateOfThisRun>();
};

// Runs one allowed "plugin:" call from `call.window` on the main thread; `scopes` are the scopes of
// the grants that let it through. `answer` is called exactly once (perhaps later, from any thread).
void run_plugin_command(PluginServices& services, const CommandCall& call,
                        const std::vector<const context::ScopeEntries*>& scopes, std::function<void(Reply)> answer);

// The message box that a call's arguments describe; throws CommandError for bad arguments.
MessageDialog message_dialog_of(const CommandCall& call, const Args& args);

// Whether an event name may be sent: letters, digits, "-", "/", ":" and "_", not empty.
bool valid_event_name(std::string_view name);

}  // namespace korvel::desktop
