#pragma once
// The application settings file, settings.json in the configuration folder. Never cached: every
// user reads it afresh and every change rewrites the whole file.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/lib/app.hpp"

namespace korvel::desktop {

struct McpSettings {
  bool enabled = false;
  std::uint16_t port = 7373;
  bool read_only = false;
  std::vector<std::string> excluded_vaults;            // in the order given, repeats kept
  std::map<std::string, std::uint16_t> vault_ports;    // ascending byte order of the vault id

  bool operator==(const McpSettings&) const = default;
};

struct DesktopNotifications {
  bool comment = true;
  bool share = true;
  bool mention = true;
  bool resolved = true;

  bool operator==(const DesktopNotifications&) const = default;
};

struct AppSettings {
  bool tray_icon = true;
  bool keep_running = true;
  bool auto_update = true;
  McpSettings mcp;
  DesktopNotifications notifications;

  bool operator==(const AppSettings&) const = default;
};

// The keys of the settings' records, as the file and the settings commands name them.
inline constexpr std::string_view kAppSettingsKeys[] = {"trayIcon", "keepRunning", "autoUpdate", "mcp", "notifications"};
inline constexpr std::string_view kMcpSettingsKeys[] = {"enabled", "port", "readOnly", "excludedVaults", "vaultPorts"};
inline constexpr std::string_view kNotificationsKeys[] = {"comment", "share", "mention", "resolved"};

// <config folder>/settings.json, or nothing when no configuration folder is known.
std::optional<std::filesystem::path> app_settings_path(const App& app);

// Holds the one process-wide lock of settings.json. A caller that reads, changes and saves holds
// one across the whole sequence and hands it to the load and the save, so that no other change is
// lost in between; the lock is not re-entrant, so those calls do not take it again. Loads and
// saves without one take the lock themselves.
class SettingsLock {
 public:
  SettingsLock();

 private:
  std::unique_lock<std::mutex> lock_;
};

// The file's record; anything that goes wrong (no folder, no file, unreadable, invalid) gives the
// defaults, silently and without touching the file.
AppSettings load_app_settings(const App& app);
AppSettings load_app_settings(const App& app, const SettingsLock& held);
AppSettings load_app_settings_from(const std::filesystem::path& file);

// Writes the whole record in place. Gives nothing on success, else the error text ("no config
// folder", or the system's error). A file that is there but unreadable or invalid is first set
// aside as "settings.json.invalid-<UTC time>" so that a hand-edited file with a slip is not lost;
// when that rename fails the save fails and the file stays.
[[nodiscard]] std::optional<std::string> save_app_settings(const App& app, const AppSettings& settings);
[[nodiscard]] std::optional<std::string> save_app_settings(const App& app, const AppSettings& settings,
                                                           const SettingsLock& held);
[[nodiscard]] std::optional<std::string> save_app_settings_to(const std::filesystem::path& file,
                                                              const AppSettings& settings);

// The file's exact text and the strict reader, for tests and for callers with their own bytes.
std::string write_app_settings(const AppSettings& settings);
std::optional<AppSettings> parse_app_settings(std::string_view bytes);

}  // namespace korvel::desktop
