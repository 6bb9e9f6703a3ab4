/*
 * Turns the JSON text of a call into checked C++ values and words the errors when that fails.
 * parse_arguments reads the text and, beside the value, records object keys that occur more than
 * once, which the finished JSON value can no longer show. The typed readers of Args go through
 * find, directly or by way of require, where a bytes payload and repeated keys are refused before
 * the type is looked at. Type errors get their text from describe_mismatch, which renders the
 * offending value with the helpers at the top.
 */
#include "desktop/src/lib/command.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <system_error>

namespace korvel::desktop {
namespace {

// A double the way the page's JSON reader has always shown one: the shortest text that reads back
// as the same number, positional with ".0" for whole numbers up to 16 digits, otherwise with an
// exponent ("1e20", "1.5e-7").
std::string format_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  // The sign is taken from the bit, not from a comparison, so negative zero comes out as -0.0.
  if (std::signbit(value)) {
    out.push_back('-');
    value = -value;
  }
  if (value == 0) return out + "0.0";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return out + "0.0";
  const std::string sci(buf, end);  // d[.ddd]e±XX
  const size_t e = sci.find('e');
  std::string digits = sci.substr(0, e);
  if (digits.size() > 1) digits.erase(1, 1);  // drop the point
  const int exponent = std::stoi(sci.substr(e + 1));
  const int length = static_cast<int>(digits.size());
  // For 1500 the text is 1.5e+03: digits 15, exponent 3, length 2, so k is 2 and kk is 4, and the
  // first branch writes 15, two zeros and .0. For 12.5 the digits are 125, k is -1 and kk is 2,
  // which puts the point after two digits.
  const int k = exponent - length + 1;  // value = digits * 10^k
  const int kk = length + k;            // 10^(kk-1) <= value < 10^kk
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<size_t>(kk));
    out.push_back('.');
    out += digits.substr(static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // 0.00015 has digits 15 and kk -3, so three zeros follow the point. 1e-5, with kk -4, is still
    // written this way; 1e-6 has kk -5 and takes the exponent form.
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
  return out;
}

// A text in double quotes with the escapes of a debug view: \" \\ \t \r \n \0 and \u{..} for
// other control characters.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  char hex[16];
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, or bytes from 0x80 up could be negative and pass for control characters below
    // 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      std::snprintf(hex, sizeof hex, "\\u{%x}", c);
      out += hex;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // C1 control characters U+0080..U+009F.
      std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned char>(text[i + 1]));
      out += hex;
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

// Scalars are named with their value, containers by kind alone, so a whole object or array never
// ends up in the message.
std::string unexpected(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null: return "null";
    case T::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case T::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case T::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case T::number_float: return "floating point `" + format_float(value.get<double>()) + "`";
    case T::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
    case T::array: return "sequence";
    case T::object: return "map";
    case T::binary: return "byte array";
    case T::discarded: break;
  }
  return "unknown value";
}

}  // namespace

std::string describe_mismatch(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + unexpected(value) + ", expected " + std::string(expected);
}

std::string Args::missing_key_text(std::string_view key) const {
  return "command " + std::string(command_) + " missing required key " + std::string(key);
}

std::string Args::bytes_payload_text(std::string_view key) const {
  return "command " + std::string(command_) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string Args::invalid_args_text(std::string_view key, std::string_view description) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
         "`: " + std::string(description);
}

std::optional<ParsedArguments> parse_arguments(std::string_view text) {
  ParsedArguments out;
  // The open objects and arrays, outermost first.
  struct Open {
    bool object;
    std::set<std::string> keys;  // objects: the keys met so far
    std::string member;          // the key (objects) or index (arrays) of the value being read
    std::size_t elements = 0;    // arrays: the elements met so far
  };
  std::vector<Open> open;
  // An array numbers its elements as they begin; an object's member has been set by the key event
  // before its value starts.
  auto value_starts = [&] {
    if (!open.empty() && !open.back().object) open.back().member = std::to_string(open.back().elements++);
  };
  using Event = nlohmann::json::parse_event_t;
  auto watch = [&](int /*depth*/, Event event, nlohmann::json& parsed) {
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        // Runs before the push, since the new container is itself an element of the one still on
        // top.
        value_starts();
        open.push_back({event == Event::object_start, {}, {}});
        break;
      case Event::object_end:
      case Event::array_end: open.pop_back(); break;
      case Event::key: {
        Open& top = open.back();
        top.member = parsed.get_ref<const std::string&>();
        // For {"a":[{"b":1,"b":2}]} the second b fails to insert while three containers are open;
        // the path becomes a, 0 from the outer two, and the key is b. The innermost container is
        // left out of the path because its member is the repeated key. A key of the outermost
        // object gets an empty path, which find relies on.
        if (!top.keys.insert(top.member).second) {
          RepeatedKey repeat{{}, top.member};
          for (std::size_t i = 0; i + 1 < open.size(); ++i) repeat.path.push_back(open[i].member);
          out.repeated_keys.push_back(std::move(repeat));
        }
        break;
      }
      case Event::value: value_starts(); break;
    }
    return true;
  };
  out.value = nlohmann::json::parse(text, watch, /*allow_exceptions=*/false);
  if (out.value.is_discarded()) return std::nullopt;
  return out;
}

