#include "internal/syncclient/state.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "common/fs.hpp"
#include "internal/apiclient/json.hpp"
#include "internal/gofmt/errors.hpp"
#include "internal/gofmt/strings.hpp"
#include "internal/syncclient/local.hpp"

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
    if (gofmt::equal_fold(i.key(), key)) return &*i;
  }
  return nullptr;
}

template <class T>
void read(const ojson& obj, const char* key, T& out, const std::string& where) {
  const ojson* v = field(obj, key);
  if (!v || v->is_null()) return;
  apiclient::detail::decode(*v, out, where + "." + key);
}

}  // namespace

std::string State::encode() const {
  std::string out = "{\"vault_id\":";
  append_json_string(out, VaultID.str());
  out += ",\"cursor\":" + std::to_string(Cursor) + ",\"files\":{";
  bool first = true;
  for (const auto& [id, e] : Files) {
    if (!first) out += ',';
    first = false;
    append_json_string(out, id);
    out += ":{\"file_id\":";
    append_json_string(out, e.FileID.str());
    out += ",\"version_id\":";
    append_json_string(out, e.VersionID.str());
    out += ",\"path\":";
    append_json_string(out, e.Path);
    out += ",\"hash\":";
    append_json_string(out, e.Hash);
    out += e.Deleted ? ",\"deleted\":true}" : ",\"deleted\":false}";
  }
  out += '}';
  if (Device) {
    out += ",\"device_id\":";
    append_json_string(out, Device->str());
  }
  out += '}';
  return out;
}

State decodeState(std::string_view text) {
  ojson j = apiclient::parse_json(text);
  State st;
  if (j.is_null()) return st;
  if (!j.is_object()) throw gofmt::Error("json: cannot unmarshal " + apiclient::detail::json_type_name(j) +
                                         " into Go value of type syncclient.State");
  read(j, "vault_id", st.VaultID, "State");
  read(j, "cursor", st.Cursor, "State");
  std::optional<apiclient::Uuid> device;
  read(j, "device_id", device, "State");
  st.Device = device;
  const ojson* files = field(j, "files");
  if (files && !files->is_null()) {
    if (!files->is_object()) throw gofmt::Error("json: cannot unmarshal " + apiclient::detail::json_type_name(*files) +
                                                " into Go struct field State.files");
    for (auto it = files->begin(); it != files->end(); ++it) {
      Entry e;
      const ojson& v = it.value();
      if (!v.is_null()) {
        if (!v.is_object()) throw gofmt::Error("json: cannot unmarshal " + apiclient::detail::json_type_name(v) +
                                               " into Go struct field State.files");
        read(v, "file_id", e.FileID, "Entry");
        read(v, "version_id", e.VersionID, "Entry");
        read(v, "path", e.Path, "Entry");
        read(v, "hash", e.Hash, "Entry");
        read(v, "deleted", e.Deleted, "Entry");
      }
      // Map keys are file ids; re-spell them in the canonical form so lookups by id agree.
      st.Files[apiclient::Uuid::parse(it.key()).str()] = e;
    }
  }
  return st;
}

State loadState(const std::string& path, const apiclient::Uuid& vault) {
  auto text = readOwnFile("syncclient: state file", path, kMaxStateBytes);
  if (!text) {
    State st;
    st.VaultID = vault;
    return st;
  }
  State st = decodeState(*text);
  if (!(st.VaultID == vault)) throw gofmt::Error("syncclient: state file belongs to another vault");
  return st;
}

void State::save(const std::string& path) const {
  auto dir = std::filesystem::path(path).parent_path();
  try {
    fs::create_dirs(dir, 0700);
  } catch (const std::system_error& e) {
    throw gofmt::Error(gofmt::path_error_text("mkdir", dir.string(), e.code().value()));
  }
  // The folder holds only state files, which name the user's vaults and folders: keep it private
  // even when an older run or another tool made it with a wider mode.
  ::chmod(dir.c_str(), 0700);
  writeAtomic(path, encode(), 0600);
}

}  // namespace korvel::syncclient
