/*
 * Turns JSON-RPC text into checked messages and builds the replies. parse_message first measures
 * the nesting, then feeds the parser's events to a LinearBuilder and moves the finished value out;
 * a failure in either step becomes a JsonRpcError. classify sorts such a value into a request, a
 * notification, a response or an invalid message that carries its ready error reply. The make
 * functions write their keys in a fixed order, which the JSON type keeps, and to_text gives the
 * compact form.
 */
#include "internal/mcpsdk/jsonrpc.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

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

// A version outside the list is not an error here: the reply names the newest one, and a version
// such as "1.0" is answered with "2025-11-25".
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
  // Counts brackets without building anything, so deep text is refused before a parser sees it.
  // With limit 2, "[[1]]" passes and "[[[" fails at its third bracket. Brackets inside strings do
  // not count, which is why quotes and escapes are tracked. Mismatched brackets are left for the
  // parser to refuse.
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

// Builds the value from the parser's events. Each open object finds its keys by a linear scan
// while small and through a hash index once larger, and new members are appended directly.
class LinearBuilder {
 public:
  // The counter belongs to the caller and must outlive the builder.
  explicit LinearBuilder(ParseCost& cost) : cost_(cost) {}

  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return put(Json(v)); }
  bool string(Json::string_t& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& k) {
    Frame& f = frames_.back();
    // Works on the vector beneath the ordered map, because the map's own insertion would search
    // all earlier keys again.
    auto& members = static_cast<Json::object_t::Container&>(f.value->get_ref<Json::object_t&>());
    std::optional<size_t> found;
    if (f.index.empty() && members.size() < kScanLimit) {
      for (size_t i = 0; i < members.size(); ++i) {
        ++cost_.key_comparisons;
        if (members[i].first == k) {
          found = i;
          break;
        }
      }
    } else {
      if (f.index.empty()) {
        // Runs once per object, at the first key that finds eight members present. From then on
        // the index is not empty, so later keys skip the scan.
        for (size_t i = 0; i < members.size(); ++i) f.index.emplace(members[i].first, i);
      }
      ++cost_.key_comparisons;
      if (auto it = f.index.find(k); it != f.index.end()) found = it->second;
    }
    if (!found) {
      found = members.size();
      // The index must learn each appended key, or a later duplicate would be added as a second
      // member. This copies k, so it has to come before the move below.
      if (!f.index.empty()) f.index.emplace(k, *found);
      members.emplace_back(std::move(k), Json());
    }
    // For {"a":1,"a":2} the second "a" finds member 0, so the slot points there and 2 replaces 1.
    // The slot is taken after the append because growing the vector can move its members.
    f.slot = &members[*found].second;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // Keeps the reason for parse_message to attach as data; returning false stops the parser and
    // makes sax_parse return false.
    error_ = e.what();
    return false;
  }

 private:
  static constexpr size_t kScanLimit = 8;

  struct Frame {
    Json* value;
    Json* slot = nullptr;  // the member the next value goes to (objects)
    std::unordered_map<std::string, size_t> index;
  };

  // Where the next value goes: the root, the array's end or the last key's member. A pointer into
  // the parent stays valid while a child is open, as nothing is added to the parent meanwhile.
  Json* place(Json value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& f = frames_.back();
    if (f.value->is_array()) {
      f.value->get_ref<Json::array_t&>().push_back(std::move(value));
      return &f.value->get_ref<Json::array_t&>().back();
    }
    *f.slot = std::move(value);
    return f.slot;
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    // The container is stored in its parent first and the frame points at that stored copy, so
    // closing it only has to drop the frame.
    frames_.push_back(Frame{place(std::move(container))});
    return true;
  }
  bool close() {
    frames_.pop_back();
    return true;
  }

  ParseCost& cost_;
  Json root_;
  std::vector<Frame> frames_;
  std::string error_;
};

}  // namespace

Json parse_message(std::string_view text, ParseCost* cost) {
  // Exactly 1000 levels pass and the 1001st is refused.
  if (!nesting_within(text, kMaxNesting))
    throw JsonRpcError(errc::parse_error, "Parse error",
                       Json("nested deeper than " + std::to_string(kMaxNesting) + " levels"));
  ParseCost ignored;
  LinearBuilder builder(cost != nullptr ? *cost : ignored);
  if (!Json::sax_parse(text, &builder, Json::input_format_t::json, /*strict=*/true)) {
    throw JsonRpcError(errc::parse_error, "Parse error", Json(builder.error()));
  }
  return builder.take();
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
  // Null stands for no data, so the key is left out rather than sent as null.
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

// The integer test looks at how the number was parsed: 1 passes, while 1.0 is a float and does
// not.
bool usable_id(const Json& id) { return id.is_string() || id.is_number_integer(); }

Invalid invalid(const Json& id, std::string_view why) {
  return Invalid{make_error(usable_id(id) ? id : Json(nullptr), errc::invalid_request,
                            "Invalid Request: " + std::string(why))};
}

}  // namespace

Message classify(const Json& m) {
  if (!m.is_object()) return invalid(nullptr, "a message must be a JSON object");
  // Read before the other checks so that their error replies can repeat the id the client used.
  const Json id = m.contains("id") ? m.at("id") : Json(nullptr);
  auto version = m.find("jsonrpc");
  if (version == m.end() || *version != "2.0") return invalid(id, "\"jsonrpc\" must be \"2.0\"");
  auto method = m.find("method");
  if (method == m.end()) {
    // Without a method, either of these keys marks an answer from the client; the id is not
    // checked in that case.
    if (m.contains("result") || m.contains("error")) return Response{};
    return invalid(id, "missing \"method\"");
  }
  if (!method->is_string()) return invalid(id, "\"method\" must be a string");
  Json params = nullptr;
  if (auto p = m.find("params"); p != m.end()) {
    // An explicit null fails here; only a missing key leaves params null.
    if (!p->is_object() && !p->is_array()) return invalid(id, "\"params\" must be an object");
    params = *p;
  }
  // Tests for the key and not for null, so "id":null is refused below as a bad request instead of
  // passing as a notification.
  if (!m.contains("id")) return Notification{method->get<std::string>(), std::move(params)};
  // The protocol forbids null ids and JSON-RPC forbids fractional ones.
  if (!usable_id(id)) return invalid(nullptr, "\"id\" must be a string or an integer");
  return Request{id, method->get<std::string>(), std::move(params)};
}

}  // namespace korvel::mcpsdk
