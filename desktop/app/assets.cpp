/*
 * Answers the desktop page's requests from files embedded in the program. A URL is reduced to a
 * normalized key, keys of the server's API are refused, and the rest are looked up with fallbacks
 * that end at the main page. HTML pages also get the server's origin as a meta tag and a content
 * security policy.
 */
#include "desktop/app/assets.hpp"

#include <exception>
#include <string>

namespace korvel::desktop::shell {
namespace {

// Text as an HTML attribute value in double quotes.
std::string attribute_text(std::string_view text) {
  std::string out;
  // Goes character by character, so the & of an inserted entity is not escaped again.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Matches whole segments: /v1 and /v1/x, but not /v10.
bool is_api_key(std::string_view key) { return key == "/v1" || key.starts_with("/v1/"); }

}  // namespace

// Drops empty segments: /app//x/ becomes /app/x, and a path with none left becomes /index.html.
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

// Inserts before the first closing head tag; a page without one stays unchanged.
void add_server_meta(std::string& html, std::string_view server_origin) {
  const auto head_end = html.find("</head>");
  if (head_end == std::string::npos) return;
  html.insert(head_end, "<meta name=\"" + std::string(kServerMetaName) + "\" content=\"" +
                            attribute_text(server_origin) + "\">");
}

std::optional<HttpResponse> serve_asset(const context::AppContext& context, std::string_view uri) {
  if (!is_app_url(uri)) return std::nullopt;
  const std::string key = asset_key(uri);
  // Tested on the normalized key and before the lookup, whose last fallback would otherwise answer
  // with the main page.
  if (is_api_key(key)) {
    // A call meant for the server that reached us: never answered with the page.
    HttpResponse missing;
    missing.status = 404;
    missing.content_type = "text/plain; charset=utf-8";
    missing.body = "not found";
    missing.headers.emplace_back("Content-Type", missing.content_type);
    return missing;
  }
  const context::EmbeddedFile* file = nullptr;
  // For /notes this tries /notes, /notes.html, /notes/index.html and then /index.html.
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
    add_server_meta(response.body, context.api_server.origin);
    // Uses the key of the file found, which differs from the requested key after a fallback.
    response.headers.emplace_back("Content-Security-Policy", context::page_csp(context, file->key));
  }
  response.headers.emplace_back("Content-Type", response.content_type);
  return response;
}

}  // namespace korvel::desktop::shell
