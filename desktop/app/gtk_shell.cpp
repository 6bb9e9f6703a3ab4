/*
 * Runs the GTK main loop, the windows with their web views, and the two URI schemes through which
 * pages load assets and send commands. init builds the web context that the views use, so it comes
 * before windows are created; run then blocks until request_exit. A command passes from
 * on_ipc_request through the permission check to the plugin handler or the dispatcher, and its
 * reply is queued back to the main thread. Windows sit in a map by label: changes to it take
 * windows_mutex_, while main-thread code reads it without the lock.
 */
#include "desktop/app/gtk_shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <sstream>
#include <utility>

#include "common/ascii.hpp"
#include "desktop/app/assets.hpp"
#include "desktop/app/http.hpp"
#include "desktop/app/ipc.hpp"
#include "desktop/app/plugins.hpp"
#include "desktop/src/lib/command_table.hpp"
#include "desktop/src/lib/dispatcher.hpp"

namespace korvel::desktop {
namespace {

using shell::HttpRequest;
using shell::HttpResponse;

// The page's bridge listens to this event; its values arrive as function arguments, never as text
// pasted into script source.
constexpr const char* kEventScript =
    "window.dispatchEvent(new CustomEvent('korvel-event', {detail: {event: event, payload: JSON.parse(payload)}}));";

// Sends `r` as the answer and finishes the request. The body is copied into the GBytes, so `r` may
// go away before WebKit has read the stream.
void finish_request(WebKitURISchemeRequest* request, const HttpResponse& r) {
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), soup_status_get_phrase(r.status));
  if (!r.content_type.empty()) webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  bool has_content_type = false;
  for (const auto& [name, value] : r.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (ascii::iequals(name, "content-type")) has_content_type = true;
  }
  // Added only when `r.headers` has no content type of its own, in whatever letter case, so the
  // header is not doubled.
  if (!has_content_type && !r.content_type.empty()) {
    soup_message_headers_append(headers, "Content-Type", r.content_type.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Blocks until the stream ends. A read of 0 marks the end and a negative one an error; both stop
// the loop, and what came before is returned. A null stream gives an empty string.
std::string read_all(GInputStream* stream) {
  std::string out;
  if (stream == nullptr) return out;
  char buffer[64 * 1024];
  for (;;) {
    const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// The one way work reaches the main thread: queued on the main context, run there soon (never
// within the caller, even on the main thread), deleted after it ran or when the loop is gone.
void on_main_thread(std::function<void()> fn) {
  // G_PRIORITY_DEFAULT puts the work level with ordinary events instead of behind them, as idle
  // priority would.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// One command call in flight. It is answered exactly once on the main thread; a call that is
// dropped without an answer (a bug, never a normal path) still gets an error instead of hanging.
struct PendingCall {
  // The constructor takes a reference, and the destructor's queued work gives it back on the main
  // thread.
  WebKitURISchemeRequest* request;
  std::string name;
  std::atomic<bool> done{false};

  PendingCall(WebKitURISchemeRequest* r, std::string n) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))), name(std::move(n)) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  // Main thread.
  void finish(const HttpResponse& response) {
    // The first answer wins; a second one would finish a request that is already finished.
    if (done.exchange(true)) return;
    finish_request(request, response);
  }

  // Runs once the last copy of the answer callback is gone. The members are handed to the queued
  // function by value, because this object no longer exists when that function runs.
  ~PendingCall() {
    // The last holder may be a worker thread: the request is touched on the main thread only.
    on_main_thread([request = request, name = std::move(name), answered = done.load()] {
      if (!answered) {
        finish_request(request, shell::ipc_response(Reply::error("command " + name + " ended without a reply")));
      }
      g_object_unref(request);
    });
  }
};

std::string version_of_webkit() {
  std::ostringstream out;
  out << webkit_get_major_version() << "." << webkit_get_minor_version() << "." << webkit_get_micro_version();
  return out.str();
}

// The caller owns the result. Rows are packed with 4 bytes per pixel, so an image 32 pixels wide
// has a row stride of 128, and `rgba` must hold width * height * 4 bytes.
GdkPixbuf* pixbuf_of(const context::RgbaImage& image) {
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

// Rules on navigations and new-window requests; FALSE leaves other decisions, such as those on
// responses, to WebKit's default handling.
gboolean decide_policy_cb(WebKitWebView* /*view*/, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const gchar* uri_c = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = uri_c != nullptr ? uri_c : "";
  // The two about: pages are what empty and inline frames load. A new-window request is not
  // accepted even for an app URL: it falls through and is ignored.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (shell::is_app_url(uri) || uri == "about:blank" || uri == "about:srcdoc")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Away from our files: never in the web view. A link the user followed goes to the system.
  webkit_policy_decision_ignore(decision);
  // A plain navigation that the page starts without a user gesture is dropped and opens nothing.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || webkit_navigation_action_is_user_gesture(action)) {
    if (!shell::is_app_url(uri)) open_external(uri);
  }
  return TRUE;
}

}  // namespace

// The null context is the default main context, the one g_idle_add_full queues to, so this loop
// also runs the work from on_main_thread.
GtkShell::GtkShell(const context::AppContext& context, Options options) : context_(context), options_(options) {
  loop_ = g_main_loop_new(nullptr, FALSE);
}

GtkShell::~GtkShell() {
  if (loop_ != nullptr) g_main_loop_unref(loop_);
}

// Must run before the first create_window, which passes web_context_ to the view. The callbacks
// registered here hold a bare `this`, so the shell has to outlive their use.
void GtkShell::init(Dispatcher dispatcher, WindowEventHandler window_events) {
  dispatcher_ = std::move(dispatcher);
  window_events_ = std::move(window_events);

  // The web view's storage (local storage, IndexedDB) lives beside the program's other data and
  // survives restarts.
  const std::string data_dir = std::string(g_get_user_data_dir()) + "/" + context_.identifier + "/webview";
  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + context_.identifier + "/webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // Requests from app pages to the IPC scheme cross origins, which needs CORS; marking the schemes
  // secure keeps WebKit from treating them as insecure content.
  for (const char* scheme : {shell::kAppScheme.data(), shell::kIpcScheme.data()}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(web_context_, shell::kAppScheme.data(), &GtkShell::app_scheme_cb, this, nullptr);
  webkit_web_context_register_uri_scheme(web_context_, shell::kIpcScheme.data(), &GtkShell::ipc_scheme_cb, this, nullptr);

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(&GtkShell::automation_started_cb), this);
  }
}

void GtkShell::create_configured_windows() {
  for (const auto& config : context_.windows) {
    if (config.create) create_window(config);
  }
}

// Builds the window, connects its signals, records it under its label and loads its page. The
// label must be new, since an existing map entry would be overwritten; open_window checks this
// first.
GtkWidget* GtkShell::create_window(const context::WindowConfig& config) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  GdkGeometry geometry{};
  geometry.min_width = config.min_width;
  geometry.min_height = config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
  gtk_window_set_deletable(GTK_WINDOW(window), config.closable);
  gtk_window_set_keep_above(GTK_WINDOW(window), config.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), config.skip_taskbar);
  if (config.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  if (!config.minimizable || !config.maximizable) {
    // GTK has no switch for these buttons; the window manager hears it through the window's
    // functions once the window exists on the screen.
    const int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE | (config.resizable ? GDK_FUNC_RESIZE : 0) |
                          (config.minimizable ? GDK_FUNC_MINIMIZE : 0) | (config.maximizable ? GDK_FUNC_MAXIMIZE : 0);
    g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer f) {
                       if (GdkWindow* gdk = gtk_widget_get_window(w)) {
                         gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(GPOINTER_TO_INT(f)));
                       }
                     }),
                     GINT_TO_POINTER(functions));
  }
  if (context_.default_window_icon) {
    GdkPixbuf* icon = pixbuf_of(*context_.default_window_icon);
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Under automation every window can be driven, the about window as well as the main one.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "settings", settings,
                                            "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy_cb), nullptr);
  // Returning null refuses the new view, so window.open() gives the page no window.
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* closing, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     // Without automation a page's own window.close() changes nothing.
                     if (!shell->options_.automation) return;
                     // The driver closes the main window to end the session; any other window
                     // closes as if the user closed it.
                     const std::string label = shell->label_of(closing);
                     if (label == "main") {
                       shell->request_exit(0);
                     } else if (GtkWidget* window = shell->window_widget(label)) {
                       gtk_window_close(GTK_WINDOW(window));
                     }
                   }),
                   this);

  struct WindowData {
    GtkShell* shell;
    std::string label;
  };
  auto* data = new WindowData{this, config.label};
  g_signal_connect_data(
      window, "delete-event",
      G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
        auto* wd = static_cast<WindowData*>(d);
        // A true result keeps the window; with FALSE, or without a handler, GTK goes on to destroy
        // it.
        if (wd->shell->window_events_ && wd->shell->window_events_(wd->label, WindowEvent::CloseRequested)) return TRUE;
        return FALSE;
      }),
      data, [](gpointer d, GClosure*) { delete static_cast<WindowData*>(d); }, GConnectFlags(0));
  // Erases by widget, so the map keeps no pointer to a destroyed window, whichever way it was
  // destroyed.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                     auto* shell = static_cast<GtkShell*>(self);
                     std::lock_guard lock(shell->windows_mutex_);
                     std::erase_if(shell->windows_, [&](const auto& entry) { return entry.second.widget == w; });
                   }),
                   this);

  {
    std::lock_guard lock(windows_mutex_);
    // Recorded before the page loads, since on_ipc_request finds the calling window by its view
    // through label_of.
    windows_[config.label] = Window{window, view};
  }

  // Windows created after set_window_menu get their menu here, before they are shown.
  if (window_menu_) window_menu_(window, view);
  webkit_web_view_load_uri(view, shell::app_url(config.url).c_str());
  if (config.visible) {
    gtk_widget_show_all(window);
    if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
    if (config.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  } else {
    // The view is made visible inside the hidden window, because show_window later shows only the
    // window itself and not its children.
    gtk_widget_show(GTK_WIDGET(view));
  }
  return window;
}

