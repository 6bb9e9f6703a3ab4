/*
 * Builds the permission tables and decides calls against them. build_permissions fills three
 * things: manifests describing the permissions of each group, a command table listing the windows
 * granted each command, and the scopes that some grants name. check_call reads the command table
 * and the scopes but not the manifests, so a change to a manifest alone alters no decision made
 * here. The scopes it collects are meant for scope_allows, which matches an address against their
 * patterns.
 */
#include "desktop/context/permissions.hpp"

#include <algorithm>
#include <utility>

namespace korvel::desktop::context {
namespace {

// Identifiers use dashes where commands use underscores: "set_title" becomes "set-title". The
// command lists and the grant keys keep the underscores.
std::string dashed(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// "allow-<command>" and "deny-<command>" for each command.
template <class Commands>
PermissionManifest manifest_of(const Commands& commands) {
  // The default set stays unset here; callers that want one assign it afterwards. Entries are
  // stored by identifier, so two names that differ only in "_" and "-" would share one pair, and
  // the later would win.
  PermissionManifest m;
  for (const auto& command : commands) {
    const std::string allow = "allow-" + dashed(command);
    const std::string deny = "deny-" + dashed(command);
    m.permissions[allow] = Permission{allow, {std::string(command)}, {}, std::nullopt};
    m.permissions[deny] = Permission{deny, {}, {std::string(command)}, std::nullopt};
  }
  return m;
}

// Must spell identifiers exactly as manifest_of does, since a default set refers to permissions by
// these strings. Nothing checks that a name given here also has a permission.
std::vector<std::string> allow_ids(const std::vector<std::string>& commands) {
  std::vector<std::string> out;
  for (const auto& c : commands) out.push_back("allow-" + dashed(c));
  return out;
}

const std::vector<std::string> kAppCommands = {
    "version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
    "supports_multiple_windows", "app_hide", "app_show", "default_window_icon", "exit",
    "fetch_data_store_identifiers", "remove_data_store", "set_app_theme", "set_dock_visibility"};

const std::vector<std::string> kMenuCommands = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
    "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
    "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"};

const std::vector<std::string> kTrayCommands = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
    "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"};

const std::vector<std::string> kWebviewCommands = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize", "set_webview_background_color",
    "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
    "webview_hide", "webview_position", "webview_show", "webview_size"};

const std::vector<std::string> kWindowCommands = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor", "cursor_position",
    "destroy", "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
    "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
    "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible", "maximize",
    "minimize", "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "request_user_attention",
    "scale_factor", "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
    "set_badge_count", "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab",
    "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects",
    "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_fullscreen_on_monitor", "set_icon",
    "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
    "set_overlay_icon", "set_position", "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
    "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
    "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging", "theme", "title",
    "toggle_maximize", "unmaximize", "unminimize"};

// This list feeds the grants below as well as the manifest: a name added here can at once be
// called from the main window.
const std::vector<std::string> kNotificationCommands = {
    "is_permission_granted", "request_permission", "notify", "register_action_types", "register_listener",
    "remove_listener", "cancel", "get_pending", "remove_active", "get_active", "check_permissions", "show", "batch",
    "list_channels", "delete_channel", "create_channel", "permission_state"};

// The updater and event lists are also looped over for the grants, there for both windows, so
// adding a name to either widens what "main" and "about" may call.
const std::vector<std::string> kUpdaterCommands = {"check", "download", "install", "download_and_install", "can_install"};
const std::vector<std::string> kEventCommands = {"listen", "unlisten", "emit", "emit_to"};

// The shell's built-in groups as the table names them ("plugin:window|close"), and the
// platform services.
const std::vector<std::string> kProviders = {"app",      "event",    "image",  "menu",         "path",
                                             "resources", "tray",    "webview", "window",      "autostart",
                                             "deep-link", "dialog",  "notification", "opener", "process",
                                             "updater"};

constexpr std::string_view kAclRefusal = "Command {} not allowed by ACL";

std::string refusal(std::string_view key) {
  std::string text(kAclRefusal);
  // For the key "plugin:window|show" the text becomes "Command plugin:window|show not allowed by
  // ACL".
  text.replace(text.find("{}"), 2, key);
  return text;
}

}  // namespace

