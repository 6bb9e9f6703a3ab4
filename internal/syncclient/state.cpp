#include "internal/syncclient/state.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "common/fs.hpp"
#include "internal/apiclient/json.hpp"
#include "internal/errors/errors.hpp"
#include "internal/syncclient/local.hpp"
#include "common/utf8.hpp"

namespace korvel::syncclient {
namespace {

using apiclient::append_json_string;
using ojson = apiclient::ojson;

// Keys match without regard to letter case, as the JSON reader of the original format does; an
// exact match wins over a folded one.
const ojson* field(const ojson& obj, const char* key) {
  auto it = obj.find(key);
  if (it != obj.end()) return &*it;
  for (auto i = obj.begin(); i != obj.end(); ++i) {
    if (text::equal_fold(i.key(), key)) return &*i;
  }
  return nullptr;
}

// A value as the state file's reader names it in a refusal.
std::string described(const ojson& v) {
  std::string kind = apiclient::detail::json_type_name(v);
  if (v.is_boolean()) return "true or false";
  return (kind == "array" || kind == "object" ? "an " : "a ") + kind;
}

// Each reader leaves out as it is for a null or missing key and refuses a value of the wrong kind,
// naming the key as the file spells it (where is the quoted path of keys leading to it).
const ojson* present(const ojson& obj, const char* key) {
  const ojson* v = field(obj, key);
  return v && !v->is_null() ? v : nullptr;
}

[[noreturn]] void refuse(const std::string& where, const ojson& v, const char* want) {
  throw errors::Error(where + " is " + described(v) + ", not " + want);
}

std::string key_path(const std::string& where, std::string_view key) {
  std::string out = where.empty() ? "" : where + ".";
  append_json_string(out, key);
  return out;
}

void read(const ojson& obj, const char* key, const std::string& where, std::string& out) {
  const ojson* v = present(obj, key);
  if (!v) return;
  if (!v->is_string()) refuse(key_path(where, key), *v, "a string");
  out = v->get<std::string>();
}

void read(const ojson& obj, const char* key, const std::string& where, bool& out) {
  const ojson* v = present(obj, key);
  if (!v) return;
  if (!v->is_boolean()) refuse(key_path(where, key), *v, "true or false");
  out = v->get<bool>();
}

void read(const ojson& obj, const char* key, const std::string& where, int64_t& out) {
  const ojson* v = present(obj, key);
  if (!v) return;
  if (!v->is_number()) refuse(key_path(where, key), *v, "a number");
  bool whole = v->is_number_integer() && !(v->is_number_unsigned() && v->get<uint64_t>() > uint64_t(INT64_MAX));
  if (!whole) throw errors::Error(key_path(where, key) + " is " + v->dump() + ", not a whole number in range");
  out = v->get<int64_t>();
}

void read(const ojson& obj, const char* key, const std::string& where, uint64_t& out) {
  const ojson* v = present(obj, key);
  if (!v) return;
  if (!v->is_number()) refuse(key_path(where, key), *v, "a number");
  if (!v->is_number_unsigned()) throw errors::Error(key_path(where, key) + " is " + v->dump() + ", not a whole number in range");
  out = v->get<uint64_t>();
}

apiclient::Uuid parse_id(std::string_view text, const std::string& where) {
  try {
    return apiclient::Uuid::parse(text);
  } catch (const errors::Error& e) {
    throw errors::Error(where + " is not a valid id (" + e.what() + ")");
  }
}

void read(const ojson& obj, const char* key, const std::string& where, apiclient::Uuid& out) {
  const ojson* v = present(obj, key);
  if (!v) return;
  if (!v->is_string()) refuse(key_path(where, key), *v, "a string");
  out = parse_id(v->get<std::string>(), key_path(where, key));
}

void read(const ojson& obj, const char* key, const std::string& where, std::optional<apiclient::Uuid>& out) {
  if (present(obj, key)) read(obj, key, where, out.emplace());
}

}  // namespace

namespace {

void append_entries(std::string& out, const std::map<std::string, Entry>& files) {
  out += '{';
  bool first = true;
  for (const auto& [id, e] : files) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, id);
    out += ":{\"file_id\":";
    append_json_string(out, e.file_id.str());
    out += ",\"version_id\":";
    append_json_string(out, e.version_id.str());
    out += ",\"path\":";
    append_json_string(out, e.path);
    out += ",\"hash\":";
    append_json_string(out, e.hash);
    out += e.deleted ? ",\"deleted\":true}" : ",\"deleted\":false}";
  }
  out += '}';
}

