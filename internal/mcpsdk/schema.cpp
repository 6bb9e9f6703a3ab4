/*
 * Builds JSON Schema objects and checks values against them. The builder half collects properties
 * and required names in an Object and writes them out in build, while the leaf functions supply
 * the schemas of single fields. The checking half is one recursive function, check, which tests
 * the keywords in a fixed order, descends into array items and object members, and returns at the
 * first problem with the path that led to it. validate only starts that recursion with the
 * caller's root name. Neither half throws for a value that does not fit.
 */
#include "internal/mcpsdk/schema.hpp"

#include <cmath>

namespace korvel::mcpsdk::schema {

namespace {

Json leaf(std::string_view type, std::string_view description) {
  Json s = Json::object();
  s["type"] = std::string(type);
  if (!description.empty()) s["description"] = std::string(description);
  return s;
}

// Going through JSON text adds the quotes and escapes, so a key that contains a quote stays
// readable in a message.
std::string dq(std::string_view text) { return to_text(Json(std::string(text))); }

bool is_integral(const Json& v) {
  if (v.is_number_integer()) return true;
  if (!v.is_number_float()) return false;
  double d = v.get<double>();
  // 5.0 counts as an integer and 2.5 does not. Infinity equals its own floor, so it has to be
  // excluded separately.
  return std::isfinite(d) && std::floor(d) == d;
}

// Names the value's type for error messages. It uses is_integral as has_type does, so 5.0 is
// reported as "integer" and a message cannot say that an integer was expected and a number given
// for it.
std::string type_of(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer";
    case Json::value_t::number_float: return is_integral(v) ? "integer" : "number";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "value";
  }
}

bool has_type(const Json& v, std::string_view type) {
  if (type == "null") return v.is_null();
  if (type == "boolean") return v.is_boolean();
  if (type == "integer") return is_integral(v);
  if (type == "number") return v.is_number();
  if (type == "string") return v.is_string();
  if (type == "array") return v.is_array();
  if (type == "object") return v.is_object();
  // A type name that is not listed above matches no value, so a misspelled type in a schema
  // refuses everything.
  return false;
}

size_t utf8_length(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Bounds and values are both compared as doubles, so 5 and 5.0 meet the same limit.
double num(const Json& v) { return v.get<double>(); }

// Returns nullopt when the value fits, else the first problem. where is the path so far and grows
// by one step at each level, as in "arguments" to "arguments.ids" to "arguments.ids[1]". Numeric,
// string, array and object keywords apply only to values of that kind, so {"minimum":1} alone
// accepts a string.
std::optional<std::string> check(const Json& schema, const Json& value, const std::string& where) {
  if (schema.is_boolean()) {
    if (schema.get<bool>()) return std::nullopt;
    return where + ": not allowed";
  }
  // A schema that is neither a boolean nor an object sets no constraint.
  if (!schema.is_object()) return std::nullopt;

  if (auto t = schema.find("type"); t != schema.end()) {
    bool ok = false;
    std::string wanted;
    if (t->is_string()) {
      ok = has_type(value, t->get<std::string>());
      wanted = t->get<std::string>();
    } else if (t->is_array()) {
      for (const auto& one : *t) {
        if (!one.is_string()) continue;
        if (has_type(value, one.get<std::string>())) ok = true;
        // Joins the names for the message: ["string","null"] becomes "string or null".
        wanted += (wanted.empty() ? "" : " or ") + one.get<std::string>();
      }
    } else {
      // A type that is neither a name nor a list is ignored like an unknown keyword.
      ok = true;
    }
    if (!ok) return where + ": expected " + wanted + ", got " + type_of(value);
  }
  if (auto e = schema.find("enum"); e != schema.end() && e->is_array()) {
    bool found = false;
    for (const auto& one : *e)
      if (one == value) found = true;
    if (!found) {
      std::string list;
      for (const auto& one : *e) list += (list.empty() ? "" : ", ") + to_text(one);
      return where + ": must be one of " + list;
    }
  }
  if (auto c = schema.find("const"); c != schema.end() && *c != value)
    return where + ": must be " + to_text(*c);

  if (value.is_number()) {
    const double d = num(value);
    if (auto m = schema.find("minimum"); m != schema.end() && m->is_number() && d < num(*m))
      return where + ": must be at least " + to_text(*m);
    if (auto m = schema.find("maximum"); m != schema.end() && m->is_number() && d > num(*m))
      return where + ": must be at most " + to_text(*m);
    if (auto m = schema.find("exclusiveMinimum"); m != schema.end() && m->is_number() && d <= num(*m))
      return where + ": must be more than " + to_text(*m);
    if (auto m = schema.find("exclusiveMaximum"); m != schema.end() && m->is_number() && d >= num(*m))
      return where + ": must be less than " + to_text(*m);
  }
  if (value.is_string()) {
    const size_t n = utf8_length(value.get_ref<const std::string&>());
    // A limit counts only as a non-negative integer. The sign is tested before the conversion to
    // size_t, which would turn -1 into a huge length.
    if (auto m = schema.find("minLength"); m != schema.end() && m->is_number_integer() && m->get<long long>() >= 0 &&
                                           n < m->get<size_t>())
      return where + ": must be at least " + to_text(*m) + " characters long";
    if (auto m = schema.find("maxLength"); m != schema.end() && m->is_number_integer() && m->get<long long>() >= 0 &&
                                           n > m->get<size_t>())
      return where + ": must be at most " + to_text(*m) + " characters long";
  }
  if (value.is_array()) {
    const size_t n = value.size();
    if (auto m = schema.find("minItems"); m != schema.end() && m->is_number_integer() && m->get<long long>() >= 0 &&
                                          n < m->get<size_t>())
      return where + ": must have at least " + to_text(*m) + " items";
    if (auto m = schema.find("maxItems"); m != schema.end() && m->is_number_integer() && m->get<long long>() >= 0 &&
                                          n > m->get<size_t>())
      return where + ": must have at most " + to_text(*m) + " items";
    if (auto items = schema.find("items"); items != schema.end()) {
      for (size_t i = 0; i < n; ++i)
        if (auto err = check(*items, value[i], where + "[" + std::to_string(i) + "]")) return err;
    }
  }
  if (value.is_object()) {
    // Missing names are looked for before any member is checked, so an object with both a missing
    // key and a wrong type reports the missing key.
    if (auto req = schema.find("required"); req != schema.end() && req->is_array()) {
      for (const auto& name : *req)
        if (name.is_string() && !value.contains(name.get<std::string>()))
          return where + ": missing required property " + dq(name.get<std::string>());
    }
    const auto props = schema.find("properties");
    const auto additional = schema.find("additionalProperties");
    for (const auto& [key, item] : value.items()) {
      // The path uses the raw key, while the messages that name a property quote it.
      const std::string at = where + "." + key;
      if (props != schema.end() && props->is_object() && props->contains(key)) {
        if (auto err = check(props->at(key), item, at)) return err;
        continue;
      }
      // Reached only by keys that properties does not list. With no additionalProperties, such
      // keys are accepted.
      if (additional == schema.end()) continue;
      // A refused key is reported at the object, as in "arguments: unexpected property", because
      // the fault is its presence. When the keyword is true or a schema, check decides on the
      // member's own path.
      if (additional->is_boolean() && !additional->get<bool>())
        return where + ": unexpected property " + dq(key);
      if (auto err = check(*additional, item, at)) return err;
    }
  }
  return std::nullopt;
}

}  // namespace

Json string(std::string_view description) { return leaf("string", description); }
Json integer(std::string_view description) { return leaf("integer", description); }
Json number(std::string_view description) { return leaf("number", description); }
Json boolean(std::string_view description) { return leaf("boolean", description); }

Json array_of(Json items, std::string_view description) {
  Json s = leaf("array", description);
  s["items"] = std::move(items);
  return s;
}

Object::Object(std::string_view description) : description_(description) {}

Object& Object::required(std::string name, Json schema) {
  // The name is copied here first because the next line moves it away.
  required_.push_back(name);
  properties_[std::move(name)] = std::move(schema);
  return *this;
}

Object& Object::optional(std::string name, Json schema) {
  // A name added before keeps its place in the order and gets the new schema.
  properties_[std::move(name)] = std::move(schema);
  return *this;
}

// Takes only the properties and required names. The other schema's description and its
// additionalProperties setting are not carried over, so the outer object's own choice applies to
// the merged keys.
Object& Object::include(const Json& object_schema) {
  if (auto p = object_schema.find("properties"); p != object_schema.end() && p->is_object())
    for (const auto& [key, s] : p->items()) properties_[key] = s;
  if (auto r = object_schema.find("required"); r != object_schema.end() && r->is_array())
    for (const auto& name : *r) required_.push_back(name);
  return *this;
}

Object& Object::allow_additional() {
  additional_ = true;
  return *this;
}

// Leaves the builder unchanged, so it can be extended and built again. An empty list of required
// names is left out, and additionalProperties is written only to refuse unknown keys.
Json Object::build() const {
  Json s = Json::object();
  s["type"] = "object";
  if (!description_.empty()) s["description"] = description_;
  s["properties"] = properties_;
  if (!required_.empty()) s["required"] = required_;
  if (!additional_) s["additionalProperties"] = false;
  return s;
}

std::optional<std::string> validate(const Json& schema, const Json& value, std::string_view root) {
  return check(schema, value, std::string(root));
}

}  // namespace korvel::mcpsdk::schema
