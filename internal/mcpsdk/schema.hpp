#pragma once
// The part of JSON Schema that tool inputs and outputs use: building object schemas field by field
// and checking a value against one.
#include "internal/mcpsdk/jsonrpc.hpp"

#include <optional>
#include <string>

namespace korvel::mcpsdk::schema {

// Leaf schemas; an empty description is left out.
Json string(std::string_view description = {});
Json integer(std::string_view description = {});
Json number(std::string_view description = {});
Json boolean(std::string_view description = {});
Json array_of(Json items, std::string_view description = {});

// An object schema with its properties in the order they are added. Unknown keys are refused
// unless allow_additional() is called.
class Object {
 public:
  explicit Object(std::string_view description = {});
  Object& required(std::string name, Json schema);
  Object& optional(std::string name, Json schema);
  // Adds every property (and required entry) of another object schema, for records that nest.
  Object& include(const Json& object_schema);
  Object& allow_additional();
  Json build() const;
  operator Json() const { return build(); }

 private:
  Json properties_ = Json::object();
  Json required_ = Json::array();
  std::string description_;
  bool additional_ = false;
};

// Checks value against schema. Supported keywords: type (a name or a list), properties, required,
// additionalProperties (a switch or a schema), items, enum, const, minimum, maximum,
// exclusiveMinimum, exclusiveMaximum, minLength, maxLength (in characters), minItems, maxItems.
// Other keywords (description, title, default, ...) are ignored. An integer is any number without
// a fractional part. Returns the first problem as "<where>: <what>", where <where> starts with
// `root` and adds ".key" and "[index]" steps; nullopt when the value fits.
std::optional<std::string> validate(const Json& schema, const Json& value,
                                    std::string_view root = "value");

}  // namespace korvel::mcpsdk::schema
