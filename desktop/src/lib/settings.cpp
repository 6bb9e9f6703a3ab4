#include "desktop/src/lib/settings.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <system_error>

#include "common/fs.hpp"
#include "common/json_text.hpp"

namespace korvel::desktop {
namespace {

namespace stdfs = std::filesystem;

constexpr std::uint64_t kMaxPort = 65535;
// Far more than any settings file holds; a file past it (or one that never ends) is not read.
constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;

// Reads settings.json straight from the parser's events into the record. Strict where the file's
// format is strict: a known key with a value of another type, a port that is not an integer literal
// in 0..65535, a known key twice in one record, or anything but one object fails the whole read.
// Unknown keys are skipped whatever they hold. No recursion, so deep nesting costs no stack.
class SettingsReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit SettingsReader(AppSettings& out) : out_(out) {}

  bool null() override { return scalar(Scalar::Null); }
  bool boolean(bool value) override {
    bool_ = value;
    return scalar(Scalar::Bool);
  }
  bool number_integer(number_integer_t) override { return scalar(Scalar::Signed); }
  bool number_unsigned(number_unsigned_t value) override {
    unsigned_ = value;
    return scalar(Scalar::Unsigned);
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(Scalar::Float); }
  bool string(string_t& value) override {
    string_ = &value;
    return scalar(Scalar::String);
  }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(Container::Object); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Container::Array); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    Frame& top = stack_.back();
    top.key = key;
    const int slot = known_slot(top.ctx, key);
    if (slot < 0) return true;
    const unsigned bit = 1u << slot;
    if (top.seen & bit) return false;  // a known key twice in one record
    top.seen |= bit;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Ctx { Root, Mcp, Notifications, Excluded, VaultPorts, Skip };
  enum class Scalar { Null, Bool, Signed, Unsigned, Float, String };
  enum class Container { Object, Array };

  struct Frame {
    Ctx ctx;
    std::string key;    // the member whose value comes next (objects)
    unsigned seen = 0;  // known keys already read (records)
  };

  static int known_slot(Ctx ctx, std::string_view key) {
    auto find = [&](const auto& keys) {
      for (int i = 0; i < static_cast<int>(std::size(keys)); ++i) {
        if (keys[i] == key) return i;
      }
      return -1;
    };
    switch (ctx) {
      case Ctx::Root: return find(kAppSettingsKeys);
      case Ctx::Mcp: return find(kMcpSettingsKeys);
      case Ctx::Notifications: return find(kNotificationsKeys);
      default: return -1;
    }
  }

  bool* bool_member(Ctx ctx, std::string_view key) {
    if (ctx == Ctx::Root) {
      if (key == "trayIcon") return &out_.tray_icon;
      if (key == "keepRunning") return &out_.keep_running;
      if (key == "autoUpdate") return &out_.auto_update;
    } else if (ctx == Ctx::Mcp) {
      if (key == "enabled") return &out_.mcp.enabled;
      if (key == "readOnly") return &out_.mcp.read_only;
    } else if (ctx == Ctx::Notifications) {
      if (key == "comment") return &out_.notifications.comment;
      if (key == "share") return &out_.notifications.share;
      if (key == "mention") return &out_.notifications.mention;
      if (key == "resolved") return &out_.notifications.resolved;
    }
    return nullptr;
  }

  bool port_value(Scalar kind, std::uint16_t& into) const {
    if (kind != Scalar::Unsigned || unsigned_ > kMaxPort) return false;
    into = static_cast<std::uint16_t>(unsigned_);
    return true;
  }

  bool scalar(Scalar kind) {
    if (stack_.empty()) return false;  // the file must hold an object
    Frame& top = stack_.back();
    switch (top.ctx) {
      case Ctx::Skip: return true;
      case Ctx::Excluded:
        if (kind != Scalar::String) return false;
        out_.mcp.excluded_vaults.push_back(*string_);
        return true;
      case Ctx::VaultPorts: {
        std::uint16_t port = 0;
        if (!port_value(kind, port)) return false;
        out_.mcp.vault_ports[top.key] = port;  // a repeated id: the last value counts
        return true;
      }
      default: break;
    }
    if (known_slot(top.ctx, top.key) < 0) return true;  // unknown member: skipped
    if (bool* member = bool_member(top.ctx, top.key)) {
      if (kind != Scalar::Bool) return false;
      *member = bool_;
      return true;
    }
    if (top.ctx == Ctx::Mcp && top.key == "port") return port_value(kind, out_.mcp.port);
    return false;  // a record, list or map given as a plain value
  }

  bool open(Container container) {
    if (stack_.empty()) {
      if (started_ || container != Container::Object) return false;
      started_ = true;
      stack_.push_back({Ctx::Root});
      return true;
    }
    const Frame& top = stack_.back();
    Ctx next = Ctx::Skip;
    switch (top.ctx) {
      case Ctx::Skip: break;
      case Ctx::Excluded:
      case Ctx::VaultPorts: return false;
      default:
        if (known_slot(top.ctx, top.key) < 0) break;  // unknown member: skipped whole
        if (top.ctx == Ctx::Root && top.key == "mcp" && container == Container::Object) {
          next = Ctx::Mcp;
        } else if (top.ctx == Ctx::Root && top.key == "notifications" && container == Container::Object) {
          next = Ctx::Notifications;
        } else if (top.ctx == Ctx::Mcp && top.key == "excludedVaults" && container == Container::Array) {
          next = Ctx::Excluded;
        } else if (top.ctx == Ctx::Mcp && top.key == "vaultPorts" && container == Container::Object) {
          next = Ctx::VaultPorts;
        } else {
          return false;
        }
    }
    stack_.push_back({next});
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  AppSettings& out_;
  std::vector<Frame> stack_;
  bool started_ = false;
  bool bool_ = false;
  std::uint64_t unsigned_ = 0;
  const std::string* string_ = nullptr;
};

void line(std::string& out, int level, std::string_view key, std::string_view value, bool last) {
  out.append(static_cast<size_t>(level) * 2, ' ');
  json_text::append_quoted(out, key);
  out += ": ";
  out += value;
  if (!last) out.push_back(',');
  out.push_back('\n');
}

const char* boolean_text(bool value) { return value ? "true" : "false"; }

// A file that is there but cannot be read, or does not hold valid settings, is renamed out of the
// way before a save replaces it. Gives the error text when that is needed and fails.
std::optional<std::string> set_aside_if_invalid(const stdfs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return fs::os_error_text(errno);
  }
  try {
    if (parse_app_settings(fs::read_small_file(file, kMaxSettingsFileBytes))) return std::nullopt;
  } catch (const std::system_error&) {
    // Unreadable: set aside like an invalid file.
  }
  try {
    fs::set_aside(file);
  } catch (const std::system_error& e) {
    return fs::os_error_text(e);
  }
  return std::nullopt;
}

