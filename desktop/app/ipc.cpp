#include "desktop/app/ipc.hpp"

#include <algorithm>
#include <cctype>

#include "common/ascii.hpp"

namespace korvel::desktop::shell {
namespace {

// Headers a page may send with a call: the body's type and the raw-payload headers.
constexpr const char* kAllowedHeaders = "Content-Type, x-vault, x-name, x-expect";

void add_cors(HttpResponse& response) {
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
  response.headers.emplace_back("Vary", "Origin");
}

// "application/json; charset=utf-8" -> "application/json"
std::string media_type(const HttpRequest& request) {
  const auto it = request.headers.find("content-type");
  if (it == request.headers.end()) return {};
  std::string_view value = it->second;
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  return ascii::to_lower(value);
}

HttpResponse refusal(int status, const std::string& text) {
  HttpResponse response = ipc_response(Reply::error(text));
  response.status = status;
  return response;
}

}  // namespace

HttpResponse ipc_response(const Reply& reply) {
  HttpResponse response;
  switch (reply.kind) {
    case Reply::Kind::Json:
      response.status = 200;
      response.content_type = "application/json";
      response.body = reply.body;
      break;
    case Reply::Kind::Raw:
      response.status = 200;
      response.content_type = "application/octet-stream";
      response.body = reply.body;
      break;
    case Reply::Kind::Error:
      response.status = 400;
      response.content_type = "application/json";
      // System error texts are not always valid UTF-8; the page still gets valid JSON.
      response.body = nlohmann::json(reply.body).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      break;
  }
  add_cors(response);
  return response;
}

HttpResponse command_not_found(const std::string& name) { return ipc_response(Reply::error("Command " + name + " not found")); }

IpcOutcome read_ipc_request(const HttpRequest& request, const std::string& window_label) {
  // Only our own pages may call: the view must be one of ours, show our files, and the browser's
  // Origin (when it sends one) must be ours. A page elsewhere gets no answer it may read.
  const auto origin = request.headers.find("origin");
  if (window_label.empty() || !is_app_url(request.page_uri) ||
      (origin != request.headers.end() && origin->second != kAppOrigin)) {
    return refusal(403, "command calls are accepted only from the program's own pages");
  }

  if (request.method == "OPTIONS") {
    HttpResponse preflight;
    preflight.status = 204;
    add_cors(preflight);
    preflight.headers.emplace_back("Access-Control-Allow-Methods", "POST");
    preflight.headers.emplace_back("Access-Control-Allow-Headers", kAllowedHeaders);
    preflight.headers.emplace_back("Access-Control-Max-Age", "600");
    return preflight;
  }
  if (request.method != "POST") return refusal(405, "command calls must use POST");

  std::string path = uri_path(request.uri);
  if (!request.uri.starts_with("ipc://localhost/")) return refusal(404, "command calls go to ipc://localhost/<command>");

  CommandCall call;
  call.name = path.substr(1);
  call.window = window_label;
  call.headers = request.headers;
  if (media_type(request) == "application/json") {
    if (request.body.find_first_not_of(" \t\r\n") == std::string::npos) {
      call.payload = nlohmann::json::object();
    } else {
      auto parsed = parse_arguments(request.body);
      if (!parsed) return refusal(400, "invalid JSON in the body of the call to " + call.name);
      call.payload = std::move(parsed->value);
      call.repeated_keys = std::move(parsed->repeated_keys);
    }
  } else {
    // Anything that is not JSON is raw bytes; commands that expect JSON answer with the
    // bytes-payload text.
    call.payload = request.body;
  }
  return call;
}

}  // namespace korvel::desktop::shell