void read_entries(const ojson& obj, const char* key, std::map<std::string, Entry>& out) {
  const ojson* files = present(obj, key);
  if (!files) return;
  const std::string name = key_path("", key);
  if (!files->is_object()) refuse(name, *files, "an object");
  for (auto it = files->begin(); it != files->end(); ++it) {
    const std::string where = key_path(name, it.key());
    Entry e;
    const ojson& v = it.value();
    if (!v.is_null()) {
      if (!v.is_object()) refuse(where, v, "an object");
      read(v, "file_id", where, e.file_id);
      read(v, "version_id", where, e.version_id);
      read(v, "path", where, e.path);
      read(v, "hash", where, e.hash);
      read(v, "deleted", where, e.deleted);
    }
    // Map keys are file ids; re-spell them in the canonical form so lookups by id agree. The file
    // lists them in ascending order, so each goes in at the end without a search.
    out.insert_or_assign(out.end(), parse_id(it.key(), where).str(), e);
  }
}

}  // namespace

std::string State::encode() const {
  std::string out = "{\"vault_id\":";
  append_json_string(out, vault_id.str());
  out += ",\"cursor\":" + std::to_string(cursor) + ",\"files\":";
  append_entries(out, files);
  if (device) {
    out += ",\"device_id\":";
    append_json_string(out, device->str());
  }
  if (folder) {
    out += ",\"folder\":{\"dev\":" + std::to_string(folder->dev) + ",\"ino\":" + std::to_string(folder->ino) +
           ",\"born\":" + std::to_string(folder->born) + "}";
  }
  if (!skipped.empty()) {
    out += ",\"skipped\":";
    append_entries(out, skipped);
  }
  out += '}';
  return out;
}

State decode_state(std::string_view text) {
  ojson j = apiclient::parse_json(text);
  State st;
  if (j.is_null()) return st;
  if (!j.is_object()) throw errors::Error("it holds " + described(j) + ", not an object");
  read(j, "vault_id", "", st.vault_id);
  read(j, "cursor", "", st.cursor);
  read(j, "device_id", "", st.device);
  if (const ojson* folder = present(j, "folder")) {
    if (!folder->is_object()) refuse("\"folder\"", *folder, "an object");
    FolderId id;
    read(*folder, "dev", "\"folder\"", id.dev);
    read(*folder, "ino", "\"folder\"", id.ino);
    read(*folder, "born", "\"folder\"", id.born);
    st.folder = id;
  }
  read_entries(j, "files", st.files);
  read_entries(j, "skipped", st.skipped);
  return st;
}

State load_state(const std::string& path, const apiclient::Uuid& vault) {
  auto text = read_own_file("syncclient: state file", path, kMaxStateBytes);
  if (!text) {
    State st;
    st.vault_id = vault;
    return st;
  }
  State st;
  try {
    st = decode_state(*text);
  } catch (const errors::Error& e) {
    throw errors::Error("syncclient: state file " + path + " is not valid: " + e.what());
  }
  if (!(st.vault_id == vault)) throw errors::Error("syncclient: state file belongs to another vault");
  return st;
}

void State::save(const std::string& path) const {
  auto dir = std::filesystem::path(path).parent_path();
  try {
    fs::create_dirs(dir, 0700);
  } catch (const std::system_error& e) {
    throw errors::path_error("mkdir", dir.string(), e);
  }
  // The folder holds only state files, which name the user's vaults and folders: keep it private
  // even when an older run or another tool made it with a wider mode.
  ::chmod(dir.c_str(), 0700);
  write_atomic(path, encode(), 0600);
}

}  // namespace korvel::syncclient
