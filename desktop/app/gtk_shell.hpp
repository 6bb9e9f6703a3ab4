#pragma once
// The desktop shell on GTK 3 and WebKitGTK: windows with a web view each, our web files on the
// korvel-app scheme, command calls on the ipc scheme, events to the pages, the tray icon and the
// event loop. Everything GTK runs on the main thread; the Shell members may be called from any.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app/lifecycle.hpp"
#include "desktop/app/tray.hpp"
#include "desktop/context/context.hpp"
#include "desktop/src/lib/app.hpp"
#include "desktop/src/lib/command.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitAutomationSession WebKitAutomationSession;
typedef struct _GMainLoop GMainLoop;

namespace korvel::desktop {

class GtkShell : public Shell, public WindowHost {
 public:
  // Handles command calls: returns false when the name is no command.
  using Dispatcher = std::function<bool(CommandCall call, std::function<void(Reply)> answer)>;
  // Handles the platform services' "plugin:" calls that the permission check let through, with
  // the scopes of the grants that matched.
  using PluginHandler = std::function<void(CommandCall call, std::vector<const context::ScopeEntries*> scopes,
                                           std::function<void(Reply)> answer)>;
  // Sees every window event first; returns true when it took the event (no default handling).
  using WindowEventHandler = std::function<bool(const std::string& label, WindowEvent event)>;

  struct Options {
    bool automation = false;  // allow WebDriver to drive the program's web views (tests only)
  };
  // Under automation: opens (or brings up) the window a driver gets when it asks for another one
  // and gives its label.
  using AutomationWindow = std::function<std::string()>;

  GtkShell(const context::AppContext& context, Options options);
  ~GtkShell() override;

  // Shell
  void emit(std::string_view event, std::string payload_json) override;
  void request_exit(int code) override;
  void run_on_main(std::function<void()> fn) override;
  std::optional<std::string> webview_version() override;

  // Main thread, before run(): the web context with our schemes, then the configured windows.
  void init(Dispatcher dispatcher, WindowEventHandler window_events);
  void create_configured_windows();

  const context::AppContext& context() const { return context_; }

  // Main thread: where "plugin:" calls go (until set, they are answered as unknown commands).
  void set_plugin_handler(PluginHandler handler);
  // Main thread, before run(): the window of a driver's second and later requests for a window
  // (the first is always the main window). Without one, those requests get the main window too.
  void set_automation_window(AutomationWindow open);

  // Main thread, before run(): puts the application menu on every window, those there now and those
  // opened later (the about window). Gives false when a window there now could not take it; a
  // later window that cannot goes without.
  using WindowMenu = std::function<bool(GtkWidget* window, WebKitWebView* view)>;
  bool set_window_menu(WindowMenu install);

  // Any thread: whether a window with this label exists.
  bool has_window(const std::string& label) const override;
  // Main thread: the window with this label, or nullptr.
  GtkWidget* window_widget(const std::string& label) const;
  // Any thread: an event to the page of one window only.
  void emit_to(const std::string& label, std::string_view event, std::string payload_json);
  // Main thread.
  bool hide_window(const std::string& label) override;
  bool unminimize_window(const std::string& label) override;
  bool show_window(const std::string& label) override;
  bool focus_window(const std::string& label) override;
  bool open_window(const context::WindowConfig& config) override;
  bool tray_icon_shown() const override;
  bool ask_page_to_close(const std::string& label) override;
  // Main thread: the web view of the window with this label, or nullptr; the labels of all windows.
  WebKitWebView* web_view(const std::string& label) const;
  std::vector<std::string> window_labels() const;
  bool create_tray(const context::RgbaImage& icon, const std::string& tooltip, TrayHandlers handlers);
  void set_tray_visible(bool visible) override;
  const GtkTray* tray() const { return tray_.get(); }

  // Runs the event loop until an exit is requested; gives the requested exit code.
  int run();

 private:
  void send_event(std::optional<std::string> label, std::string_view event, std::string payload_json);
  GtkWidget* create_window(const context::WindowConfig& config);
  void on_app_request(WebKitURISchemeRequest* request);
  void on_ipc_request(WebKitURISchemeRequest* request);
  std::string label_of(WebKitWebView* view) const;
  void quit_loop();

  static void app_scheme_cb(WebKitURISchemeRequest* request, void* self);
  static void ipc_scheme_cb(WebKitURISchemeRequest* request, void* self);
  static void automation_started_cb(WebKitWebContext* context, WebKitAutomationSession* session, void* self);
  static WebKitWebView* automation_create_view_cb(WebKitAutomationSession* session, void* self);

  const context::AppContext& context_;
  Options options_;
  Dispatcher dispatcher_;
  PluginHandler plugin_handler_;
  WindowEventHandler window_events_;
  AutomationWindow automation_window_;
  WindowMenu window_menu_;  // main thread only
  bool automation_main_given_ = false;  // main thread only
  WebKitWebContext* web_context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::unique_ptr<GtkTray> tray_;

  // One record per window, by label: its top-level widget and its web view.
  struct Window {
    GtkWidget* widget;
    WebKitWebView* view;
  };
  // Changed on the main thread only, under windows_mutex_; the main thread reads it without the
  // lock, other threads (has_window) with it.
  std::map<std::string, Window> windows_;
  mutable std::mutex windows_mutex_;

  std::atomic<bool> exit_requested_{false};
  std::atomic<int> exit_code_{0};
};

}  // namespace korvel::desktop
