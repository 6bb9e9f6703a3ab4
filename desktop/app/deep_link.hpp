#pragma once
// korvel:// links: which launch arguments are links of our schemes, the links the program was
// started with (asked for by the page once it runs), forwarding links to the page, and the
// per-user registration of the scheme through an XDG .desktop file.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/app/lifecycle.hpp"
#include "desktop/src/lib/app.hpp"

namespace korvel::desktop {

// An absolute URL in its serialised form (scheme in lower case, leading and trailing spaces and
// control characters removed, tabs and line breaks dropped, spaces and other unsafe bytes
// percent-encoded); nothing when the text is not an absolute URL.
std::optional<std::string> parse_absolute_url(std::string_view text);

// Keeps the texts that begin with "korvel://" (exact bytes), in order.
std::vector<std::string> korvel_links(const std::vector<std::string>& texts);

// The deep-link service's reading of a launch: when, apart from the program path, the arguments
// are exactly one URL of one of `schemes`, that URL (serialised); else nothing.
std::optional<std::string> launch_url(const std::vector<std::string>& args, const std::vector<std::string>& schemes);

// The payload of the deep-link service's event: a JSON array of absolute URLs, serialised; nothing
// when the payload is anything else.
std::optional<std::vector<std::string>> read_deep_link_payload(std::string_view payload);

// Managed state of the deep-link service: the schemes it answers to and the links of the latest
// launch (the first one, or a later one a second launch handed over).
struct DeepLinks {
  std::vector<std::string> schemes;
  std::mutex mutex;
  std::optional<std::vector<std::string>> current;  // guarded by mutex
};

// The links the program was (last) opened with, as JSON: an array of URL strings, or null when
// there are none. Any thread. Null too when the service is not running.
nlohmann::json current_deep_links(const App& app);

// The deep-link service's handling of launch arguments: a URL of its schemes becomes the current
// link and is announced to on_deep_link_event. Main thread.
void handle_deep_link_launch(const App& app, WindowHost& windows, const std::vector<std::string>& args);

// Main thread. Forwards the korvel:// links among `texts` to the page as korvel://deep-link after
// focusing the main window; with none, does nothing.
void forward_deep_links(const App& app, WindowHost& windows, const std::vector<std::string>& texts);

// Listener of the service's "deep-link://new-url" event: a payload that is not a JSON array of
// absolute URLs is ignored.
void on_deep_link_event(const App& app, WindowHost& windows, std::string_view payload);

// Per-user registration of the schemes: the .desktop file's text that opens `exe` with a URL.
std::string deep_link_desktop_entry(const std::filesystem::path& exe, std::string_view name,
                                    const std::vector<std::string>& schemes);
// A value for a .desktop file's Exec key that passes `arg` as one argument, unchanged.
std::string desktop_exec_argument(std::string_view arg);
// The .desktop file's name in the applications folder.
std::string deep_link_desktop_file_name(std::string_view package_name);
// Writes the .desktop file into `applications_dir` (created when missing) unless it already holds
// the same text; an error text on failure.
std::optional<std::string> write_deep_link_desktop_file(const std::filesystem::path& applications_dir,
                                                        std::string_view file_name, const std::string& text);

}  // namespace korvel::desktop
