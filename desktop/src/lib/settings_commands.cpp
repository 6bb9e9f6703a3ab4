/*
 * Answers the page's two settings commands by joining settings.json with the start-at-login state.
 * A set request is read strictly into a view, with type failures thrown as Mismatch by the small
 * readers and turned into CommandError in one place. The new ports are then merged with the stored
 * ones and checked, and the file is saved, all under one SettingsLock. Once the lock is released
 * the tray, the login entry and the MCP service are brought in line, in that order. Both commands
 * answer with a view read afresh.
 */
#include "desktop/src/lib/settings_commands.hpp"

#include <algorithm>
#include <set>

#include "desktop/src/localmcp/local_mcp.hpp"
#include "desktop/src/platform/platform.hpp"

namespace korvel::desktop {
namespace {

// Lower ports still read as valid u16 values; they are refused afterwards, with kPortRangeText
// instead of an invalid-args text.
constexpr std::uint16_t kLowestPort = 1024;

// A reader failure: the JSON reader's description of what did not fit.
struct Mismatch {
  // Holds just the reason; read_settings_view adds the argument and command around it.
  std::string description;
};

// Null is a mismatch too: leaving a key out gives the default, giving null does not.
bool read_bool(const nlohmann::json& value) {
  if (!value.is_boolean()) throw Mismatch{describe_mismatch(value, "a boolean")};
  return value.get<bool>();
}

// Accepts 0 to 65535 and leaves the lower limit of 1024 to the later checks. 65536 and -1 fail as
// invalid values, 7373.5 as an invalid type.
std::uint16_t read_port(const nlohmann::json& value) {
  // Must come before the is_number_integer test, which is also true for unsigned numbers: a value
  // above the int64 range would be converted wrongly there.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > 65535) throw Mismatch{"invalid value: integer `" + std::to_string(n) + "`, expected u16"};
    return static_cast<std::uint16_t>(n);
  }
  if (value.is_number_integer()) {
    // A parsed literal with a minus sign; a value built in code may be signed and still fit.
    const auto n = value.get<std::int64_t>();
    if (n >= 0 && n <= 65535) return static_cast<std::uint16_t>(n);
    throw Mismatch{"invalid value: integer `" + std::to_string(n) + "`, expected u16"};
  }
  throw Mismatch{describe_mismatch(value, "u16")};
}

// Hands back the same reference, so callers can loop over its items() directly without copying the
// object.
const nlohmann::json& read_object(const nlohmann::json& value, std::string_view expected) {
  if (!value.is_object()) throw Mismatch{describe_mismatch(value, expected)};
  return value;
}

// Starts from the defaults, not from the stored settings: a request without "port" gets 7373
// whatever the file holds. Vault ports are the exception, since merge_and_check_ports brings
// stored ones back later.
McpSettings read_mcp(const nlohmann::json& value) {
  McpSettings mcp;
  for (const auto& [key, member] : read_object(value, "struct McpSettings").items()) {
    if (key == "enabled") {
      mcp.enabled = read_bool(member);
    } else if (key == "port") {
      mcp.port = read_port(member);
    } else if (key == "readOnly") {
      mcp.read_only = read_bool(member);
    } else if (key == "excludedVaults") {
      if (!member.is_array()) throw Mismatch{describe_mismatch(member, "a sequence")};
      for (const auto& item : member) {
        if (!item.is_string()) throw Mismatch{describe_mismatch(item, "a string")};
        mcp.excluded_vaults.push_back(item.get<std::string>());
      }
    } else if (key == "vaultPorts") {
      for (const auto& [id, port] : read_object(member, "a map").items()) mcp.vault_ports[id] = read_port(port);
    }
  }
  return mcp;
}

DesktopNotifications read_notifications(const nlohmann::json& value) {
  DesktopNotifications n;
  for (const auto& [key, member] : read_object(value, "struct DesktopNotifications").items()) {
    if (key == "comment") n.comment = read_bool(member);
    if (key == "share") n.share = read_bool(member);
    if (key == "mention") n.mention = read_bool(member);
    if (key == "resolved") n.resolved = read_bool(member);
  }
  return n;
}

// A known key given twice in one record is refused, as in the file; the last of a repeated vault id
// counts (the JSON value already holds it), and what the reader skips may repeat keys freely.
void refuse_repeated_fields(const RepeatedKeys& repeats) {
  // The path holds the keys leading to the record with the repeat: empty at the top, "mcp" for a
  // key inside it. A repeated vault id lies one level deeper and so matches none of the cases.
  // openAtLogin is named separately because kAppSettingsKeys lists the file's keys, and it is not
  // one of them.
  auto known = [](const auto& keys, std::string_view key) { return std::ranges::find(keys, key) != std::end(keys); };
  for (const RepeatedKey& repeat : repeats) {
    const auto& path = repeat.path;
    const bool refused =
        (path.empty() && (repeat.key == "openAtLogin" || known(kAppSettingsKeys, repeat.key))) ||
        (path.size() == 1 && path[0] == "mcp" && known(kMcpSettingsKeys, repeat.key)) ||
        (path.size() == 1 && path[0] == "notifications" && known(kNotificationsKeys, repeat.key));
    if (refused) throw Mismatch{"duplicate field `" + repeat.key + "`"};
  }
}

// A wrong type is reported ahead of a missing openAtLogin, because the members are read first.
AppSettingsView read_view(const nlohmann::json& value) {
  AppSettingsView view;
  bool open_at_login_seen = false;
  for (const auto& [key, member] : read_object(value, "struct AppSettingsView").items()) {
    if (key == "trayIcon") {
      view.settings.tray_icon = read_bool(member);
    } else if (key == "keepRunning") {
      view.settings.keep_running = read_bool(member);
    } else if (key == "autoUpdate") {
      view.settings.auto_update = read_bool(member);
    } else if (key == "mcp") {
      view.settings.mcp = read_mcp(member);
    } else if (key == "notifications") {
      view.settings.notifications = read_notifications(member);
    } else if (key == "openAtLogin") {
      view.open_at_login = read_bool(member);
      open_at_login_seen = true;
    }
  }
  if (!open_at_login_seen) throw Mismatch{"missing field `openAtLogin`"};
  return view;
}

// Starting from an object makes an empty map come out as {} and not null.
Json ports_json(const std::map<std::string, std::uint16_t>& ports) {
  Json out = Json::object();
  for (const auto& [id, port] : ports) out[id] = port;
  return out;
}

// Order counts in excluded_vaults, so the same vaults listed in another order are a change.
bool mcp_changed(const McpSettings& a, const McpSettings& b) {
  return a.enabled != b.enabled || a.port != b.port || a.read_only != b.read_only ||
         a.excluded_vaults != b.excluded_vaults || a.vault_ports != b.vault_ports;
}

}  // namespace