// Empty when the view belongs to no recorded window, for example after its window was destroyed.
std::string GtkShell::label_of(WebKitWebView* view) const {
  for (const auto& [label, window] : windows_) {
    if (window.view == view) return label;
  }
  return {};
}

void GtkShell::app_scheme_cb(WebKitURISchemeRequest* request, void* self) {
  static_cast<GtkShell*>(self)->on_app_request(request);
}

void GtkShell::ipc_scheme_cb(WebKitURISchemeRequest* request, void* self) {
  static_cast<GtkShell*>(self)->on_ipc_request(request);
}

void GtkShell::on_app_request(WebKitURISchemeRequest* request) {
  const auto response = shell::serve_asset(context_, webkit_uri_scheme_request_get_uri(request));
  if (!response) {
    // A missing asset ends the load with a GIO error, not with an HTTP response.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  finish_request(request, *response);
}

// Turns a scheme request into a CommandCall, checks the permissions and hands the call on. Early
// refusals finish the request directly; from PendingCall on, answers go through its finish.
// Handlers are called on this thread, so long work has to continue elsewhere and answer later, or
// the windows freeze.
void GtkShell::on_ipc_request(WebKitURISchemeRequest* request) {
  HttpRequest http;
  const gchar* method = webkit_uri_scheme_request_get_http_method(request);
  http.method = method != nullptr ? method : "GET";
  http.uri = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    // Names are lowercased, so lookups must use lowercase. Repeats are joined: "X-Tag: a" and
    // "x-tag: b" become "x-tag" with "a, b".
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          auto& map = *static_cast<std::map<std::string, std::string>*>(out);
          gchar* lower = g_ascii_strdown(name, -1);
          auto [it, inserted] = map.emplace(lower, value);
          if (!inserted) it->second += std::string(", ") + value;
          g_free(lower);
        },
        &http.headers);
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  http.body = read_all(body);
  if (body != nullptr) g_object_unref(body);

  // The calling window is the web view that sent the request, never something the page says.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const std::string label = view != nullptr ? label_of(view) : std::string();
  if (view != nullptr) {
    const gchar* page = webkit_web_view_get_uri(view);
    http.page_uri = page != nullptr ? page : "";
  }

  auto outcome = shell::read_ipc_request(http, label);
  // A response here means the request is already settled; otherwise the variant holds the call.
  if (auto* response = std::get_if<HttpResponse>(&outcome)) {
    finish_request(request, *response);
    return;
  }
  CommandCall call = std::move(std::get<CommandCall>(outcome));
  // The permission table decides before anything runs: the calling window's label comes from the
  // web view, and read_ipc_request has refused pages that are not ours.
  const context::AclDecision acl = context::check_call(context_.permissions, call.name, label, true,
                                                       find_command(command_table(), call.name) != nullptr);
  if (!acl.allowed) {
    finish_request(request, shell::ipc_response(Reply::error(acl.error)));
    return;
  }
  const bool plugin_call = context::plugin_of(call.name).has_value();
  auto pending = std::make_shared<PendingCall>(request, call.name);
  // Copied because `call` is moved into the handler, while the not-found reply still needs the
  // name.
  const std::string name = call.name;
  // Each copy of this callback keeps the PendingCall alive; when the last goes without having been
  // called, the destructor sends the error reply.
  auto answer = [pending](Reply reply) {
    // From any thread: the reply goes back to the main thread and finishes the request there.
    auto shared = pending;
    on_main_thread([shared, reply = std::move(reply)] { shared->finish(shell::ipc_response(reply)); });
  };
  bool handled = false;
  try {
    if (plugin_call) {
      // The plugin handler's result is not looked at, so having one counts as handled and it must
      // answer unknown plugin commands itself. The dispatcher's result says whether it took the
      // call.
      handled = static_cast<bool>(plugin_handler_);
      if (handled) plugin_handler_(std::move(call), acl.scopes, std::move(answer));
    } else {
      handled = dispatcher_ && dispatcher_(std::move(call), std::move(answer));
    }
  } catch (const std::exception& e) {
    // Answers at once; a reply that the handler queued before it threw arrives later and is
    // dropped by `done`.
    pending->finish(shell::ipc_response(Reply::error(e.what())));
    return;
  }
  if (!handled) pending->finish(shell::command_not_found(name));
}

