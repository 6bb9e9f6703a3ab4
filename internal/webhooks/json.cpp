/*
 * Turns request bodies into JSON values and JSON values back into reply text. On the way in, parse
 * yields a document or nothing, and the decode template in the header walks it into records,
 * calling decode_flex for the two lenient field types. On the way out, encode_json has
 * append_value recurse through the value, adding to one string. No state is kept between calls.
 */
#include "internal/webhooks/json.hpp"

#include <charconv>

#include "common/utf8.hpp"
#include "internal/apiclient/json.hpp"
#include "internal/webhooks/text.hpp"

namespace korvel::webhooks {
namespace jsonread {

// decode sends flexible fields here before its null test, so null clears the text instead of
// leaving it as it was, as do booleans, arrays and objects.
void decode_flex(const JsonValue& v, FlexString& out) {
  if (v.is_string()) {
    out.value = v.get_ref<const std::string&>();
  } else if (v.is_number()) {
    // The literal as sent is gone once parsed; integers print exactly, other numbers shortest.
    out.value = v.dump();
  } else {
    out.value.clear();
  }
}

void decode_flex(const JsonValue& v, FlexFloat& out) {
  out.value = 0;
  if (v.is_number()) {
    double d = v.get<double>();
    if (std::isfinite(d)) out.value = d;
  } else if (v.is_string()) {
    std::string t = trim(v.get_ref<const std::string&>());
    double d = 0;
    // from_chars skips no blanks and may stop early, hence the trim and the end test: " 90 " gives
    // 90 but "90s" stays 0. It also accepts "inf" and "nan", which isfinite rejects.
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
    if (ec == std::errc() && end == t.data() + t.size() && std::isfinite(d)) out.value = d;
  }
}

std::optional<JsonValue> parse(std::string_view body) {
  // nlohmann throws on invalid UTF-8, so such bodies are repaired first. A number too large for a
  // double, such as 1e999, also throws and gives no value.
  try {
    if (utf8::is_valid(body)) return JsonValue::parse(body);
    return JsonValue::parse(utf8::lossy(body));
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace jsonread

namespace {

// Shortest text that reads back as the same number: plain digits from 1e-6 up to 1e21, exponent
// form outside (with a one-digit negative exponent written without its leading zero).
void append_float(std::string& out, double d) {
  char buf[64];
  double a = std::fabs(d);
  bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, d, exp ? std::chars_format::scientific : std::chars_format::fixed);
  std::string t(buf, res.ptr);
  if (exp) {
    size_t n = t.size();
    // to_chars writes at least two exponent digits, so 1e-7 arrives as "1e-07" and loses the 0;
    // "1e-10" is left alone.
    if (n >= 4 && t[n - 4] == 'e' && t[n - 3] == '-' && t[n - 2] == '0') t.erase(n - 2, 1);
  }
  out += t;
}

void append_value(std::string& out, const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer: out += std::to_string(v.get<int64_t>()); break;
    // Kept apart from the signed case so that values above INT64_MAX print exactly.
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.get<uint64_t>()); break;
    case nlohmann::json::value_t::number_float: append_float(out, v.get<double>()); break;
    case nlohmann::json::value_t::string: apiclient::append_json_string(out, v.get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        append_value(out, item);
      }
      out += ']';
      break;
    }
    case nlohmann::json::value_t::object: {
      // nlohmann::json keeps members in a std::map: byte order of the keys.
      out += '{';
      bool first = true;
      for (const auto& [k, item] : v.items()) {
        if (!first) out += ',';
        first = false;
        apiclient::append_json_string(out, k);
        out += ':';
        append_value(out, item);
      }
      out += '}';
      break;
    }
    default: out += "null";
  }
}

}  // namespace

std::string encode_json(const nlohmann::json& v) {
  std::string out;
  append_value(out, v);
  return out;
}

}  // namespace korvel::webhooks