AppSettingsView current_settings_view(const App& app) {
  AppSettingsView view;
  view.settings = load_app_settings(app);
  if (Autostart* autostart = app.platform().autostart.get()) {
    // A failed query reads as off, and so does a platform without autostart.
    const auto query = autostart->is_enabled();
    view.open_at_login = !query.error && query.enabled;
  }
  return view;
}

Json write_settings_view(const AppSettingsView& view) {
  const AppSettings& s = view.settings;
  // Keys appear in the reply in the order they are assigned here.
  Json mcp = Json::object();
  mcp["enabled"] = s.mcp.enabled;
  mcp["port"] = s.mcp.port;
  mcp["readOnly"] = s.mcp.read_only;
  mcp["excludedVaults"] = s.mcp.excluded_vaults;
  mcp["vaultPorts"] = ports_json(s.mcp.vault_ports);
  Json notifications = Json::object();
  notifications["comment"] = s.notifications.comment;
  notifications["share"] = s.notifications.share;
  notifications["mention"] = s.notifications.mention;
  notifications["resolved"] = s.notifications.resolved;
  Json out = Json::object();
  out["trayIcon"] = s.tray_icon;
  out["keepRunning"] = s.keep_running;
  out["autoUpdate"] = s.auto_update;
  out["mcp"] = std::move(mcp);
  out["notifications"] = std::move(notifications);
  out["openAtLogin"] = view.open_at_login;
  return out;
}

