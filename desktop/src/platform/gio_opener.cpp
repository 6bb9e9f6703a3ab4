#include "desktop/src/platform/gio_opener.hpp"

#include <gio/gio.h>

namespace korvel::desktop {
namespace {

std::string take_error(GError* error, const char* fallback) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

std::optional<std::string> GioOpener::reveal_folder(const std::filesystem::path& folder) {
  GError* error = nullptr;
  // g_filename_to_uri percent-encodes every byte that needs it, so any folder name is safe here.
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, &error);
  if (uri == nullptr) return take_error(error, "the folder has no URI");
  const gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  g_free(uri);
  if (ok) return std::nullopt;
  return take_error(error, "no application opens folders");
}

}  // namespace korvel::desktop