void GtkShell::automation_started_cb(WebKitWebContext*, WebKitAutomationSession* session, void* self) {
  auto* shell = static_cast<GtkShell*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "korvel_desktop");
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that cannot be read stay 0: "1.2" gives 1, 2, 0, and "1.4.2-rc1" gives 1, 4, 2.
  std::sscanf(shell->context_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::automation_create_view_cb), shell);
  g_signal_connect(session, "will-close", G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) {
                     static_cast<GtkShell*>(s)->request_exit(0);
                   }),
                   shell);
}

WebKitWebView* GtkShell::automation_create_view_cb(WebKitAutomationSession*, void* self) {
  auto* shell = static_cast<GtkShell*>(self);
  // The session starts on the main window; a later request for a window gets the one the program
  // opens for drivers.
  if (!shell->automation_main_given_ || !shell->automation_window_) {
    shell->automation_main_given_ = true;
    return shell->web_view("main");
  }
  return shell->web_view(shell->automation_window_());
}

void GtkShell::emit(std::string_view event, std::string payload_json) {
  send_event(std::nullopt, event, std::move(payload_json));
}

void GtkShell::emit_to(const std::string& label, std::string_view event, std::string payload_json) {
  send_event(label, event, std::move(payload_json));
}

// Hands the event to the page scripts of every view (or of the view with `label`) as arguments of
// a fixed script, never as script text. GVariant strings must be UTF-8 and the payload JSON.
void GtkShell::send_event(std::optional<std::string> label, std::string_view event, std::string payload_json) {
  std::string name(event);
  // Checked before anything is queued. With an explicit length a NUL byte fails too, so the
  // c_str() calls below cut nothing off.
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr) ||
      !g_utf8_validate(payload_json.data(), static_cast<gssize>(payload_json.size()), nullptr) ||
      !nlohmann::json::accept(payload_json)) {
    std::fprintf(stderr, "korvel-desktop: event %s dropped: its payload is not JSON\n", name.c_str());
    return;
  }
  run_on_main([this, label = std::move(label), name = std::move(name), payload = std::move(payload_json)] {
    // The map is read when the work runs, not when the event was sent: a window closed in between
    // is skipped, and a label without a window gets nothing.
    for (const auto& [view_label, window] : windows_) {
      if (label && view_label != *label) continue;
      WebKitWebView* view = window.view;
      GVariantBuilder args;
      g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
      // The dictionary keys become the argument names `event` and `payload` that kEventScript
      // uses, so they must match.
      g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(name.c_str()));
      g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload.c_str()));
      webkit_web_view_call_async_javascript_function(view, kEventScript, -1, g_variant_builder_end(&args), nullptr,
                                                     nullptr, nullptr, nullptr, nullptr);
    }
  });
}

