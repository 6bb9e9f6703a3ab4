/*
 * Writes a desktop entry that lists the program's URL schemes, then makes that entry the default
 * handler for each scheme in turn. The entry's file name doubles as its GIO id, so one string
 * names the file, loads it and tells whether a scheme already points here. An empty scheme list is
 * a success with nothing to do, and the first failure ends the run with its text.
 */
#include "desktop/app/deep_link_xdg.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "desktop/app/deep_link.hpp"
#include "desktop/src/platform/install_layout.hpp"

namespace korvel::desktop {

std::optional<std::string> register_deep_link_schemes(const context::AppContext& context) {
  if (context.deep_link_schemes.empty()) return std::nullopt;
  // Through `current` for an installed copy, so the handler survives updates.
  const std::filesystem::path exe = launch_path(own_executable());
  if (exe.empty()) return "cannot find the program's own path";

  const std::string file_name = deep_link_desktop_file_name(context.package_name);
  const std::filesystem::path applications = std::filesystem::path(g_get_user_data_dir()) / "applications";
  if (auto error = write_deep_link_desktop_file(
          applications, file_name, deep_link_desktop_entry(exe, context.product_name, context.deep_link_schemes))) {
    return error;
  }

  // Looked up by id, so the file must already be written.
  GDesktopAppInfo* info = g_desktop_app_info_new(file_name.c_str());
  if (info == nullptr) return "the system does not list " + file_name;
  std::optional<std::string> failure;
  for (const auto& scheme : context.deep_link_schemes) {
    const std::string type = "x-scheme-handler/" + scheme;
    // Only when another handler (or none) is the default: mimeapps.list is not rewritten each start.
    GAppInfo* current = g_app_info_get_default_for_type(type.c_str(), FALSE);
    // The id belongs to `current`, so it is compared before the unref below.
    const bool ours = current != nullptr && g_app_info_get_id(current) != nullptr &&
                      file_name == g_app_info_get_id(current);
    if (current != nullptr) g_object_unref(current);
    if (ours) continue;
    GError* error = nullptr;
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(info), type.c_str(), &error)) {
      // Schemes set before the failure keep their new default.
      failure = error != nullptr ? std::string(error->message) : "cannot set the default handler of " + type;
      if (error != nullptr) g_error_free(error);
      break;  // later schemes are not tried
    }
  }
  g_object_unref(info);
  return failure;
}

}  // namespace korvel::desktop
