#pragma once
// The desktop program's built-in configuration: identity, the configured window, the
// content-security policies, the deep-link and updater settings, the default window icon and the
// embedded web files. Built once at start (on a thread of its own) and read-only afterwards.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "desktop/context/embedded_files.hpp"
#include "desktop/context/permissions.hpp"

namespace korvel::desktop::context {

struct WindowConfig {
  std::string label;
  std::string url;  // an embedded file, relative to the web files' root
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool center = false;
  bool create = true;
  // Files dragged onto the window reach the page as HTML drag-and-drop events.
  bool drag_drop_enabled = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool focus = true;
  bool visible = true;
  bool decorations = true;
  bool focusable = true;
  bool shadow = true;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> theme;  // none: follows the system
  bool hidden_title = false;         // the ordinary visible title bar
  // The web view keeps its storage (local storage, IndexedDB) between runs.
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  // Our files are served on the program's own scheme, not an https form of it.
  bool use_https_scheme = false;
  bool allow_link_preview = true;
};

// Directive name to its sources, in the order the policy is written.
using CspPolicy = std::vector<std::pair<std::string, std::vector<std::string>>>;

// "name src src; name src ..." in the policy's order.
std::string render_csp(const CspPolicy& policy);

// A decoded image: width x height pixels, 4 bytes each (R, G, B, A), rows top-down.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// The product's API server that the web interface talks to, as an origin without a path
// ("https://api.korvel.app", "http://127.0.0.1:8080"), and the same host's websocket origin
// ("wss://...", "ws://...") for the realtime and co-editing sockets.
struct ApiServer {
  std::string origin;
  std::string websocket_origin;
  bool operator==(const ApiServer&) const = default;
};

// The build's server: https on the KORVEL_API_HOST build setting.
ApiServer built_in_api_server();

// A server given at run time (KORVEL_SERVER): "http://" or "https://", a host name, an IPv4
// address or a bracketed IPv6 address, an optional port, and nothing after but one "/". Nothing
// for anything else, so the value can never carry other sources into the page policy.
std::optional<ApiServer> parse_api_server(std::string_view address);

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  // Base64 of a two-line minisign public-key file; empty when the build names no key, and then
  // no update is ever accepted.
  std::string pubkey;
  std::string install_mode;  // "passive": an installer with a progress bar and no questions
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string description;
  std::vector<WindowConfig> windows;
  ApiServer api_server;  // the interface's server; connect-src allows exactly it
  CspPolicy csp;         // production policy
  CspPolicy dev_csp;  // only for a page loaded from the development server
  std::string dev_url;
  std::string frontend_dist;  // relative to the desktop program's source folder
  std::vector<std::string> capabilities;
  std::vector<std::string> bundle_icons;
  std::vector<std::string> external_binaries;
  std::vector<std::string> deep_link_schemes;
  UpdaterConfig updater;
  std::optional<RgbaImage> default_window_icon;  // none when the built-in icon cannot be decoded
  EmbeddedFiles assets;
  std::span<const std::string_view> script_hashes;  // one per embedded script file, sorted
  std::span<const PageHashSources> page_hashes;     // per HTML file, its inline scripts
  Permissions permissions;

  const WindowConfig* window(std::string_view label) const;
};

// The policy an HTML file is served with: the production policy with script-src extended by every
// script file's hash source and the page's own inline-script sources.
std::string page_csp(const AppContext& context, std::string_view key);

// Points the context at another API server: the server and the production policy's connect-src.
void use_api_server(AppContext& context, ApiServer server);

// The context over the embedded files and the icon's PNG bytes that the caller hands over (the
// program's generated table and compiled-in icon, or a test's), with the permissions of the
// program's own commands (the dispatch table's names). Never fails on its data; an icon that cannot
// be decoded leaves default_window_icon empty. The server is the built-in one.
AppContext build_app_context_with(EmbeddedFiles assets, std::span<const std::uint8_t> icon_png,
                                  std::span<const std::string_view> own_commands);
AppContext build_app_context_from(const EmbeddedFileTable& table, std::span<const std::uint8_t> icon_png,
                                  std::span<const std::string_view> own_commands);

// The program's context with its generated table of web files (only in the desktop program).
AppContext build_app_context(std::span<const std::string_view> own_commands);

// The PNG bytes of the default window icon compiled into the program (icon.cpp; the program and
// the tests build it with the real icon, one test program with bytes that are no image).
std::span<const std::uint8_t> builtin_icon_png();

// Decodes a PNG into RGBA; nothing when it is not a readable image.
std::optional<RgbaImage> decode_png(const std::uint8_t* data, std::size_t size);

}  // namespace korvel::desktop::context