void GtkShell::set_plugin_handler(PluginHandler handler) { plugin_handler_ = std::move(handler); }

void GtkShell::set_automation_window(AutomationWindow open) { automation_window_ = std::move(open); }

// Null for an unknown label, which the window methods turn into false. It reads the map without
// the lock, so call it on the main thread.
GtkWidget* GtkShell::window_widget(const std::string& label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.widget;
}

// May be called from any thread and more than once. The first call sets the exit code:
// request_exit(0) followed by request_exit(3) leaves 0. If it comes before run, the flag keeps the
// loop from starting.
void GtkShell::request_exit(int code) {
  bool expected = false;
  if (exit_requested_.compare_exchange_strong(expected, true)) exit_code_.store(code);
  on_main_thread([this] { quit_loop(); });
}

void GtkShell::quit_loop() { g_main_loop_quit(loop_); }

void GtkShell::run_on_main(std::function<void()> fn) { on_main_thread(std::move(fn)); }

std::optional<std::string> GtkShell::webview_version() { return version_of_webkit(); }

// Takes the lock, unlike window_widget, so other threads may ask.
bool GtkShell::has_window(const std::string& label) const {
  std::lock_guard lock(windows_mutex_);
  return windows_.contains(label);
}

// Hiding does not destroy: the window stays in the map, and show_window brings it back.
bool GtkShell::hide_window(const std::string& label) {
  GtkWidget* window = window_widget(label);
  if (window == nullptr) return false;
  gtk_widget_hide(window);
  return true;
}

