/*
 * Carries out a page's plugin call and sends back one reply. run_plugin_command splits the call's
 * name into service and command, handles the short services itself and passes window, event,
 * notification and updater calls to the helpers above it. A helper reports bad arguments or a host
 * failure by throwing, and the dispatcher turns that into an error reply, so steps that can throw
 * must come before the answer. Updater work differs: it may run on another thread after the
 * dispatcher has returned, so it catches its own exceptions and shares its state under a mutex.
 */
#include "desktop/app/plugin_commands.hpp"

#include <atomic>
#include <exception>
#include <utility>

#include "desktop/app/deep_link.hpp"
#include "desktop/app/installer.hpp"

namespace korvel::desktop {
namespace {

// The window a window command acts on: the one named by `label`, else the caller.
std::string target_window(const CommandCall& call, const Args& args) {
  return args.optional_text("label").value_or(call.window);
}

std::string window_missing(const std::string& label) { return "window not found: " + label; }

// Ids for notification and event listeners alike, starting at 1 and shared by the whole process.
// They are handed out but not stored, so unlisten has nothing to look up.
std::atomic<std::uint64_t> next_listener_id{1};

void notification_command(PluginServices& s, const std::string& command, const Args& args,
                          const std::function<void(Reply)>& answer) {
  // Checks one options object and shows it. The key names the argument it came from, so errors in
  // a batch mention "notifications" and not "options".
  auto show = [&](const nlohmann::json& options, std::string_view key) {
    if (!options.is_object()) throw CommandError(args.invalid_args_text(key, describe_mismatch(options, "a map")));
    const auto text_of = [&](const char* name) -> std::string {
      const auto it = options.find(name);
      // A missing key and an explicit null both read as empty text; other types are refused. An
      // empty title is then an error, while an empty body is passed on to the host.
      if (it == options.end() || it->is_null()) return {};
      if (!it->is_string()) throw CommandError(args.invalid_args_text(key, describe_mismatch(*it, "a string")));
      return it->get<std::string>();
    };
    const std::string title = text_of("title");
    if (title.empty()) throw CommandError("a notification needs a title");
    if (auto error = s.host->notify(title, text_of("body"))) throw CommandError(*error);
  };

  if (command == "is_permission_granted") {
    // The desktop asks no per-program permission for notifications.
    answer(Reply::json(true));
  } else if (command == "request_permission" || command == "permission_state") {
    answer(Reply::json("granted"));
  } else if (command == "check_permissions") {
    answer(Reply::json(Json{{"display", "granted"}}));
  } else if (command == "notify" || command == "show") {
    const nlohmann::json* options = args.value("options");
    if (options == nullptr) throw CommandError(args.missing_key_text("options"));
    show(*options, "options");
    answer(Reply::null());
  } else if (command == "batch") {
    const nlohmann::json* list = args.value("notifications");
    if (list == nullptr) throw CommandError(args.missing_key_text("notifications"));
    if (!list->is_array()) {
      throw CommandError(args.invalid_args_text("notifications", describe_mismatch(*list, "a sequence")));
    }
    // Entries are checked and shown one at a time in list order. A bad third entry therefore ends
    // the call with an error after the first two have been shown.
    for (const auto& options : *list) show(options, "notifications");
    answer(Reply::null());
  } else if (command == "get_pending" || command == "get_active" || command == "list_channels") {
    // Scheduled notifications, channels and the list of shown ones exist only on phones.
    answer(Reply::json(Json::array()));
  } else if (command == "register_listener") {
    answer(Reply::json(next_listener_id++));
  } else {
    // register_action_types, remove_listener, cancel, remove_active, create_channel,
    // delete_channel: nothing to do on the desktop.
    answer(Reply::null());
  }
}

void window_command(PluginServices& s, const std::string& command, const CommandCall& call, const Args& args,
                    const std::function<void(Reply)>& answer) {
  const std::string window = target_window(call, args);
  bool ok = false;
  if (command == "set_theme") {
    const auto theme = args.optional_text("value");
    if (theme && *theme != "light" && *theme != "dark") {
      throw CommandError(args.invalid_args_text("value", "unknown variant `" + *theme + "`, expected `light` or `dark`"));
    }
    ok = s.host->set_theme(window, theme);
  } else if (command == "set_title") {
    ok = s.host->set_title(window, args.text("value"));
  } else if (command == "internal_toggle_maximize") {
    ok = s.host->toggle_maximize(window);
  } else if (command == "start_dragging") {
    ok = s.host->start_dragging(window);
  } else if (command == "close") {
    ok = s.host->close_window(window);
  } else {
    throw CommandError("Command plugin:window|" + command + " not found");
  }
  if (!ok) throw CommandError(window_missing(window));
  answer(Reply::null());
}

void event_command(PluginServices& s, const std::string& command, const Args& args,
                   const std::function<void(Reply)>& answer) {
  if (command == "listen" || command == "unlisten") {
    const std::string event = args.text("event");
    if (!valid_event_name(event)) throw CommandError("invalid event name " + event);
    // Events reach every page as DOM events; a listener needs no native registration.
    answer(command == "listen" ? Reply::json(next_listener_id++) : Reply::null());
    return;
  }
  const std::string event = args.text("event");
  if (!valid_event_name(event)) throw CommandError("invalid event name " + event);
  const nlohmann::json* payload = args.value("payload");
  // An omitted payload is sent as JSON null. Text that is not valid UTF-8 would make a plain
  // dump() throw; the replace handler puts U+FFFD in its place so the event still goes out.
  const std::string payload_json =
      payload == nullptr ? "null" : payload->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (command == "emit") {
    s.app.emit(event, payload_json);
  } else {
    // The target is a window label, or {kind, label}.
    const nlohmann::json* target = args.value("target");
    if (target == nullptr) throw CommandError(args.missing_key_text("target"));
    std::string label;
    if (target->is_string()) {
      label = target->get<std::string>();
    } else if (target->is_object() && target->contains("label") && (*target)["label"].is_string()) {
      label = (*target)["label"].get<std::string>();
    } else {
      throw CommandError(args.invalid_args_text("target", describe_mismatch(*target, "a window label")));
    }
    // An event for a window that is not open reaches nobody, as with any event.
    if (s.host->has_window(label)) s.host->emit_to(label, event, payload_json);
  }
  answer(Reply::null());
}

// Whether this copy can replace itself, and if not, why (it then offers the download page).
nlohmann::json install_status(const std::filesystem::path& exe) {
  const auto found = find_install(exe);
  if (const auto* reason = std::get_if<std::string>(&found)) return Json{{"canInstall", false}, {"reason", *reason}};
  return Json{{"canInstall", true}, {"reason", nullptr}};
}

// Answers can_install at once, and packs a check or an install into a task that owns copies of
// what it needs, since it may outlive this call. The task keeps context as a bare pointer, so the
// AppContext must live until the task ends.
void updater_command(PluginServices& s, const std::string& command, const std::function<void(Reply)>& answer) {
  if (command == "can_install") {
    answer(Reply::json_text(install_status(s.executable).dump()));
    return;
  }
  if (command != "check" && command != "download_and_install") {
    // The page downloads and installs in one step; the separate steps are not offered.
    throw CommandError("Command plugin:updater|" + command + " not found");
  }
  const auto* context = s.context;
  auto work = [context, fetch = s.fetch, download = s.download, target = s.target, exe = s.executable, app = s.app,
               run = s.update_of_this_run, install = command == "download_and_install", answer] {
    // True once this task itself has set installing. The catch block needs it: a task refused
    // because another one is installing must not clear that other task's flag.
    bool claimed = false;
    try {
      std::optional<InstallLayout> layout;
      if (install) {
        // Checked first: a copy that cannot replace itself downloads nothing.
        auto found = find_install(exe);
        if (const auto* reason = std::get_if<std::string>(&found)) throw std::runtime_error(*reason);
        layout = std::get<InstallLayout>(found);
      }
      std::string current = context->version;
      {
        // Testing installing and setting it happen under one lock, so two installs started
        // together cannot both pass. The lock is released before the network work, so that a call
        // from another window is refused at once instead of waiting for the download.
        std::lock_guard lock(run->mutex);
        if (run->installing) throw std::runtime_error("an update is being installed");
        // context->version stays the running version until the restart. With 0.1.35 running and
        // 0.1.36 just installed, comparing against 0.1.36 keeps the same update from being offered
        // again.
        if (!run->installed.empty()) current = run->installed;
        if (install) claimed = run->installing = true;
      }
      const auto update = updater::check_for_update(context->updater.endpoints, context->updater.pubkey, current,
                                                    target, fetch);
      if (!install) {
        answer(update ? Reply::json_text(updater::update_json(*update).dump()) : Reply::null());
        return;
      }
      if (!update) throw std::runtime_error("there is no newer version to install");
      // Progress reaches every page as an event, once per whole percent.
      int shown = -1;
      const std::string package = download(update->url, [&](std::uint64_t received, std::uint64_t total) {
        // Integer division drops the fraction: 1 of 200 bytes gives 0, 2 of 200 gives 1. shown
        // starts at -1 so that a first report of 0 percent is still sent; a total of 0 counts as 0
        // percent.
        const int percent = total == 0 ? 0 : static_cast<int>(received * 100 / total);
        if (percent == shown) return;
        shown = percent;
        app.emit("korvel://update-progress", Json{{"received", received}, {"total", total}}.dump());
      });
      updater::install_package(*layout, update->version, package, update->signature, context->updater.pubkey);
      {
        // Both fields change under one lock: if installing were cleared first, a check in between
        // would still compare against the old version and offer this update again.
        std::lock_guard lock(run->mutex);
        run->installed = update->version;
        run->installing = false;
      }
      answer(Reply::null());
    } catch (const std::exception& e) {
      // Giving the claim back lets a later attempt run after a failed one; installed is left
      // alone, so the update stays on offer.
      if (claimed) {
        std::lock_guard lock(run->mutex);
        run->installing = false;
      }
      answer(Reply::error(e.what()));
    }
  };
  // Without a background runner the work runs here, and the answer has been given by the time this
  // function returns.
  if (s.run_in_background) {
    s.run_in_background(std::move(work));
  } else {
    work();
  }
}

}  // namespace

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Reduces the buttons argument to a set name plus custom texts, then lets the name select the
// answers and labels. buttons[i] and labels[i] describe the same button, so both lists must keep
// the same length and order.
MessageDialog message_dialog_of(const Args& args) {
  MessageDialog d;
  d.message = args.text("message");
  d.title = args.optional_text("title").value_or("");
  d.kind = args.optional_text("kind").value_or("info");
  if (d.kind != "info" && d.kind != "warning" && d.kind != "error") {
    throw CommandError(args.invalid_args_text("kind", "unknown variant `" + d.kind + "`, expected one of `info`, `warning`, `error`"));
  }
  const auto ok_label = args.optional_text("okButtonLabel");
  const auto cancel_label = args.optional_text("cancelButtonLabel");
  const nlohmann::json* buttons = args.value("buttons");
  std::string kind = "Ok";
  std::vector<std::string> custom;
  if (buttons != nullptr && !buttons->is_null()) {
    if (buttons->is_string()) {
      kind = buttons->get<std::string>();
    } else if (buttons->is_object() && buttons->size() == 1) {
      // {"OkCustom": "Fine"}, {"OkCancelCustom": ["Go", "Stop"]}, {"YesNoCancelCustom": [...]}
      kind = buttons->begin().key();
      // {"OkCancelCustom": ["Go", "Stop"]} gives kind OkCancelCustom and custom {Go, Stop}. A
      // value that is neither text nor a list leaves custom empty, which none of the custom sets
      // below accepts.
      const auto& value = buttons->begin().value();
      if (value.is_string()) custom.push_back(value.get<std::string>());
      if (value.is_array()) {
        for (const auto& v : value) {
          if (!v.is_string()) throw CommandError(args.invalid_args_text("buttons", describe_mismatch(v, "a string")));
          custom.push_back(v.get<std::string>());
        }
      }
    } else {
      throw CommandError(args.invalid_args_text("buttons", describe_mismatch(*buttons, "a button set")));
    }
  }
  if (kind == "Ok") {
    d.buttons = {"Ok"};
    d.labels = {ok_label.value_or("OK")};
    d.dismissed = "Ok";
  } else if (kind == "OkCancel") {
    d.buttons = {"Ok", "Cancel"};
    d.labels = {ok_label.value_or("OK"), cancel_label.value_or("Cancel")};
    d.dismissed = "Cancel";
  } else if (kind == "YesNo") {
    d.buttons = {"Yes", "No"};
    d.labels = {"Yes", "No"};
    d.dismissed = "No";
  } else if (kind == "YesNoCancel") {
    d.buttons = {"Yes", "No", "Cancel"};
    d.labels = {"Yes", "No", "Cancel"};
    d.dismissed = "Cancel";
  } else if (kind == "OkCustom" && custom.size() == 1) {
    // A custom set answers with the button's own text, unlike Ok and OkCancel, whose answers stay
    // fixed when their labels are replaced. The last text doubles as the answer for a dismissed
    // box. A wrong number of texts matches no branch and ends in the error below.
    d.buttons = custom;
    d.labels = custom;
    d.dismissed = custom[0];
  } else if (kind == "OkCancelCustom" && custom.size() == 2) {
    d.buttons = custom;
    d.labels = custom;
    d.dismissed = custom[1];
  } else if (kind == "YesNoCancelCustom" && custom.size() == 3) {
    d.buttons = custom;
    d.labels = custom;
    d.dismissed = custom[2];
  } else {
    throw CommandError(args.invalid_args_text("buttons", "unknown button set `" + kind + "`"));
  }
  return d;
}

void run_plugin_command(PluginServices& s, const CommandCall& call,
                        const std::vector<const context::ScopeEntries*>& scopes, std::function<void(Reply)> answer) {
  const Args args(call.name, call);
  const auto bar = call.name.find('|');
  // The 7 skips "plugin:", so the name must start with it. For "plugin:window|close" the bar is at
  // 13, giving the 6 characters "window" and then "close"; without a bar the command is empty.
  const std::string plugin = call.name.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
  const std::string command = bar == std::string::npos ? std::string() : call.name.substr(bar + 1);
  try {
    if (plugin == "app" && command == "version") {
      answer(Reply::json(s.context->version));
    } else if (plugin == "dialog" && command == "message") {
      MessageDialog dialog = message_dialog_of(args);
      if (dialog.title.empty()) dialog.title = s.context->product_name;
      s.host->show_message(call.window, dialog, [answer](std::string chosen) { answer(Reply::json(chosen)); });
    } else if (plugin == "opener" && command == "open_url") {
      const std::string url = args.text("url");
      if (args.optional_text("with")) throw CommandError("opening with a named program is not allowed");
      if (!context::scope_allows(scopes, url)) throw CommandError("Not allowed to open url " + url);
      if (auto error = s.host->open_url(url)) throw CommandError(*error);
      answer(Reply::null());
    } else if (plugin == "window") {
      window_command(s, command, call, args, answer);
    } else if (plugin == "event") {
      event_command(s, command, args, answer);
    } else if (plugin == "notification") {
      notification_command(s, command, args, answer);
    } else if (plugin == "process" && command == "restart") {
      // Order matters: a failed schedule throws while the program is still running, and the reply
      // is given before the exit is requested.
      if (auto error = s.host->schedule_restart()) throw CommandError(*error);
      answer(Reply::null());
      s.app.request_exit(0);
    } else if (plugin == "updater") {
      updater_command(s, command, answer);
    } else if (plugin == "deep-link" && command == "get_current") {
      answer(Reply::json_text(current_deep_links(s.app).dump()));
    } else {
      answer(Reply::error("Command " + call.name + " not found"));
    }
  } catch (const CommandError& e) {
    answer(Reply::error(e.what()));
  } catch (const std::exception& e) {
    answer(Reply::error(e.what()));
  }
}

}  // namespace korvel::desktop
