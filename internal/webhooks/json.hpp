#pragma once
// JSON as the platforms' payloads are read and the replies written.
//
// Reading fills a record from an object: keys match the record's fields exactly or else without
// regard to case, unknown keys are skipped, null leaves a field as it is (and clears an optional or
// a list), and a value of the wrong type fails the whole read. A record lists its fields once:
//   template <class V> void visit(V& v) { v("text", text); v("chat", chat); }
// Fields may be std::string, bool, int64_t, double, FlexString, FlexFloat, records, and
// std::optional, std::vector and std::map<std::string, T> of those.
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/text/fold.hpp"

namespace korvel::webhooks {

// Parsed JSON in document order (so that of two keys naming one field, the later wins).
using JsonValue = nlohmann::ordered_json;

// A JSON string, or a number kept as its literal text; anything else reads as empty.
struct FlexString {
  std::string value;
};
// A JSON number, or a string holding one (trimmed; anything else reads as 0); never fails.
struct FlexFloat {
  double value = 0;
};

namespace jsonread {

struct TypeMismatch {};

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T> struct is_vector<std::vector<T>> : std::true_type {};
template <class T> struct is_map : std::false_type {};
template <class T> struct is_map<std::map<std::string, T>> : std::true_type {};

void decode_flex(const JsonValue& v, FlexString& out);
void decode_flex(const JsonValue& v, FlexFloat& out);

template <class T>
void decode(const JsonValue& v, T& out);

// Finds the field a key names: the exact name first, then one equal under case folding.
template <class T>
struct FieldSetter {
  const std::string& key;
  const JsonValue& value;
  bool exact;
  bool done = false;
  template <class F>
  void operator()(const char* name, F& field) {
    if (done) return;
    if (exact ? key == name : text::equal_fold(key, name)) {
      decode(value, field);
      done = true;
    }
  }
};

template <class T>
void decode(const JsonValue& v, T& out) {
  if constexpr (std::is_same_v<T, FlexString> || std::is_same_v<T, FlexFloat>) {
    decode_flex(v, out);
  } else if (v.is_null()) {
    if constexpr (is_optional<T>::value) out.reset();
    if constexpr (is_vector<T>::value || is_map<T>::value) out.clear();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) throw TypeMismatch{};
    out = v.template get_ref<const std::string&>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean()) throw TypeMismatch{};
    out = v.template get<bool>();
  } else if constexpr (std::is_same_v<T, int64_t>) {
    if (v.is_number_integer() && !v.is_number_unsigned()) {
      out = v.template get<int64_t>();
    } else if (v.is_number_unsigned() && v.template get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
      out = static_cast<int64_t>(v.template get<uint64_t>());
    } else {
      throw TypeMismatch{};
    }
  } else if constexpr (std::is_same_v<T, double>) {
    if (!v.is_number() || !std::isfinite(v.template get<double>())) throw TypeMismatch{};
    out = v.template get<double>();
  } else if constexpr (is_optional<T>::value) {
    typename T::value_type x{};
    decode(v, x);
    out = std::move(x);
  } else if constexpr (is_vector<T>::value) {
    if (!v.is_array()) throw TypeMismatch{};
    out.clear();
    for (const auto& item : v) {
      typename T::value_type x{};
      decode(item, x);
      out.push_back(std::move(x));
    }
  } else if constexpr (is_map<T>::value) {
    if (!v.is_object()) throw TypeMismatch{};
    for (const auto& [k, item] : v.items()) decode(item, out[k]);
  } else {
    if (!v.is_object()) throw TypeMismatch{};
    for (const auto& [k, item] : v.items()) {
      FieldSetter<T> exact{k, item, true};
      out.visit(exact);
      if (exact.done) continue;
      FieldSetter<T> folded{k, item, false};
      out.visit(folded);
    }
  }
}

// The body parsed, invalid UTF-8 inside strings read as U+FFFD; none when it is not JSON.
std::optional<JsonValue> parse(std::string_view body);

}  // namespace jsonread

// Reads body into a record; false (the record half-filled) when the body is not a JSON object of
// the record's shape.
template <class T>
bool read_value(const JsonValue& v, T& out) {
  if (!v.is_object()) return false;
  try {
    jsonread::decode(v, out);
    return true;
  } catch (const jsonread::TypeMismatch&) {
    return false;
  }
}
template <class T>
bool read_json(std::string_view body, T& out) {
  auto v = jsonread::parse(body);
  return v && read_value(*v, out);
}

// The JSON text of v in the replies' form: object members in key order, no blanks, "<", ">",
// "&", U+2028 and U+2029 escaped, invalid UTF-8 written as \ufffd.
std::string encode_json(const nlohmann::json& v);

}  // namespace korvel::webhooks