// The manifests are filled first, then the grants. The two halves are separate: putting a command
// in a default set lets no window call it until a grant names it too.
Permissions build_permissions(std::span<const std::string_view> own_commands) {
  Permissions p;

  // The program's own commands: no default set, so nothing is granted without naming it.
  p.manifests["__app-acl__"] = manifest_of(own_commands);

  auto core_group = [&](const std::string& group, const std::vector<std::string>& commands,
                        const std::vector<std::string>& defaults) {
    PermissionManifest m = manifest_of(commands);
    m.default_set = allow_ids(defaults);
    p.manifests["core:" + group] = std::move(m);
  };
  {
    PermissionManifest core;
    // The set is optional, so it needs an empty list before the loop can append through it. Its
    // entries name the default sets of the other groups, such as "core:path:default", not single
    // permissions.
    core.default_set = std::vector<std::string>{};
    for (const char* group : {"path", "event", "window", "webview", "app", "image", "resources", "menu", "tray"}) {
      core.default_set->push_back(std::string("core:") + group + ":default");
    }
    p.manifests["core"] = std::move(core);
  }
  // The defaults are the first eight of the sixteen commands; exit, hiding and showing, and the
  // data store, theme and dock commands are left out.
  core_group("app", kAppCommands,
             {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
              "supports_multiple_windows"});
  core_group("event", kEventCommands, kEventCommands);
  core_group("image", {"new", "from_bytes", "from_path", "rgba", "size"},
             {"new", "from_bytes", "from_path", "rgba", "size"});
  core_group("menu", kMenuCommands, kMenuCommands);
  core_group("path",
             {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"},
             {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"});
  core_group("resources", {"close"}, {"close"});
  core_group("tray", kTrayCommands, kTrayCommands);
  core_group("webview", kWebviewCommands,
             {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"});
  // Defaults that only report state, apart from internal_toggle_maximize. Commands that change a
  // window, such as close or set_title, need a permission of their own.
  core_group("window", kWindowCommands,
             {"get_all_windows", "scale_factor",     "inner_position",   "outer_position",  "inner_size",
              "outer_size",      "is_fullscreen",    "is_minimized",     "is_maximized",    "is_focused",
              "is_decorated",    "is_resizable",     "is_maximizable",   "is_minimizable",  "is_closable",
              "is_visible",      "is_enabled",       "title",            "current_monitor", "primary_monitor",
              "monitor_from_point", "available_monitors", "cursor_position", "theme",        "is_always_on_top",
              "activity_name",   "scene_identifier", "internal_toggle_maximize"});

  auto plugin = [&](const std::string& name, const std::vector<std::string>& commands,
                    const std::vector<std::string>& defaults) -> PermissionManifest& {
    PermissionManifest m = manifest_of(commands);
    m.default_set = allow_ids(defaults);
    // Returns the stored manifest, not a copy, so that the dialog and opener blocks can add to it
    // in place.
    return p.manifests[name] = std::move(m);
  };
  plugin("autostart", {"enable", "disable", "is_enabled"}, {"enable", "disable", "is_enabled"});
  plugin("deep-link", {"get_current", "is_registered", "register", "unregister"}, {"get_current"});
  {
    PermissionManifest& dialog = plugin("dialog", {"message", "open", "save"}, {"message", "save", "open"});
    // Asking and confirming are message boxes with other buttons.
    for (const char* kind : {"ask", "confirm"}) {
      // "allow-ask" permits the command "message"; there is no command called "ask" or "confirm",
      // so manifest_of could not have made these entries.
      dialog.permissions[std::string("allow-") + kind] = Permission{std::string("allow-") + kind, {"message"}, {}, {}};
      dialog.permissions[std::string("deny-") + kind] = Permission{std::string("deny-") + kind, {}, {"message"}, {}};
    }
  }
  plugin("notification", kNotificationCommands, kNotificationCommands);
  {
    // The empty default list is replaced below, because one of its members, "allow-default-urls",
    // does not come from a command.
    PermissionManifest& opener = plugin("opener", {"open_url", "open_path", "reveal_item_in_dir"}, {});
    // Lists no commands, only address patterns. They are wider than the scopes set with the grants
    // below, and those are the ones check_call hands out.
    opener.permissions["allow-default-urls"] =
        Permission{"allow-default-urls", {}, {}, ScopeEntries{{"mailto:*", "tel:*", "http://*", "https://*"}, {}}};
    opener.default_set = std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"};
  }
  plugin("process", {"exit", "restart"}, {"exit", "restart"});
  plugin("updater", kUpdaterCommands, kUpdaterCommands);

  // The resolved table: what each window may call, and nothing else.
  auto grant = [&](const std::string& key, const std::string& window, std::optional<std::string> scope = {}) {
    // Grants for one key add up, one entry per window. The first field is true in all of them, so
    // a call that check_call is told is not local matches none.
    p.commands[key].push_back(Grant{true, window, std::move(scope)});
  };
  for (const auto command : own_commands) {
    // Own commands are keyed by their bare name, without a "plugin:" prefix. A new one goes to the
    // main window unless it is singled out here.
    grant(std::string(command), command == "about_info" ? "about" : "main");
  }
  grant("plugin:deep-link|get_current", "main");
  for (const auto& command : kNotificationCommands) grant("plugin:notification|" + command, "main");
  grant("plugin:window|internal_toggle_maximize", "main");
  grant("plugin:window|set_title", "main");
  grant("plugin:window|close", "about");
  for (const std::string window : {"main", "about"}) {
    grant("plugin:app|version", window);
    // Plain messages, questions and confirmations are each granted.
    for (int i = 0; i < 3; ++i) grant("plugin:dialog|message", window);
    for (const auto& command : kEventCommands) grant("plugin:event|" + command, window);
    // Each window gets its own scope, "opener:main" and "opener:about", so one can be narrowed
    // without touching the other. The grant holds only this name, which is looked up at the time
    // of the call.
    const std::string scope_id = "opener:" + window;
    grant("plugin:opener|open_url", window, scope_id);
    // Only https and mail links leave the program; http and tel are not granted.
    p.scopes[scope_id] = ScopeEntries{{"https://*", "mailto:*"}, {}};
    grant("plugin:process|restart", window);
    for (const auto& command : kUpdaterCommands) grant("plugin:updater|" + command, window);
    grant("plugin:window|set_theme", window);
    grant("plugin:window|start_dragging", window);
  }
  return p;
}

// Gives the part between the prefix and the bar: "plugin:window|close" yields "window". Without a
// bar the whole rest is the name, and a key without the prefix yields nothing.
std::optional<std::string> plugin_of(std::string_view key) {
  if (!key.starts_with("plugin:")) return std::nullopt;
  std::string_view rest = key.substr(7);
  return std::string(rest.substr(0, rest.find('|')));
}

// The decision holds pointers into permissions.scopes, so the permissions must outlive it and stay
// unchanged while it is in use.
AclDecision check_call(const Permissions& permissions, std::string_view key, std::string_view window, bool local,
                       bool is_own_command) {
  AclDecision decision;
  const auto provider = plugin_of(key);
  const auto it = permissions.commands.find(std::string(key));
  // A key that no window was granted has three outcomes: an unknown plugin is reported as not
  // found, a name that is neither a plugin call nor an own command is let through, and the rest is
  // refused.
  if (it == permissions.commands.end()) {
    if (provider && std::find(kProviders.begin(), kProviders.end(), *provider) == kProviders.end()) {
      decision.error = "plugin " + *provider + " not found";
    } else if (!provider && !is_own_command) {
      // Not a command at all: the dispatcher gives its own answer.
      decision.allowed = true;
    } else {
      decision.error = refusal(key);
    }
    return decision;
  }
  // The loop does not stop at the first match, because each matching grant may add a scope.
  for (const Grant& g : it->second) {
    if (g.local != local || g.window != window) continue;
    decision.allowed = true;
    if (g.scope_id) {
      // A scope name without an entry adds nothing: the call stays allowed, but scope_allows then
      // has no pattern to accept an address with.
      const auto scope = permissions.scopes.find(*g.scope_id);
      if (scope != permissions.scopes.end()) decision.scopes.push_back(&scope->second);
    }
  }
  // Reached when the key is granted, but not to this caller: "plugin:window|close" belongs to
  // "about", so "main" is refused.
  if (!decision.allowed) decision.error = refusal(key);
  return decision;
}

// The pattern must cover the whole text. "*" stands for any run of characters, including none;
// there is no other wildcard, and case matters.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with back-tracking to the last "*": linear in practice, never
  // exponential.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for nothing. Its place and the text position are kept so that a
      // later mismatch can return here.
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the last star take one more character and tries again. With "a*c" and "abcc" the star
      // grows from nothing to "b" and then to "bc", after which the final "c" matches.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// One matching deny pattern in any scope refuses the address, whatever the order of the scopes.
// That is why an allow match is only noted and the search goes on. With no scopes at all the
// answer is false.
bool scope_allows(const std::vector<const ScopeEntries*>& scopes, std::string_view address) {
  bool allowed = false;
  for (const ScopeEntries* scope : scopes) {
    for (const auto& pattern : scope->deny) {
      if (glob_match(pattern, address)) return false;
    }
    for (const auto& pattern : scope->allow) {
      if (glob_match(pattern, address)) allowed = true;
    }
  }
  return allowed;
}

}  // namespace korvel::desktop::context
