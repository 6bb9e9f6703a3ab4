#include "internal/mcpsdk/jsonrpc.hpp"

#include <algorithm>

namespace korvel::mcpsdk {

JsonRpcError::JsonRpcError(int code, std::string message, Json data)
    : std::runtime_error(std::move(message)), code_(code), data_(std::move(data)) {}

JsonRpcError invalid_params(std::string_view detail) {
  return JsonRpcError(errc::invalid_params, "Invalid params: " + std::string(detail));
}

bool is_supported_version(std::string_view version) {
  return std::find(kProtocolVersions.begin(), kProtocolVersions.end(), version) !=
         kProtocolVersions.end();
}

std::string negotiate_version(std::string_view requested) {
  return std::string(is_supported_version(requested) ? requested : kLatestProtocolVersion);
}

bool version_allows_batches(std::string_view version) { return version == "2025-03-26"; }

std::string to_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// The deepest nesting of arrays and objects in the text, or more than limit (stops counting).
bool nesting_within(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

Json parse_message(std::string_view text) {
  if (!nesting_within(text, kMaxNesting))
    throw JsonRpcError(errc::parse_error, "Parse error",
                       Json("nested deeper than " + std::to_string(kMaxNesting) + " levels"));
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    throw JsonRpcError(errc::parse_error, "Parse error", Json(e.what()));
  }
}

Json make_result(const Json& id, Json result) {
  Json m = Json::object();
  m["jsonrpc"] = "2.0";
  m["id"] = id;
  m["result"] = std::move(result);
  return m;
}

Json make_error(const Json& id, int code, std::string_view message, const Json& data) {
  Json err = Json::object();
  err["code"] = code;
  err["message"] = std::string(message);
  if (!data.is_null()) err["data"] = data;
  Json m = Json::object();
  m["jsonrpc"] = "2.0";
  m["id"] = id;
  m["error"] = std::move(err);
  return m;
}

Json make_notification(std::string_view method, Json params) {
  Json m = Json::object();
  m["jsonrpc"] = "2.0";
  m["method"] = std::string(method);
  if (!params.is_null()) m["params"] = std::move(params);
  return m;
}

namespace {

bool usable_id(const Json& id) { return id.is_string() || id.is_number_integer(); }

Invalid invalid(const Json& id, std::string_view why) {
  return Invalid{make_error(usable_id(id) ? id : Json(nullptr), errc::invalid_request,
                            "Invalid Request: " + std::string(why))};
}

}  // namespace

Message classify(const Json& m) {
  if (!m.is_object()) return invalid(nullptr, "a message must be a JSON object");
  const Json id = m.contains("id") ? m.at("id") : Json(nullptr);
  auto version = m.find("jsonrpc");
  if (version == m.end() || *version != "2.0") return invalid(id, "\"jsonrpc\" must be \"2.0\"");
  auto method = m.find("method");
  if (method == m.end()) {
    if (m.contains("result") || m.contains("error")) return Response{};
    return invalid(id, "missing \"method\"");
  }
  if (!method->is_string()) return invalid(id, "\"method\" must be a string");
  Json params = nullptr;
  if (auto p = m.find("params"); p != m.end()) {
    if (!p->is_object() && !p->is_array()) return invalid(id, "\"params\" must be an object");
    params = *p;
  }
  if (!m.contains("id")) return Notification{method->get<std::string>(), std::move(params)};
  // The protocol forbids null ids and JSON-RPC forbids fractional ones.
  if (!usable_id(id)) return invalid(nullptr, "\"id\" must be a string or an integer");
  return Request{id, method->get<std::string>(), std::move(params)};
}

}  // namespace korvel::mcpsdk
