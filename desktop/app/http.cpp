/*
 * Builds and takes apart the addresses of our pages and command calls as plain strings, so no
 * WebKit type is needed here.
 */
#include "desktop/app/http.hpp"

#include "common/ascii.hpp"

namespace korvel::desktop::shell {

std::string app_url(std::string_view path) {
  std::string url(kAppOrigin);
  url += '/';
  url += path;
  return url;
}

bool is_app_url(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  const std::string_view rest = uri.substr(kAppOrigin.size());
  // "korvel-app://localhost.example/" or "korvel-app://localhost:1/" are not ours.
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

std::string uri_path(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string_view rest = uri.substr(scheme_end + 3);
  const auto end = rest.find_first_of("?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return "/";
  return *ascii::percent_decode(rest.substr(slash));
}

}  // namespace korvel::desktop::shell
