#pragma once
// Writing and lenient reading of the API's JSON records.
//
// A record lists its fields in key order with `template <class V> void visit(V& v)` calling
// v("key", member) for each; std::optional members are left out when empty. Reading matches keys
// exactly or else without regard to letter case, ignores unknown keys, leaves a field alone for a
// null or missing key, and fails on a value of the wrong JSON type.
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "internal/apiclient/values.hpp"
#include "internal/errors/errors.hpp"
#include "internal/text/fold.hpp"

namespace korvel::apiclient {

using ojson = nlohmann::ordered_json;

template <class T>
concept JsonRecord = requires { T::kRecordName; };

// JSON string with the escapes a Go server's encoder uses (HTML-safe, invalid UTF-8 as U+FFFD).
void append_json_string(std::string& out, std::string_view s);

namespace detail {

inline std::string json_type_name(const ojson& j) {
  switch (j.type()) {
    case ojson::value_t::string: return "string";
    case ojson::value_t::boolean: return "bool";
    case ojson::value_t::array: return "array";
    case ojson::value_t::object: return "object";
    case ojson::value_t::null: return "null";
    default: return "number";
  }
}

[[noreturn]] inline void type_error(const ojson& j, const std::string& where, const std::string& type) {
  // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on `" " + std::string`.
  std::string text = "json: cannot unmarshal ";
  text += json_type_name(j);
  if (j.is_number_float()) {
    text += ' ';
    text += j.dump();
  }
  text += " into field ";
  text += where;
  text += " of type ";
  text += type;
  throw errors::Error(text);
}

// --- writing ---
inline void encode(std::string& out, const std::string& v) { append_json_string(out, v); }
inline void encode(std::string& out, bool v) { out += v ? "true" : "false"; }
inline void encode(std::string& out, int64_t v) { out += std::to_string(v); }
inline void encode(std::string& out, int32_t v) { out += std::to_string(v); }
inline void encode(std::string& out, const Uuid& v) { append_json_string(out, v.str()); }
inline void encode(std::string& out, const Time& v) { append_json_string(out, v.format()); }
inline void encode(std::string& out, const Email& v) { append_json_string(out, Email::parse(v.address).address); }
template <JsonRecord T>
void encode(std::string& out, const T& rec);
template <class T>
void encode(std::string& out, const std::vector<T>& v) {
  out += '[';
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    encode(out, v[i]);
  }
  out += ']';
}

struct Writer {
  std::string& out;
  bool first = true;
  template <class T>
  void operator()(const char* key, const T& v) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, key);
    out += ':';
    encode(out, v);
  }
  template <class T>
  void operator()(const char* key, const std::optional<T>& v) {
    if (v) (*this)(key, *v);
  }
};

template <JsonRecord T>
void encode(std::string& out, const T& rec) {
  out += '{';
  Writer w{out};
  const_cast<T&>(rec).visit(w);
  out += '}';
}

// --- reading ---
inline void decode(const ojson& j, std::string& out, const std::string& where) {
  if (!j.is_string()) type_error(j, where, "string");
  out = j.get<std::string>();
}
inline void decode(const ojson& j, bool& out, const std::string& where) {
  if (!j.is_boolean()) type_error(j, where, "bool");
  out = j.get<bool>();
}
inline void decode(const ojson& j, int64_t& out, const std::string& where) {
  if (j.is_number_unsigned()) {
    if (j.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) type_error(j, where, "int64");
    out = static_cast<int64_t>(j.get<uint64_t>());
    return;
  }
  if (!j.is_number_integer()) type_error(j, where, "int64");
  out = j.get<int64_t>();
}
inline void decode(const ojson& j, int32_t& out, const std::string& where) {
  int64_t v = 0;
  if (j.is_number_integer()) {
    decode(j, v, where);
    if (v >= INT32_MIN && v <= INT32_MAX) {
      out = static_cast<int32_t>(v);
      return;
    }
  }
  type_error(j, where, "int32");
}
inline void decode(const ojson& j, Uuid& out, const std::string& where) {
  if (!j.is_string()) type_error(j, where, "UUID");
  out = Uuid::parse(j.get<std::string>());
}
inline void decode(const ojson& j, Time& out, const std::string& where) {
  if (!j.is_string()) type_error(j, where, "time");
  out = Time::parse(j.get<std::string>());
}
inline void decode(const ojson& j, Email& out, const std::string& where) {
  if (!j.is_string()) type_error(j, where, "email");
  out = Email::parse(j.get<std::string>());
}
template <JsonRecord T>
void decode(const ojson& j, T& rec, const std::string& where);
template <class T>
void decode(const ojson& j, std::vector<T>& out, const std::string& where) {
  if (!j.is_array()) type_error(j, where, "list");
  out.clear();
  out.reserve(j.size());
  for (const auto& item : j) {
    out.emplace_back();
    if (!item.is_null()) decode(item, out.back(), where);
  }
}
template <class T>
void decode(const ojson& j, std::optional<T>& out, const std::string& where) {
  T v{};
  decode(j, v, where);
  out = std::move(v);
}

struct Field {
  const char* key;
  std::function<void(const ojson&, const std::string&)> decode;
};

struct Collector {
  std::vector<Field>& fields;
  template <class T>
  void operator()(const char* key, T& v) {
    fields.push_back({key, [&v](const ojson& j, const std::string& where) { decode(j, v, where); }});
  }
};

template <JsonRecord T>
void decode(const ojson& j, T& rec, const std::string& where) {
  if (!j.is_object()) type_error(j, where, T::kRecordName);
  std::vector<Field> fields;
  Collector c{fields};
  rec.visit(c);
  for (const auto& [key, value] : j.items()) {
    const Field* match = nullptr;
    for (const auto& f : fields) {
      if (key == f.key) {
        match = &f;
        break;
      }
    }
    if (!match) {
      for (const auto& f : fields) {
        if (text::equal_fold(key, f.key)) {
          match = &f;
          break;
        }
      }
    }
    if (!match || value.is_null()) continue;
    match->decode(value, std::string(T::kRecordName) + "." + match->key);
  }
}

}  // namespace detail

// The compact JSON text of a record.
template <JsonRecord T>
std::string to_json(const T& rec) {
  std::string out;
  detail::encode(out, rec);
  return out;
}

namespace detail {
// errors::Error with the library's message of a syntax error, without its numbered prefix.
[[noreturn]] void throw_syntax_error(const ojson::parse_error& e);
}  // namespace detail

// Parses text as JSON; a syntax error throws errors::Error with the reader's message.
ojson parse_json(std::string_view text);

// Hands text to a reader of the library's parse events (its SAX interface), for readers that
// build their own result without a JSON value of the whole text; a syntax error throws as
// parse_json does. The reader's parse_error throws the exception it is given.
template <class Sax>
void parse_json_events(std::string_view text, Sax& sax) {
  try {
    ojson::sax_parse(text.begin(), text.end(), &sax);
  } catch (const ojson::parse_error& e) {
    detail::throw_syntax_error(e);
  }
}

// Reads a record leniently from JSON text; throws errors::Error.
template <JsonRecord T>
T from_json(std::string_view text) {
  T rec{};
  ojson j = parse_json(text);
  if (!j.is_null()) detail::decode(j, rec, T::kRecordName);
  return rec;
}

template <JsonRecord T>
T from_json_value(const ojson& j) {
  T rec{};
  if (!j.is_null()) detail::decode(j, rec, T::kRecordName);
  return rec;
}

}  // namespace korvel::apiclient