std::mutex& settings_mutex() {
  static std::mutex mutex;
  return mutex;
}

AppSettings read_settings_file(const stdfs::path& file) {
  auto bytes = fs::try_read_small_file(file, kMaxSettingsFileBytes);
  if (!bytes) return {};
  return parse_app_settings(*bytes).value_or(AppSettings{});
}

std::optional<std::string> write_settings_file(const stdfs::path& file, const AppSettings& settings) {
  try {
    // The folder also holds the MCP token: private to the user when we create it.
    fs::create_dirs(file.parent_path(), 0700);
  } catch (const std::exception& e) {
    return fs::os_error_text(e);
  }
  if (auto error = set_aside_if_invalid(file)) return error;
  const std::string text = write_app_settings(settings);
  try {
    fs::write_in_place(file, text, 0644);
  } catch (const std::exception& e) {
    return fs::os_error_text(e);
  }
  return std::nullopt;
}

}  // namespace

SettingsLock::SettingsLock() : lock_(settings_mutex()) {}

std::optional<AppSettings> parse_app_settings(std::string_view bytes) {
  // The JSON parser would skip a byte-order mark; the file format does not allow one.
  if (bytes.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  AppSettings settings;
  SettingsReader reader(settings);
  if (!nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &reader, nlohmann::json::input_format_t::json,
                                 /*strict=*/true, /*ignore_comments=*/false)) {
    return std::nullopt;
  }
  return settings;
}

std::string write_app_settings(const AppSettings& s) {
  std::string out = "{\n";
  line(out, 1, "trayIcon", boolean_text(s.tray_icon), false);
  line(out, 1, "keepRunning", boolean_text(s.keep_running), false);
  line(out, 1, "autoUpdate", boolean_text(s.auto_update), false);
  out += "  \"mcp\": {\n";
  line(out, 2, "enabled", boolean_text(s.mcp.enabled), false);
  line(out, 2, "port", std::to_string(s.mcp.port), false);
  line(out, 2, "readOnly", boolean_text(s.mcp.read_only), false);
  if (s.mcp.excluded_vaults.empty()) {
    line(out, 2, "excludedVaults", "[]", false);
  } else {
    out += "    \"excludedVaults\": [\n";
    for (size_t i = 0; i < s.mcp.excluded_vaults.size(); ++i) {
      out += "      ";
      json_text::append_quoted(out, s.mcp.excluded_vaults[i]);
      if (i + 1 < s.mcp.excluded_vaults.size()) out.push_back(',');
      out.push_back('\n');
    }
    out += "    ],\n";
  }
  if (s.mcp.vault_ports.empty()) {
    line(out, 2, "vaultPorts", "{}", true);
  } else {
    out += "    \"vaultPorts\": {\n";
    size_t i = 0;
    for (const auto& [id, port] : s.mcp.vault_ports) {
      line(out, 3, id, std::to_string(port), ++i == s.mcp.vault_ports.size());
    }
    out += "    }\n";
  }
  out += "  },\n";
  out += "  \"notifications\": {\n";
  line(out, 2, "comment", boolean_text(s.notifications.comment), false);
  line(out, 2, "share", boolean_text(s.notifications.share), false);
  line(out, 2, "mention", boolean_text(s.notifications.mention), false);
  line(out, 2, "resolved", boolean_text(s.notifications.resolved), true);
  out += "  }\n}";
  return out;
}

std::optional<stdfs::path> app_settings_path(const App& app) {
  const auto& dir = app.paths().config_dir;
  if (!dir) return std::nullopt;
  return *dir / "settings.json";
}

AppSettings load_app_settings_from(const stdfs::path& file) {
  SettingsLock lock;
  return read_settings_file(file);
}

AppSettings load_app_settings(const App& app, const SettingsLock&) {
  auto path = app_settings_path(app);
  if (!path) return {};
  return read_settings_file(*path);
}

AppSettings load_app_settings(const App& app) {
  SettingsLock lock;
  return load_app_settings(app, lock);
}

std::optional<std::string> save_app_settings_to(const stdfs::path& file, const AppSettings& settings) {
  SettingsLock lock;
  return write_settings_file(file, settings);
}

std::optional<std::string> save_app_settings(const App& app, const AppSettings& settings, const SettingsLock&) {
  auto path = app_settings_path(app);
  if (!path) return std::string("no config folder");
  return write_settings_file(*path, settings);
}

std::optional<std::string> save_app_settings(const App& app, const AppSettings& settings) {
  SettingsLock lock;
  return save_app_settings(app, settings, lock);
}

}  // namespace korvel::desktop
