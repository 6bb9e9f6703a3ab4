#pragma once
// JSON-RPC 2.0 as the Model Context Protocol uses it: message shapes, error codes, the error a
// handler throws to answer with a protocol error, and the protocol versions this library speaks.
#include <nlohmann/json.hpp>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace korvel::mcpsdk {

// Objects keep their keys in insertion order, so a record written key by key reaches the client in
// that order (and its text form matches its structured form).
using Json = nlohmann::ordered_json;

namespace errc {
inline constexpr int parse_error = -32700;
inline constexpr int invalid_request = -32600;
inline constexpr int method_not_found = -32601;
inline constexpr int invalid_params = -32602;
inline constexpr int internal_error = -32603;
// The protocol's own code for a resource that does not exist.
inline constexpr int resource_not_found = -32002;
}  // namespace errc

// Thrown by a request handler to answer with a JSON-RPC error object instead of a result.
class JsonRpcError : public std::runtime_error {
 public:
  JsonRpcError(int code, std::string message, Json data = nullptr);
  int code() const { return code_; }
  const Json& data() const { return data_; }

 private:
  int code_;
  Json data_;
};

// -32602 with the message "Invalid params: " + detail.
JsonRpcError invalid_params(std::string_view detail);

// Newest first. Negotiation answers the client's version when it is listed, else the newest.
inline constexpr std::array<std::string_view, 3> kProtocolVersions = {"2025-11-25", "2025-06-18",
                                                                      "2025-03-26"};
inline constexpr std::string_view kLatestProtocolVersion = kProtocolVersions[0];
bool is_supported_version(std::string_view version);
std::string negotiate_version(std::string_view requested);
// JSON-RPC batches (a JSON array of messages) exist only in 2025-03-26; later versions removed them.
bool version_allows_batches(std::string_view version);

// Compact JSON text of a message. Strings that are not valid UTF-8 are written with U+FFFD in place
// of the bad bytes instead of failing, so a note with stray bytes never takes a session down.
std::string to_text(const Json& value);

// Parses one incoming message text in time linear in its size (an object with many keys included:
// the insertion-ordered JSON type would check each new key against every earlier one). A key
// given twice keeps its first place and takes the last value. Invalid JSON, and JSON nested deeper
// than kMaxNesting (whose parsing, copying and writing would recurse that deep), throw
// JsonRpcError -32700 "Parse error" with the reason as data.
inline constexpr size_t kMaxNesting = 1000;
// How much work the key handling took, for tests of the parse's cost.
struct ParseCost {
  size_t key_comparisons = 0;  // keys compared with keys already in their object
};
Json parse_message(std::string_view text, ParseCost* cost = nullptr);

// Builders of outgoing messages.
Json make_result(const Json& id, Json result);
Json make_error(const Json& id, int code, std::string_view message, const Json& data = nullptr);
Json make_notification(std::string_view method, Json params);

// What one incoming message (or batch element) is, once checked against JSON-RPC's rules.
struct Request {
  Json id;  // string or integer
  std::string method;
  Json params;  // object, array or null when absent
};
struct Notification {
  std::string method;
  Json params;
};
struct Response {};  // a client's answer to a server request; this library sends none, so ignored
// Not JSON-RPC: `error` is the error response to send (id null, or the message's id when it had a
// usable one).
struct Invalid {
  Json error;
};
using Message = std::variant<Request, Notification, Response, Invalid>;
Message classify(const Json& element);

}  // namespace korvel::mcpsdk
