/*
 * Builds the program's configuration and turns its content-security policies into header text. The
 * builder fills in an AppContext with the built-in server; use_api_server can then switch it to an
 * address that parse_api_server accepted, rewriting the production policy to match. page_csp comes
 * last, adding script hashes to a copy of that policy for one page. The context holds views of the
 * embedded hash tables, so those must outlive it.
 */
#include "desktop/context/context.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cctype>

#include "build_version.hpp"

namespace korvel::desktop::context {

std::string render_csp(const CspPolicy& policy) {
  std::string out;
  for (const auto& [name, sources] : policy) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const auto& source : sources) out += " " + source;
  }
  return out;
}

// The pointer refers into the windows vector, so adding or removing windows can invalidate it. An
// unknown label gives null.
const WindowConfig* AppContext::window(std::string_view label) const {
  for (const auto& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

std::optional<RgbaImage> decode_png(const std::uint8_t* data, std::size_t size) {
  // The stream reads the caller's bytes in place and does not free them, so they must stay alive
  // until the pixbuf has been made.
  GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  if (!pixbuf) return std::nullopt;
  // Makes a new pixbuf with 4 channels, so the copy below can rely on 4 bytes a pixel. FALSE means
  // no colour is turned transparent; pixels without alpha become opaque.
  GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  g_object_unref(pixbuf);
  if (!with_alpha) return std::nullopt;

  RgbaImage image;
  image.width = gdk_pixbuf_get_width(with_alpha);
  image.height = gdk_pixbuf_get_height(with_alpha);
  const int stride = gdk_pixbuf_get_rowstride(with_alpha);
  const guchar* pixels = gdk_pixbuf_read_pixels(with_alpha);
  image.rgba.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int y = 0; y < image.height; ++y) {
    // Rows are copied one by one because the source may pad them to its stride, while the result
    // is packed. In a 3 x 2 image, row 1 is read at offset stride and written at 12, and the whole
    // takes 24 bytes.
    std::copy_n(pixels + static_cast<std::ptrdiff_t>(y) * stride, image.width * 4,
                image.rgba.begin() + static_cast<std::ptrdiff_t>(y) * image.width * 4);
  }
  g_object_unref(with_alpha);
  return image;
}

std::string page_csp(const AppContext& context, std::string_view key) {
  CspPolicy policy = context.csp;
  const auto page = page_hash_sources(EmbeddedFileTable{context.assets, context.script_hashes, context.page_hashes}, key);
  // Only an existing script-src is extended; a policy without one gets no hashes. The context's
  // own policy stays unchanged, so one page's inline hashes don't reach another page.
  for (auto& [name, sources] : policy) {
    if (name != "script-src") continue;
    for (const auto source : context.script_hashes) sources.emplace_back(source);
    for (const auto source : page) sources.emplace_back(source);
  }
  return render_csp(policy);
}

namespace {

// A string may hold one source or several separated by spaces, since render_csp joins them with
// spaces anyway. The server's two origins go into connect-src as they are, so they must not
// contain spaces or semicolons.
CspPolicy production_csp(const ApiServer& server) {
  return {
      {"base-uri", {"'none'"}},
      {"connect-src", {"'self'", "ipc:", "http://ipc.localhost", server.origin, server.websocket_origin}},
      {"default-src", {"'self'"}},
      {"font-src", {"'self' data:"}},
      {"form-action", {"'none'"}},
      {"frame-src", {"https://" KORVEL_DOC_VIEWER_HOST}},
      {"img-src", {"'self' blob: data: https:"}},
      {"object-src", {"'none'"}},
      {"script-src", {"'self'", "https://" KORVEL_API_SCRIPT_HOST}},
      {"style-src", {"'self' 'unsafe-inline'"}},
      {"worker-src", {"'self' blob:"}},
  };
}

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

ApiServer built_in_api_server() { return {"https://" KORVEL_API_HOST, "wss://" KORVEL_API_HOST}; }

std::optional<ApiServer> parse_api_server(std::string_view address) {
  std::string_view scheme;
  for (std::string_view candidate : {"https", "http"}) {
    if (address.starts_with(candidate) && address.substr(candidate.size()).starts_with("://")) {
      scheme = candidate;
      break;
    }
  }
  if (scheme.empty()) return std::nullopt;
  std::string_view rest = address.substr(scheme.size() + 3);
  // Drops one slash only; a second slash or a path stays in the text and fails the checks below.
  if (rest.ends_with('/')) rest.remove_suffix(1);
  std::string_view host = rest;
  std::string_view port;
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    // A close at index 1 is the empty "[]".
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    const std::string_view inside = rest.substr(1, close - 1);
    if (!std::all_of(inside.begin(), inside.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; })) {
      return std::nullopt;
    }
    host = rest.substr(0, close + 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return std::nullopt;
      port = after.substr(1);
      if (!is_digits(port)) return std::nullopt;
    }
  } else {
    // Splits at the first colon, so an IPv6 address without brackets fails: "::1" leaves ":1" as
    // the port, which is not all digits. A colon with no port after it is refused too.
    if (const auto colon = rest.find(':'); colon != std::string_view::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
      if (!is_digits(port)) return std::nullopt;
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), is_host_char) || host.front() == '.' ||
        host.front() == '-') {
      return std::nullopt;
    }
  }
  // The length is tested first, which keeps the number small enough for stoul. "65535" passes,
  // "65536" doesn't.
  if (!port.empty() && (port.size() > 5 || std::stoul(std::string(port)) > 65535)) return std::nullopt;
  const std::string authority = std::string(rest);
  return ApiServer{std::string(scheme) + "://" + authority, (scheme == "https" ? "wss://" : "ws://") + authority};
}

