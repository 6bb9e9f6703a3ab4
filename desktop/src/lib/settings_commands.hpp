#pragma once
// The page's view of the application settings: settings.json plus whether the program starts at
// login, read with app_settings_get and changed with app_settings_set.
#include "desktop/src/lib/command.hpp"
#include "desktop/src/lib/settings.hpp"

namespace korvel::desktop {

struct AppSettingsView {
  AppSettings settings;
  bool open_at_login = false;

  bool operator==(const AppSettingsView&) const = default;
};

inline constexpr std::string_view kPortRangeText = "choose a port from 1024 to 65535";

// The settings as stored now, and the start-at-login state (false when it cannot be found out).
AppSettingsView current_settings_view(const App& app);

// The view as compact JSON, keys in the file's order with openAtLogin last.
Json write_settings_view(const AppSettingsView& view);

// Reads a view by the settings file's rules: missing keys take their defaults, unknown keys are
// skipped, openAtLogin is required. Throws CommandError with the invalid-args text for `settings`.
AppSettingsView read_settings_view(const Args& args);

// The vault ports of `next` with every stored entry it left out carried over, checked: every port
// from 1024 and none used twice (the main port counts). Throws CommandError.
void merge_and_check_ports(McpSettings& next, const McpSettings& stored);

// Commands.
Reply app_settings_get(const App& app, const CommandCall& call, const Args& args);
Reply app_settings_set(const App& app, const CommandCall& call, const Args& args);

}  // namespace korvel::desktop
