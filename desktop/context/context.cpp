#include "desktop/context/context.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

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

const WindowConfig* AppContext::window(std::string_view label) const {
  for (const auto& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

std::optional<RgbaImage> decode_png(const std::uint8_t* data, std::size_t size) {
  GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), nullptr);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
  g_object_unref(stream);
  if (!pixbuf) return std::nullopt;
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
    std::copy_n(pixels + static_cast<std::ptrdiff_t>(y) * stride, image.width * 4,
                image.rgba.begin() + static_cast<std::ptrdiff_t>(y) * image.width * 4);
  }
  g_object_unref(with_alpha);
  return image;
}

std::string page_csp(const AppContext& context, std::string_view key) {
  CspPolicy policy = context.csp;
  const auto page = page_hash_sources(EmbeddedFileTable{context.assets, context.script_hashes, context.page_hashes}, key);
  for (auto& [name, sources] : policy) {
    if (name != "script-src") continue;
    for (const auto source : context.script_hashes) sources.emplace_back(source);
    for (const auto source : page) sources.emplace_back(source);
  }
  return render_csp(policy);
}

AppContext build_app_context_from(const EmbeddedFileTable& table, std::span<const std::uint8_t> icon_png) {
  AppContext c = build_app_context_with(table.files, icon_png);
  c.script_hashes = table.script_hashes;
  c.page_hashes = table.page_hashes;
  return c;
}

AppContext build_app_context_with(EmbeddedFiles assets, std::span<const std::uint8_t> icon_png) {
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

  const std::string api_host = KORVEL_API_HOST;
  c.csp = {
      {"base-uri", {"'none'"}},
      {"connect-src", {"'self'", "ipc:", "http://ipc.localhost", "https://" + api_host, "wss://" + api_host}},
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
  c.permissions = build_permissions();
  c.default_window_icon = decode_png(icon_png.data(), icon_png.size());
  c.assets = assets;
  return c;
}

}  // namespace korvel::desktop::context