// Bytes throw even for an optional key. A key is refused if it is repeated itself at the top level
// or, unless the caller takes that over, if something inside its value is; a repeat elsewhere does
// not matter, so with {"a":1,"a":2,"b":3} reading b works and reading a throws. The returned
// pointer leads into the payload and is null when the key is missing.
const nlohmann::json* Args::find(std::string_view key, bool reader_judges_repeats_inside) const {
  const auto* json = std::get_if<nlohmann::json>(&payload_);
  if (json == nullptr) throw CommandError(bytes_payload_text(key));
  if (repeated_ != nullptr) {
    for (const RepeatedKey& repeat : *repeated_) {
      const bool itself = repeat.path.empty() && repeat.key == key;
      const bool inside = !repeat.path.empty() && repeat.path.front() == key && !reader_judges_repeats_inside;
      if (itself || inside) throw CommandError(invalid_args_text(key, "duplicate field `" + repeat.key + "`"));
    }
  }
  // A payload that is no object has no members: every key is missing.
  if (!json->is_object()) return nullptr;
  auto it = json->find(key);
  if (it == json->end()) return nullptr;
  return &*it;
}

const nlohmann::json& Args::require(std::string_view key, bool reader_judges_repeats_inside) const {
  const nlohmann::json* value = find(key, reader_judges_repeats_inside);
  if (value == nullptr) throw CommandError(missing_key_text(key));
  return *value;
}

std::string Args::text(std::string_view key) const {
  const auto& value = require(key);
  if (!value.is_string()) throw CommandError(invalid_args_text(key, describe_mismatch(value, "a string")));
  return value.get<std::string>();
}

std::optional<std::string> Args::optional_text(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw CommandError(invalid_args_text(key, describe_mismatch(*value, "a string")));
  return value->get<std::string>();
}

bool Args::optional_boolean(std::string_view key, bool fallback) const {
  const nlohmann::json* value = find(key);
  if (value == nullptr || value->is_null()) return fallback;
  if (!value->is_boolean()) throw CommandError(invalid_args_text(key, describe_mismatch(*value, "a boolean")));
  return value->get<bool>();
}

// One item that is no string refuses the whole list, and the error names the key, not the
// position. An empty array gives an empty list.
std::vector<std::string> Args::text_list(std::string_view key) const {
  const auto& value = require(key);
  if (!value.is_array()) throw CommandError(invalid_args_text(key, describe_mismatch(value, "a sequence")));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_string()) throw CommandError(invalid_args_text(key, describe_mismatch(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::uint64_t Args::unsigned_integer(std::string_view key) const {
  const auto& value = require(key);
  // The JSON reader keeps a literal without sign, fraction and exponent as unsigned; a minus sign
  // gives a signed integer and a fraction or exponent a float, both refused.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // is_number_integer is also true for unsigned values, so the unsigned test has to come first. An
  // integer literal too large for 64 bits is parsed as a float and is refused at the end.
  if (value.is_number_integer()) {
    const auto signed_value = value.get<std::int64_t>();
    // Built in code rather than parsed (a plain int literal): non-negative is fine.
    if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
    throw CommandError(invalid_args_text(
        key, "invalid value: integer `" + std::to_string(signed_value) + "`, expected u64"));
  }
  throw CommandError(invalid_args_text(key, describe_mismatch(value, "u64")));
}

const nlohmann::json& Args::object(std::string_view key) const { return object(key, "a map"); }

const nlohmann::json& Args::object(std::string_view key, std::string_view expected) const {
  const auto& value = require(key);
  if (!value.is_object()) throw CommandError(invalid_args_text(key, describe_mismatch(value, expected)));
  return value;
}

// Repeats inside the record are passed on instead of refused, with paths counted from the record:
// for key s, the path s, x becomes x. A repeat of the key itself still throws in require.
Args::Record Args::record(std::string_view key, std::string_view expected) const {
  const auto& value = require(key, /*reader_judges_repeats_inside=*/true);
  if (!value.is_object()) throw CommandError(invalid_args_text(key, describe_mismatch(value, expected)));
  Record out{value, {}};
  if (repeated_ == nullptr) return out;
  for (const RepeatedKey& repeat : *repeated_) {
    if (repeat.path.empty() || repeat.path.front() != key) continue;
    out.repeats.push_back({{repeat.path.begin() + 1, repeat.path.end()}, repeat.key});
  }
  return out;
}

}  // namespace korvel::desktop