void use_api_server(AppContext& context, ApiServer server) {
  // The policy must be built before the server is moved from. It replaces the whole production
  // policy, so earlier edits to csp are lost; dev_csp is left alone.
  context.csp = production_csp(server);
  context.api_server = std::move(server);
}

AppContext build_app_context_from(const EmbeddedFileTable& table, std::span<const std::uint8_t> icon_png,
                                  std::span<const std::string_view> own_commands) {
  AppContext c = build_app_context_with(table.files, icon_png, own_commands);
  // The spans are views, not copies. A context from build_app_context_with alone has them empty,
  // so page_csp then has no script-file hashes to add.
  c.script_hashes = table.script_hashes;
  c.page_hashes = table.page_hashes;
  return c;
}

AppContext build_app_context_with(EmbeddedFiles assets, std::span<const std::uint8_t> icon_png,
                                  std::span<const std::string_view> own_commands) {
  AppContext c;
  c.product_name = "Korvel";
  c.version = KORVEL_VERSION;
  c.identifier = KORVEL_APP_IDENTIFIER;
  c.package_name = "korvel-desktop";
  c.description = "Local-first Markdown notes, kept in step with your account";

  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Korvel";
  main.width = 1280;
  main.height = 820;
  main.min_width = 720;
  main.min_height = 480;
  c.windows.push_back(main);

  // Sets the server and the production policy together, so the two agree from the start.
  use_api_server(c, built_in_api_server());
  c.dev_csp = {
      {"connect-src", {"'self' ipc: http://ipc.localhost http://localhost:* ws://localhost:*"}},
      {"default-src", {"'self'"}},
      {"font-src", {"'self' data:"}},
      {"frame-src", {"'none'"}},
      {"img-src", {"'self' blob: data: https: http://localhost:*"}},
      {"object-src", {"'none'"}},
      {"script-src", {"'self' 'unsafe-inline'"}},
      {"style-src", {"'self' 'unsafe-inline'"}},
      {"worker-src", {"'self' blob:"}},
  };
  c.dev_url = "http://localhost:5175/";
  c.frontend_dist = "../../web/dist-desktop";
  c.capabilities = {"default", "about"};
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  c.external_binaries = {"binaries/korvel"};
  c.deep_link_schemes = {"korvel"};
  c.updater.endpoints = {"https://" KORVEL_UPDATE_HOST "/korveldesktop/latest.json"};
  c.updater.pubkey = KORVEL_UPDATE_PUBKEY;
  c.updater.install_mode = "passive";
  c.permissions = build_permissions(own_commands);
  c.default_window_icon = decode_png(icon_png.data(), icon_png.size());
  c.assets = assets;
  return c;
}

}  // namespace korvel::desktop::context
