#include "desktop/src/vaults/registry.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <nlohmann/json.hpp>
#include <system_error>

#include "common/fs.hpp"
#include "common/json_text.hpp"
#include "common/random.hpp"
#include "common/utf8.hpp"
#include "desktop/src/vaults/paths.hpp"

namespace korvel::desktop {
namespace stdfs = std::filesystem;

namespace {

// Room for tens of thousands of vaults; a file past it (or one that never ends) is not read.
constexpr std::size_t kMaxRegistryFileBytes = 16 << 20;


constexpr std::string_view kRegistryFileName = "vaults.json";

// Marks the registry lock as poisoned when an unexpected failure unwinds through the scope that
// holds it; expected failures (a folder that cannot be named) are reported without poisoning.
class PoisonOnUnwind {
 public:
  explicit PoisonOnUnwind(Vaults& vaults) : vaults_(vaults), uncaught_(std::uncaught_exceptions()) {}
  PoisonOnUnwind(const PoisonOnUnwind&) = delete;
  PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;
  ~PoisonOnUnwind() {
    if (std::uncaught_exceptions() > uncaught_) vaults_.registry_poisoned = true;
  }

 private:
  Vaults& vaults_;
  int uncaught_;
};

// Reads the array of records event by event, so that the rules a DOM would blur (a key given
// twice, null for `managed`) are enforced exactly.
class RegistrySax : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<LocalVault> records;

  bool null() override { return scalar(Kind::Null, {}, false); }
  bool boolean(bool v) override { return scalar(Kind::Bool, {}, v); }
  bool number_integer(number_integer_t) override { return scalar(Kind::Other, {}, false); }
  bool number_unsigned(number_unsigned_t) override { return scalar(Kind::Other, {}, false); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Kind::Other, {}, false); }
  bool string(string_t& v) override { return scalar(Kind::String, v, false); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (depth_ == 1) {
      ++depth_;
      current_ = Record{};
      return true;
    }
    return open_nested();
  }
  bool end_object() override {
    if (depth_ == 2) {
      --depth_;
      if (!current_.has_id || !current_.has_name || !current_.has_path) return false;
      records.push_back(std::move(current_.vault));
      return true;
    }
    return close_nested();
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) {
      ++depth_;
      return true;
    }
    return open_nested();
  }
  bool end_array() override {
    if (depth_ == 1) {
      --depth_;
      return true;
    }
    return close_nested();
  }
  bool key(string_t& k) override {
    if (depth_ > 2) return true;  // inside a skipped value
    key_ = Key::Unknown;
    if (k == "id") key_ = Key::Id;
    else if (k == "name") key_ = Key::Name;
    else if (k == "path") key_ = Key::Path;
    else if (k == "remoteId") key_ = Key::RemoteId;
    else if (k == "managed") key_ = Key::Managed;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Kind { Null, Bool, String, Other };
  enum class Key { Unknown, Id, Name, Path, RemoteId, Managed };
  struct Record {
    LocalVault vault;
    bool has_id = false, has_name = false, has_path = false, has_remote = false, has_managed = false;
  };

  // Objects and arrays are allowed only as values of unknown keys, which are skipped whole.
  bool open_nested() {
    if (depth_ < 2) return false;  // the top level is not an array, or an element is not an object
    if (depth_ == 2 && key_ != Key::Unknown) return false;
    ++depth_;
    return true;
  }
  bool close_nested() {
    --depth_;
    return true;
  }

  static bool once(bool& seen) {
    if (seen) return false;
    seen = true;
    return true;
  }

  bool scalar(Kind kind, const std::string& text, bool flag) {
    if (depth_ != 2) return depth_ > 2;  // a scalar at the top or as an array element is invalid
    Record& r = current_;
    switch (key_) {
      case Key::Unknown: return true;
      case Key::Id:
        if (kind != Kind::String || !once(r.has_id)) return false;
        r.vault.id = text;
        return true;
      case Key::Name:
        if (kind != Kind::String || !once(r.has_name)) return false;
        r.vault.name = text;
        return true;
      case Key::Path:
        if (kind != Kind::String || !once(r.has_path)) return false;
        r.vault.path = text;
        return true;
      case Key::RemoteId:
        if ((kind != Kind::String && kind != Kind::Null) || !once(r.has_remote)) return false;
        if (kind == Kind::String) r.vault.remote_id = text;
        return true;
      case Key::Managed:
        if (kind != Kind::Bool || !once(r.has_managed)) return false;
        r.vault.managed = flag;
        return true;
    }
    return false;
  }

  int depth_ = 0;
  Key key_ = Key::Unknown;
  Record current_;
};

// Moves a registry file that could not be read aside, so that the save about to replace it does
// not lose what the user had. Fails (and so stops the save) when it cannot be moved.
void set_aside_bad_registry(const stdfs::path& file) {
  try {
    fs::set_aside(file);
  } catch (const std::system_error& e) {
    throw CommandError(fs::os_error_text(e));
  }
}

// The records of the registry file; nothing (and `bad` false) when it is missing, nothing and
// `bad` true when it is there but unreadable or invalid.
std::optional<std::vector<LocalVault>> read_registry_file(const stdfs::path& file, bool& bad) {
  bad = false;
  if (auto bytes = fs::try_read_small_file(file, kMaxRegistryFileBytes)) {
    auto parsed = parse_vault_registry(*bytes);
    bad = !parsed;
    return parsed;
  }
  struct stat st {};
  bad = ::lstat(file.c_str(), &st) == 0;
  return std::nullopt;
}

