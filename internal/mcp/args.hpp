#pragma once
// Tool inputs declared once: each input record is a small struct whose fields() lists its members
// with their JSON key, whether they are required and their description. From that one list come
// the input schema sent to clients and the reading of a call's arguments, as typed MCP SDKs derive
// both from one struct. Records nest by inheritance (a note's input is a vault's input and a path).
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/mcp/server.hpp"
#include "internal/mcpsdk/schema.hpp"

namespace korvel::mcp {

// One member of an input record. Members are texts, integers or lists of texts.
template <class Record, class T>
struct Field {
  const char* key;
  T Record::*member;
  bool required;
  const char* description;
};

template <class Record, class T>
constexpr Field<Record, T> required(const char* key, T Record::*member, const char* description = "") {
  return {key, member, true, description};
}
template <class Record, class T>
constexpr Field<Record, T> optional(const char* key, T Record::*member, const char* description = "") {
  return {key, member, false, description};
}

// A tool without arguments.
struct NoInput {
  static constexpr auto fields() { return std::tuple<>{}; }
};

// The vault a call names. Every record built on it has `vault` filled before its handler runs: the
// given id as it is, else the only vault there is (ToolContext::vault), so no handler resolves it.
struct VaultArg {
  std::string vault_id;
  std::string vault;
};

struct VaultIn : VaultArg {
  static constexpr auto fields() {
    return std::tuple{
        optional("vault_id", &VaultArg::vault_id, "the vault (from list_vaults); may be left out when there is only one")};
  }
};

struct NoteIn : VaultIn {
  std::string path;
  static constexpr auto fields() {
    return std::tuple_cat(VaultIn::fields(),
                          std::tuple{required("path", &NoteIn::path, "the note's path, for example Folder/Note.md")});
  }
};

namespace detail {

template <class R>
Json field_schema(std::string R::*, const char* d) {
  return mcpsdk::schema::string(d);
}
template <class R>
Json field_schema(int64_t R::*, const char* d) {
  return mcpsdk::schema::integer(d);
}
template <class R>
Json field_schema(std::vector<std::string> R::*, const char* d) {
  return mcpsdk::schema::array_of(mcpsdk::schema::string(), d);
}

// Reading a value the input schema has already checked: a missing or mistyped text is empty, an
// integer 0 (a number beyond 64 bits is clamped), a list only its texts.
void read_field(const Json& args, const char* key, std::string& out);
void read_field(const Json& args, const char* key, int64_t& out);
void read_field(const Json& args, const char* key, std::vector<std::string>& out);

}  // namespace detail

// The input schema of a record: its fields in order, each required or optional.
template <class In>
Json input_schema() {
  mcpsdk::schema::Object o;
  std::apply(
      [&](const auto&... f) {
        ((f.required ? o.required(f.key, detail::field_schema(f.member, f.description))
                     : o.optional(f.key, detail::field_schema(f.member, f.description))),
         ...);
      },
      In::fields());
  return o.build();
}

// A call's arguments read into a record.
template <class In>
In read_input(const Json& args) {
  In in{};
  std::apply([&](const auto&... f) { (detail::read_field(args, f.key, in.*f.member), ...); }, In::fields());
  return in;
}

// A tool whose handler takes its input record, with the vault resolved for records that name one.
template <class In, class Fn>
ToolDef tool(const std::shared_ptr<ToolContext>& t, std::string name, std::string description,
             mcpsdk::ToolAnnotations hints, Json out, Fn fn) {
  return def(std::move(name), std::move(description), std::move(hints), input_schema<In>(), std::move(out),
             [t, fn = std::move(fn)](const mcpsdk::RequestContext&, const Json& args) {
               In in = read_input<In>(args);
               if constexpr (std::is_base_of_v<VaultArg, In>) in.vault = t->vault(in.vault_id);
               return fn(in);
             });
}

}  // namespace korvel::mcp
