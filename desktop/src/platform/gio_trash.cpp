/*
 * Hands a path to GIO's trash call and turns its outcome into nothing or an error text.
 */
#include "desktop/src/platform/gio_trash.hpp"

#include <gio/gio.h>

namespace korvel::desktop {

std::optional<std::string> GioTrash::move_to_trash(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const gboolean ok = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (ok) return std::nullopt;
  // The message is copied before g_error_free releases the memory it lives in.
  std::string text = error != nullptr && error->message != nullptr ? error->message : "the trash did not answer";
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace korvel::desktop
