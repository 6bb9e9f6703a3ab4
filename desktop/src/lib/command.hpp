#pragma once
// The command layer's values: a call as the shell hands it over, argument reading with the
// command layer's exact texts, and replies. Command bodies throw CommandError with their message.
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/src/lib/app.hpp"

namespace korvel::desktop {

// Replies keep object keys in the order a command builds them.
using Json = nlohmann::ordered_json;

// A failure whose text reaches the page unchanged.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& text) : std::runtime_error(text) {}
};

// One answer to a call: JSON text, raw bytes, or an error text.
struct Reply {
  enum class Kind { Json, Raw, Error };
  Kind kind = Kind::Json;
  std::string body;  // compact JSON text, raw bytes, or the error text

  static Reply json(const Json& value) { return {Kind::Json, value.dump()}; }
  static Reply json_text(std::string compact_json) { return {Kind::Json, std::move(compact_json)}; }
  static Reply null() { return {Kind::Json, "null"}; }
  static Reply raw(std::string bytes) { return {Kind::Raw, std::move(bytes)}; }
  static Reply error(std::string text) { return {Kind::Error, std::move(text)}; }

  bool operator==(const Reply&) const = default;
};

// The payload of a call: a parsed JSON value (normally an object) or raw bytes.
using Payload = std::variant<nlohmann::json, std::string>;

// A key met again in one object of a JSON payload: the keys that lead to that object from the
// payload's top (an array's element by its index in decimal), and the key. The first of the path
// is the argument it lies in; a path that is empty means the argument itself was given twice.
struct RepeatedKey {
  std::vector<std::string> path;
  std::string key;
};
// In the order of the text.
using RepeatedKeys = std::vector<RepeatedKey>;

struct CommandCall {
  std::string name;
  Payload payload = nlohmann::json::object();
  // Request headers, names in lower case; only raw-payload commands read them.
  std::map<std::string, std::string> headers;
  // Label of the calling window ("main", "about"); set by the shell from the web view.
  std::string window = "main";
  // From parse_arguments: a JSON value cannot hold a repeated key, so the reader is told here.
  RepeatedKeys repeated_keys;
};

// A call's JSON body as the command layer reads it: the value, and the keys repeated within each
// argument. Nothing when the text is not JSON.
struct ParsedArguments {
  nlohmann::json value;
  RepeatedKeys repeated_keys;
};
std::optional<ParsedArguments> parse_arguments(std::string_view text);

// Reads a call's named arguments. Every failure throws CommandError with the command layer's text;
// an argument in which a key is repeated is refused whichever reader asks for it
// ("duplicate field `openAtLogin`").
class Args {
 public:
  Args(std::string_view command, const Payload& payload) : command_(command), payload_(payload) {}
  Args(std::string_view command, const CommandCall& call)
      : command_(command), payload_(call.payload), repeated_(&call.repeated_keys) {}

  std::string text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  // A boolean that may be left out or null (then `fallback`).
  bool optional_boolean(std::string_view key, bool fallback) const;
  std::vector<std::string> text_list(std::string_view key) const;
  // A non-negative integer without fraction or exponent, up to 2^64 - 1.
  std::uint64_t unsigned_integer(std::string_view key) const;
  // A required JSON object, for records that the command reads itself.
  const nlohmann::json& object(std::string_view key) const;
  // The same, naming what was expected in the mismatch text ("struct AppSettingsView").
  const nlohmann::json& object(std::string_view key, std::string_view expected) const;
  // A required JSON object whose reader judges repeated keys inside it itself (a record that, like
  // a file, lets some keys repeat): the keys repeated within it, with paths from the object. The
  // argument itself given twice is refused as for every other reader.
  struct Record {
    const nlohmann::json& value;
    RepeatedKeys repeats;
  };
  Record record(std::string_view key, std::string_view expected) const;

  // The raw value under key for readers of their own, or nullptr when missing.
  const nlohmann::json* value(std::string_view key) const { return find(key); }

  std::string_view command() const { return command_; }

  // The texts, for bodies that read records themselves.
  std::string missing_key_text(std::string_view key) const;
  std::string bytes_payload_text(std::string_view key) const;
  std::string invalid_args_text(std::string_view key, std::string_view description) const;

 private:
  // The value under key, or nullptr when missing; throws the bytes-payload text for raw payloads,
  // and the duplicate-field text when the argument repeats a key (inside it too, unless the reader
  // judges those itself).
  const nlohmann::json* find(std::string_view key, bool reader_judges_repeats_inside = false) const;
  const nlohmann::json& require(std::string_view key, bool reader_judges_repeats_inside = false) const;

  std::string_view command_;
  const Payload& payload_;
  const RepeatedKeys* repeated_ = nullptr;
};

// How a mismatch is described at the end of the invalid-args text: "invalid type: integer `5`,
// expected a string".
std::string describe_mismatch(const nlohmann::json& value, std::string_view expected);

// A command body. It reads its arguments through Args, may use the App, and returns a Reply or
// throws CommandError.
using CommandBody = Reply (*)(const App& app, const CommandCall& call, const Args& args);

struct CommandSpec {
  std::string_view name;
  bool async;  // run on the worker pool, not the main thread
  CommandBody body;
};

}  // namespace korvel::desktop
