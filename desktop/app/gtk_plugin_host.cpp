/*
 * Carries out the platform commands on the shell's GTK windows and on desktop services. Window
 * methods look up the label through GtkShell on each call and return false only when there is no
 * such window, so true does not promise a visible change. Methods with an optional string give
 * nothing on success and an error text otherwise. The answer to a message box comes later through
 * its callback, and a restart is only prepared here: a helper process waits until this one has
 * exited.
 */
#include "desktop/app/gtk_plugin_host.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "desktop/app/gtk_shell.hpp"
#include "desktop/src/platform/install_layout.hpp"

namespace korvel::desktop {

// Splits the NUL-separated command line and drops its first entry. For "app\0-v\0" (7 bytes) the
// first end is 3, the next start 4, the second end 6, and start 7 ends the loop, leaving "-v".
// Empty arguments are kept, and an unreadable file gives an empty list.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

GtkPluginHost::GtkPluginHost(GtkShell& shell, std::string product_name)
    : shell_(shell), product_name_(std::move(product_name)) {}

// Returns at once; `done` is called later with the chosen entry of `buttons` or with `dismissed`.
// `labels` is read at the positions of `buttons`, so it needs at least as many entries.
void GtkPluginHost::show_message(const std::string& window, const MessageDialog& d,
                                 std::function<void(std::string answer)> done) {
  GtkWidget* parent = shell_.window_widget(window);
  const GtkMessageType type = d.kind == "error" ? GTK_MESSAGE_ERROR : d.kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  // The message is set as plain text (no markup), so a page cannot style or inject anything.
  GtkWidget* dialog = gtk_message_dialog_new(parent != nullptr ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_MODAL,
                                             type, GTK_BUTTONS_NONE, "%s", d.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), d.title.c_str());
  for (std::size_t i = 0; i < d.buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), d.labels[i].c_str(), static_cast<gint>(i));
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);

  struct State {
    std::vector<std::string> buttons;
    std::string dismissed;
    std::function<void(std::string)> done;
  };
  // Owned by the signal connection: the destroy notify below frees it when the dialog goes.
  auto* state = new State{d.buttons, d.dismissed, std::move(done)};
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        auto* st = static_cast<State*>(data);
        // GTK's own responses are negative, such as GTK_RESPONSE_DELETE_EVENT when the box is
        // closed, and count as dismissed. With two buttons only 0 and 1 are choices.
        const bool chosen = response >= 0 && static_cast<std::size_t>(response) < st->buttons.size();
        if (st->done) {
          // Moved out and cleared before the call, so the destroy notify finds nothing left to
          // answer once the box is destroyed below.
          auto done = std::move(st->done);
          st->done = nullptr;
          done(chosen ? st->buttons[static_cast<std::size_t>(response)] : st->dismissed);
        }
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      state,
      [](gpointer data, GClosure*) {
        auto* st = static_cast<State*>(data);
        // A box destroyed without a response (its window went away) still answers.
        if (st->done) st->done(st->dismissed);
        delete st;
      },
      GConnectFlags(0));
  gtk_widget_show_all(dialog);
}

std::optional<std::string> GtkPluginHost::open_url(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return std::nullopt;
  std::string text = error != nullptr ? error->message : "cannot open " + url;
  if (error != nullptr) g_error_free(error);
  return text;
}

bool GtkPluginHost::set_theme(const std::string& window, const std::optional<std::string>& theme) {
  if (shell_.window_widget(window) == nullptr) return false;
  // GTK 3 has one dark/light preference per process; the first change remembers the system's.
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return true;
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  // Read before the first write only; a later read would return the value set here, not the
  // system's.
  if (!system_prefers_dark_) system_prefers_dark_ = current != FALSE;
  // Without a theme the remembered preference comes back; a value other than "dark" means light.
  const bool dark = theme ? *theme == "dark" : *system_prefers_dark_;
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  return true;
}

bool GtkPluginHost::set_title(const std::string& window, const std::string& title) {
  GtkWidget* w = shell_.window_widget(window);
  if (w == nullptr) return false;
  gtk_window_set_title(GTK_WINDOW(w), title.c_str());
  return true;
}

bool GtkPluginHost::toggle_maximize(const std::string& window) {
  GtkWidget* w = shell_.window_widget(window);
  if (w == nullptr) return false;
  // A fixed-size window is left alone, yet counts as found.
  if (!gtk_window_get_resizable(GTK_WINDOW(w))) return true;
  if (gtk_window_is_maximized(GTK_WINDOW(w))) {
    gtk_window_unmaximize(GTK_WINDOW(w));
  } else {
    gtk_window_maximize(GTK_WINDOW(w));
  }
  return true;
}

bool GtkPluginHost::start_dragging(const std::string& window) {
  GtkWidget* w = shell_.window_widget(window);
  if (w == nullptr) return false;
  GdkDisplay* display = gtk_widget_get_display(w);
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return true;
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // Button 1 is the primary mouse button, the one held during a drag.
  gtk_window_begin_move_drag(GTK_WINDOW(w), 1, x, y, GDK_CURRENT_TIME);
  return true;
}

bool GtkPluginHost::close_window(const std::string& window) {
  GtkWidget* w = shell_.window_widget(window);
  if (w == nullptr) return false;
  // As if the user closed it: the window's close handling decides (the main window may hide).
  gtk_window_close(GTK_WINDOW(w));
  return true;
}

bool GtkPluginHost::has_window(const std::string& window) { return shell_.window_widget(window) != nullptr; }

void GtkPluginHost::emit_to(const std::string& window, const std::string& event, const std::string& payload_json) {
  shell_.emit_to(window, event, payload_json);
}

std::optional<std::string> GtkPluginHost::notify(const std::string& title, const std::string& body) {
  // Initialised on first use; a failed attempt leaves the flag false, so the next notification
  // tries again.
  if (!notify_ready_) {
    if (!notify_init(product_name_.c_str())) return std::string("the desktop's notification service is not available");
    notify_ready_ = true;
  }
  NotifyNotification* n = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
  GError* error = nullptr;
  const gboolean shown = notify_notification_show(n, &error);
  g_object_unref(n);
  if (shown) return std::nullopt;
  std::string text = error != nullptr ? error->message : "the notification could not be shown";
  if (error != nullptr) g_error_free(error);
  return text;
}

std::optional<std::string> GtkPluginHost::schedule_restart() {
  // An installed copy starts again through its `current` link, so a restart after an update
  // starts the new version.
  const std::string exe = launch_path(own_executable()).string();
  if (exe.empty()) return std::string("cannot find the program to restart it");
  // A small shell waits until this process has gone (so the new one is not taken for a second
  // instance), then starts the program with the same arguments. Everything is passed as
  // arguments, never pasted into the script.
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   "while kill -0 \"$1\" 2>/dev/null; do sleep 0.1; done; shift; exec \"$@\"",
                                   "korvel-restart", std::to_string(::getpid()), exe};
  for (auto& a : own_arguments()) {
    // Links the program was opened with were handled already.
    if (a.rfind("korvel:", 0) == 0) continue;
    argv.push_back(std::move(a));
  }
  std::vector<char*> raw;
  // These pointers lead into the strings of `argv`, which must not change until the spawn call
  // returns.
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  GError* error = nullptr;
  // Success means only that the helper shell was started; this process must still exit before the
  // program comes up again.
  if (!g_spawn_async(nullptr, raw.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    std::string text = error != nullptr ? error->message : "cannot restart the program";
    if (error != nullptr) g_error_free(error);
    return text;
  }
  return std::nullopt;
}

}  // namespace korvel::desktop