bool registry_file_is_bad(const stdfs::path& file) {
  bool bad = false;
  read_registry_file(file, bad);
  return bad;
}

[[noreturn]] void throw_poisoned() { throw CommandError(std::string(kPoisonedLockText)); }

}  // namespace

std::string stored_path_text(const stdfs::path& p) { return utf8::lossy(p.native()); }

stdfs::path vault_registry_path(const App& app) { return app_folder(app) / kRegistryFileName; }

std::optional<std::vector<LocalVault>> parse_vault_registry(std::string_view bytes) {
  // The JSON reader would skip a byte-order mark; the file must not have one.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  RegistrySax sax;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &sax, nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception&) {
    ok = false;
  }
  if (!ok) return std::nullopt;
  return std::move(sax.records);
}

std::vector<LocalVault> load_vault_registry(Vaults& vaults, const App& app) {
  std::unique_lock lock(vaults.registry_mutex);
  if (vaults.registry_poisoned) throw_poisoned();
  if (!vaults.registry) {
    // A failure here leaves the cache absent, so that the next call tries again.
    const stdfs::path file = vault_registry_path(app);
    PoisonOnUnwind poison(vaults);
    std::vector<LocalVault> list;
    bool bad = false;
    if (auto parsed = read_registry_file(file, bad)) list = std::move(*parsed);
    vaults.registry_file_bad = bad;
    vaults.registry = std::move(list);
  }
  PoisonOnUnwind poison(vaults);
  return *vaults.registry;
}

RegistryChanges::RegistryChanges(Vaults& vaults, const App& app)
    : vaults_(vaults), app_(app), lock_(vaults.registry_changes_mutex) {}

RegistryChanges::~RegistryChanges() {
  lock_.unlock();
  if (!saved_ || !vaults_.on_registry_saved) return;
  try {
    vaults_.on_registry_saved(app_);
  } catch (const std::exception&) {
    // The registry is saved; a follow-up that could not start is no failure of the change.
  }
}

void save_vault_registry(Vaults& vaults, const App& app, std::vector<LocalVault> list) {
  RegistryChanges changes(vaults, app);
  save_vault_registry(changes, std::move(list));
}

void save_vault_registry(RegistryChanges& changes, std::vector<LocalVault> list) {
  Vaults& vaults = changes.vaults();
  const App& app = changes.app();
  const std::string text = vault_registry_text(list);
  const stdfs::path file = vault_registry_path(app);
  bool set_aside = false;
  bool never_read = false;
  {
    std::lock_guard lock(vaults.registry_mutex);
    set_aside = vaults.registry_file_bad;
    never_read = !vaults.registry;
  }
  if (never_read) set_aside = registry_file_is_bad(file);
  if (set_aside) set_aside_bad_registry(file);
  write_app_file(file, text);
  {
    std::lock_guard lock(vaults.registry_mutex);
    if (vaults.registry_poisoned) throw_poisoned();
    PoisonOnUnwind poison(vaults);
    vaults.registry_file_bad = false;
    vaults.registry = std::move(list);
  }
  changes.saved_ = true;
}

LocalVault find_vault_record(Vaults& vaults, const App& app, std::string_view id) {
  for (auto& v : load_vault_registry(vaults, app)) {
    if (v.id == id) return std::move(v);
  }
  throw CommandError(std::string(kUnknownVaultText));
}

stdfs::path check_vault_folder(const stdfs::path& path) {
  std::error_code ec;
  stdfs::path canonical = stdfs::canonical(path, ec);
  if (ec) throw CommandError(fs::os_error_text(ec.value()));
  struct stat st {};
  if (::stat(canonical.c_str(), &st) != 0) throw CommandError(fs::os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) throw CommandError("not a folder");
  return canonical;
}

namespace {

void append_record(std::string& out, const LocalVault& v, std::string_view indent, std::string_view sep) {
  const std::string lead = std::string(indent);
  auto member = [&](std::string_view key, bool first) {
    if (!first) out += ',';
    out += sep;
    out += lead;
    out += '"';
    out += key;
    out += sep.empty() ? "\":" : "\": ";
  };
  member("id", true);
  json_text::append_quoted(out, v.id);
  member("name", false);
  json_text::append_quoted(out, v.name);
  member("path", false);
  json_text::append_quoted(out, v.path);
  member("remoteId", false);
  if (v.remote_id) json_text::append_quoted(out, *v.remote_id);
  else out += "null";
  member("managed", false);
  out += v.managed ? "true" : "false";
}

}  // namespace

std::string write_local_vault(const LocalVault& vault) {
  std::string out = "{";
  append_record(out, vault, "", "");
  out += '}';
  return out;
}

std::string vault_registry_text(const std::vector<LocalVault>& list) {
  if (list.empty()) return "[]";
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ',';
    out += "\n  {";
    append_record(out, list[i], "    ", "\n");
    out += "\n  }";
  }
  out += "\n]";
  return out;
}

std::string vault_id_text() { return rnd::uuid_v4(); }

}  // namespace korvel::desktop
