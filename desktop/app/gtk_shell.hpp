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
#include <set>
#include <string>
#include <string_view>

#include "desktop/app/lifecycle.hpp"
#include "desktop/context/context.hpp"
#include "desktop/src/lib/app.hpp"
#include "desktop/src/lib/command.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitAutomationSession WebKitAutomationSession;
typedef struct _GtkStatusIcon GtkStatusIcon;
typedef struct _GMainLoop GMainLoop;

namespace korvel::desktop {

class GtkShell : public Shell, public WindowHost {
 public:
  // Handles command calls: returns false when the name is no command.
  using Dispatcher = std::function<bool(CommandCall call, std::function<void(Reply)> answer)>;
  // Sees every window event first; returns true when it took the event (no default handling).
  using WindowEventHandler = std::function<bool(const std::string& label, WindowEvent event)>;

  struct Options {
    bool automation = false;  // allow WebDriver to drive the main web view (tests only)
  };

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

  // Any thread: whether a window with this label exists.
  bool has_window(const std::string& label) const;
  // Main thread.
  bool hide_window(const std::string& label) override;
  bool create_tray(const context::RgbaImage& icon, const std::string& tooltip);
  void set_tray_visible(bool visible);

  // Runs the event loop until an exit is requested; gives the requested exit code.
  int run();

 private:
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
  WindowEventHandler window_events_;
  WebKitWebContext* web_context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GtkStatusIcon* tray_ = nullptr;

  // Main thread only.
  std::map<std::string, GtkWidget*> windows_;
  std::map<WebKitWebView*, std::string> view_labels_;

  mutable std::mutex labels_mutex_;
  std::set<std::string> live_labels_;

  std::atomic<bool> exit_requested_{false};
  std::atomic<int> exit_code_{0};
};

}  // namespace korvel::desktop
