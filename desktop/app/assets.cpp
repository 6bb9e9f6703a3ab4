#include "desktop/app/assets.hpp"

#include <exception>
#include <string>

namespace korvel::desktop::shell {

std::string asset_key(std::string_view uri) {
  const std::string path = uri_path(uri);
  std::string key;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      key += '/';
      key.append(path, start, end - start);
    }
    start = end + 1;
  }
  return key.empty() ? "/index.html" : key;
}

std::optional<HttpResponse> serve_asset(const context::AppContext& context, std::string_view uri) {
  if (!is_app_url(uri)) return std::nullopt;
  const std::string key = asset_key(uri);
  const context::EmbeddedFile* file = nullptr;
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    file = context::find_embedded(context.assets, candidate);
    if (file != nullptr) break;
  }
  if (file == nullptr) return std::nullopt;

  HttpResponse response;
  response.content_type = std::string(file->content_type);
  try {
    response.body = context::decode_embedded(*file);
  } catch (const std::exception& e) {
    response.status = 500;
    response.content_type = "text/plain; charset=utf-8";
    response.body = e.what();
    return response;
  }
  if (response.content_type.starts_with("text/html")) {
    response.headers.emplace_back("Content-Security-Policy", context::page_csp(context, file->key));
  }
  response.headers.emplace_back("Content-Type", response.content_type);
  return response;
}

}  // namespace korvel::desktop::shell
