/*
 * Switches start at login on and off by writing, reading and removing a single .desktop file.
 * Enabling builds the entry's text, with the program path quoted for Exec, and writes it under the
 * entry's path; the query reads that same file back and looks for the keys that switch it off.
 * Nothing is cached between calls, so an edit made outside the program shows at the next query.
 * System failures come back as error text instead of exceptions.
 */
#include "desktop/src/platform/xdg_autostart.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <system_error>

#include "common/ascii.hpp"
#include "common/fs.hpp"
#include "common/random.hpp"

namespace korvel::desktop {
namespace {

namespace stdfs = std::filesystem;


}  // namespace

std::string desktop_exec_value(const std::string& program) {
  // Inside a quoted argument ", `, $ and \ take a backslash; then the value as a whole follows the
  // string rules of the format, where a backslash is itself written twice. '%' starts a field code
  // anywhere in Exec and is written "%%".
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string out;
  // This pass must come second, as it also doubles the backslashes added above: $ becomes \$ and
  // then \\$, while one backslash in the path ends up as four.
  for (char c : quoted) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '%': out += "%%"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string autostart_entry_text(const stdfs::path& executable, const std::string& name) {
  std::string out = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=";
  for (char c : name) {
    // A line break would end the Name line and turn the rest of the name into a line of its own.
    if (c == '\n' || c == '\r') continue;
    out.push_back(c);
  }
  out += "\nExec=" + desktop_exec_value(executable.string()) + "\n";
  out += "Terminal=false\nX-GNOME-Autostart-enabled=true\n";
  return out;
}

// Only an explicit switch-off counts, so empty text or text without the group is active.
bool autostart_entry_active(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  bool in_entry = false;
  while (std::getline(lines, line)) {
    const std::string item(ascii::trim(line));
    if (item.empty() || item[0] == '#') continue;
    if (item[0] == '[') {
      // Any other group header ends the entry's group, so Hidden=true under [Desktop Action x] has
      // no effect.
      in_entry = item == "[Desktop Entry]";
      continue;
    }
    if (!in_entry) continue;
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string key(ascii::trim(std::string_view(item).substr(0, eq)));
    const std::string value(ascii::trim(std::string_view(item).substr(eq + 1)));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

XdgAutostart::XdgAutostart(stdfs::path autostart_dir, std::string file_name, stdfs::path executable, std::string name)
    : dir_(std::move(autostart_dir)),
      file_name_(std::move(file_name)),
      executable_(std::move(executable)),
      name_(std::move(name)) {}

Autostart::Query XdgAutostart::is_enabled() {
  const stdfs::path file = entry_path();
  struct stat st {};
  // stat follows links: a link to a regular file is read as the entry, and a dangling one gives
  // ENOENT and counts as off.
  if (::stat(file.c_str(), &st) != 0) {
    // ENOTDIR means part of the folder path is a plain file, so no entry can be there either.
    if (errno == ENOENT || errno == ENOTDIR) return {false, std::nullopt};
    return {false, fs::os_error_text(errno)};
  }
  if (!S_ISREG(st.st_mode)) return {false, std::nullopt};
  try {
    return {autostart_entry_active(fs::read_file(file)), std::nullopt};
  } catch (const std::exception& e) {
    return {false, fs::os_error_text(e)};
  }
}

std::optional<std::string> XdgAutostart::enable() {
  // Checked before anything is written, since an empty path would produce an entry with nothing to
  // start.
  if (executable_.empty()) return std::string("the program's own path is unknown");
  try {
    fs::create_dirs(dir_, 0755);
    // The random part gives each write its own temporary name, so two at once do not share one.
    fs::write_atomic(entry_path(), autostart_entry_text(executable_, name_), std::string(fs::kTempFilePrefix) + rnd::uuid_v4_simple());
  } catch (const std::exception& e) {
    return fs::os_error_text(e);
  }
  return std::nullopt;
}

std::optional<std::string> XdgAutostart::disable() {
  const stdfs::path file = entry_path();
  // An entry that is already gone is the wanted outcome, which lets disable be repeated.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) return fs::os_error_text(errno);
  return std::nullopt;
}

}  // namespace korvel::desktop
