#pragma once
// The web view's requests and our answers in plain values, so that the transport rules can be
// tested without a display. The GTK shell turns these into WebKit's request and response objects.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvel::desktop::shell {

// Our web files are served on this scheme and host; never "korvel", which is the deep-link scheme.
inline constexpr std::string_view kAppScheme = "korvel-app";
inline constexpr std::string_view kAppOrigin = "korvel-app://localhost";
// Command calls: POST ipc://localhost/<command>.
inline constexpr std::string_view kIpcScheme = "ipc";

// korvel-app://localhost/<path>
std::string app_url(std::string_view path);
// True when the address lies on our own web files (scheme and host exactly ours).
bool is_app_url(std::string_view uri);

struct HttpRequest {
  std::string method;
  std::string uri;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // The address of the page in the web view that sent the request.
  std::string page_uri;
};

struct HttpResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The part of a URI after scheme and host, without query and fragment, percent-decoded.
// "ipc://localhost/about_info?x" -> "/about_info". Nothing when the URI has no "//host" part.
std::string uri_path(std::string_view uri);

}  // namespace korvel::desktop::shell