// The page answers through the function it may set on its window, `korvelMayClose`: a promise of
// true (close) or false (stay). A page without it, or one that fails to answer, lets the window go.
bool GtkShell::ask_page_to_close(const std::string& label) {
  // The final true means only that the question was sent; the answer arrives later in the
  // callback. False means that no page was asked, and the caller must decide about closing.
  WebKitWebView* view = web_view(label);
  // A page that no longer answers could never let the window go.
  if (view == nullptr || !webkit_web_view_get_is_web_process_responsive(view)) return false;
  webkit_web_view_call_async_javascript_function(
      view, "const ask = window.korvelMayClose; return typeof ask === 'function' ? await ask() : true;", -1, nullptr,
      nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // Only a boolean false keeps the program running. Undefined, 0 or a rejected promise leads
        // to request_exit(0), which ends the whole shell and not just this window.
        const bool stay = value != nullptr && jsc_value_is_boolean(value) && !jsc_value_to_boolean(value);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);
        if (!stay) static_cast<GtkShell*>(self)->request_exit(0);
      },
      this);
  return true;
}

bool GtkShell::create_tray(const context::RgbaImage& icon, const std::string& tooltip, TrayHandlers handlers) {
  // A failed create leaves tray_ null; set_tray_visible then does nothing and tray_icon_shown
  // reports false.
  tray_ = GtkTray::create(icon, context_.product_name, tooltip, std::move(handlers));
  return tray_ != nullptr;
}

void GtkShell::set_tray_visible(bool visible) {
  if (tray_) tray_->set_visible(visible);
}

bool GtkShell::tray_icon_shown() const { return tray_ && tray_->shown(); }

bool GtkShell::unminimize_window(const std::string& label) {
  GtkWidget* window = window_widget(label);
  if (window == nullptr) return false;
  gtk_window_deiconify(GTK_WINDOW(window));
  return true;
}

bool GtkShell::show_window(const std::string& label) {
  GtkWidget* window = window_widget(label);
  if (window == nullptr) return false;
  gtk_widget_show(window);
  return true;
}

bool GtkShell::focus_window(const std::string& label) {
  GtkWidget* window = window_widget(label);
  if (window == nullptr) return false;
  gtk_window_present_with_time(GTK_WINDOW(window), GDK_CURRENT_TIME);
  return true;
}

bool GtkShell::set_window_menu(WindowMenu install) {
  window_menu_ = std::move(install);
  bool ok = true;
  // The install call stands left of &&, so it runs for each window even after one has failed; the
  // result is true only if all succeeded.
  for (const auto& [label, window] : windows_) ok = window_menu_(window.widget, window.view) && ok;
  return ok;
}

bool GtkShell::open_window(const context::WindowConfig& config) {
  // A second window with this label would take over the map entry and leave the first one
  // unreachable by label.
  if (windows_.contains(config.label)) return false;
  return create_window(config) != nullptr;
}

WebKitWebView* GtkShell::web_view(const std::string& label) const {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.view;
}

std::vector<std::string> GtkShell::window_labels() const {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

// Blocks until quit_loop and returns the code of the first request_exit.
int GtkShell::run() {
  if (!exit_requested_.load()) g_main_loop_run(loop_);
  // Close the windows so that the web views end their pages before the process goes.
  std::vector<GtkWidget*> widgets;
  // Collected first, because the destroy handler erases from windows_ and would break a loop over
  // it. gtk_widget_destroy sends no delete-event, so the window event handler is not asked.
  for (const auto& [label, window] : windows_) widgets.push_back(window.widget);
  for (GtkWidget* widget : widgets) gtk_widget_destroy(widget);
  // Runs work that is still queued, such as the end of calls in flight, without blocking. The
  // limit of 200 rounds stops a source that is always ready from holding up the exit.
  for (int i = 0; i < 200 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
  return exit_code_.load();
}

}  // namespace korvel::desktop