AppSettingsView read_settings_view(const Args& args) {
  // The argument itself: a missing one is reported inside the invalid-args text.
  std::optional<Args::Record> record;
  try {
    record.emplace(args.record("settings", "struct AppSettingsView"));
  } catch (const CommandError& e) {
    const std::string text = e.what();
    // Just the missing-key text gets wrapped; other errors from record() go on unchanged.
    if (text == args.missing_key_text("settings")) throw CommandError(args.invalid_args_text("settings", text));
    throw;
  }
  try {
    // Repeats are checked on the separate list because the parsed value holds one entry per key.
    // Doing it first also reports a duplicate ahead of a type mismatch.
    refuse_repeated_fields(record->repeats);
    return read_view(record->value);
  } catch (const Mismatch& m) {
    throw CommandError(args.invalid_args_text("settings", m.description));
  }
}

void merge_and_check_ports(McpSettings& next, const McpSettings& stored) {
  // emplace leaves existing ids alone, so the request wins: stored a=8000 with requested a=8001
  // stays 8001. An id left out of the request comes back, so omission does not remove a port.
  for (const auto& [id, port] : stored.vault_ports) next.vault_ports.emplace(id, port);
  // Seeded with the main port: with port 8000 and a=8000 the insert of a fails and is reported as
  // a clash. Carried-over entries go through the same checks, so a stored port 80 refuses the
  // change.
  std::set<std::uint16_t> used = {next.port};
  for (const auto& [id, port] : next.vault_ports) {
    if (port < kLowestPort) throw CommandError(std::string(kPortRangeText));
    if (!used.insert(port).second) {
      throw CommandError("port " + std::to_string(port) + " is already used by another vault");
    }
  }
}

Reply app_settings_get(const App& app, const CommandCall&, const Args&) {
  return Reply::json(write_settings_view(current_settings_view(app)));
}

Reply app_settings_set(const App& app, const CommandCall&, const Args& args) {
  AppSettingsView view = read_settings_view(args);
  // merge_and_check_ports tests the lower limit for vault ports alone, so the main port is checked
  // here.
  if (view.settings.mcp.port < kLowestPort) throw CommandError(std::string(kPortRangeText));

  // Declared outside the block because the MCP comparison needs it after the lock is gone.
  AppSettings old;
  {
    // Read, merge and save as one step, so a vault port that the MCP service saves meanwhile is
    // carried over rather than lost.
    SettingsLock lock;
    old = load_app_settings(app, lock);
    merge_and_check_ports(view.settings.mcp, old.mcp);
    if (auto error = save_app_settings(app, view.settings, lock)) throw CommandError(*error);
  }

  // Called after the lock is released: the shell may load the settings in response, and taking the
  // lock twice on one thread would hang.
  app.shell().set_tray_visible(view.settings.tray_icon);

  if (Autostart* autostart = app.platform().autostart.get()) {
    const auto query = autostart->is_enabled();
    std::optional<std::string> error;
    if (query.error) {
      // With the state unknown, enable when it is wanted and otherwise leave it alone. A failure
      // from here on is reported although the file is already saved and the tray switched.
      if (view.open_at_login) error = autostart->enable();
    } else if (query.enabled != view.open_at_login) {
      error = view.open_at_login ? autostart->enable() : autostart->disable();
    }
    if (error) throw CommandError(*error);
  } else if (view.open_at_login) {
    throw CommandError("start at login is not available");
  }

  // Compared after the merge, so vault ports the page left out do not count as a change. This also
  // runs when the service was turned off, which stops the companion.
  if (mcp_changed(view.settings.mcp, old.mcp)) run_mcp_server(app, local_mcp_state(app));

  // Read again because the restart may have given vaults ports and saved them.
  return Reply::json(write_settings_view(current_settings_view(app)));
}

}  // namespace korvel::desktop
