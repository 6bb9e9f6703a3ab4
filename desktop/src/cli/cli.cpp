#include "desktop/src/cli/cli.hpp"

#include <sys/stat.h>

#include "desktop/src/platform/platform.hpp"

namespace korvel::desktop {
namespace {

namespace stdfs = std::filesystem;

constexpr char kListSeparator = ':';

// A folder without its trailing '/' (the root itself stays "/").
std::string_view without_trailing_separators(std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  return folder;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The length of the valid UTF-8 sequence at the start of `s`, or 0 with `bad` set to the length of
// its longest prefix that could still have begun a sequence (at least 1).
size_t utf8_sequence(std::string_view s, size_t& bad) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  bad = 1;
  if (b0 < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t i = 1; i < n; ++i) {
    if (i >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[i]);
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) return 0;
    bad = i + 1;
  }
  return n;
}

}  // namespace

std::string display_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    size_t bad = 1;
    const size_t n = utf8_sequence(bytes, bad);
    if (n > 0) {
      out.append(bytes.substr(0, n));
      bytes.remove_prefix(n);
    } else {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(std::min(bad, bytes.size()));
    }
  }
  return out;
}

stdfs::path cli_tool_path(const App& app) {
  const stdfs::path& dir = app.paths().exe_dir;
  if (dir.empty()) throw CommandError(std::string(kNoAppFolderText));
  const stdfs::path tool = dir / kCliToolName;
  struct stat st {};
  // A folder of that name, or a path whose metadata cannot be read, is no tool.
  if (::stat(tool.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return tool;
  throw CommandError(std::string(kCliMissingText) + display_text(dir.string()));
}

std::optional<std::string> path_list_with_folder(std::string_view list, std::string_view folder) {
  const std::string_view wanted = without_trailing_separators(folder);
  size_t start = 0;
  for (;;) {
    const size_t end = list.find(kListSeparator, start);
    const std::string_view entry = list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (equal_ignoring_ascii_case(without_trailing_separators(entry), wanted)) return std::nullopt;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (list.empty()) return std::string(folder);
  return std::string(list) + kListSeparator + std::string(folder);
}

Reply cli_path(const App& app, const CommandCall&, const Args&) {
  return Reply::json(Json(display_text(cli_tool_path(app).string())));
}

Reply cli_install(const App& app, const CommandCall&, const Args&) {
  const stdfs::path tool = cli_tool_path(app);
  if (!tool.has_parent_path()) throw CommandError(std::string(kNoAppFolderText));
  const std::string folder = display_text(tool.parent_path().string());
  // ':' separates the folders of the command path, so a folder with one in its name cannot be put
  // there: appending it would add two wrong folders and still not find the tool.
  if (folder.find(kListSeparator) != std::string::npos) {
    throw CommandError("The folder " + folder +
                       " cannot be put on the command path because its name contains \":\". Move Korvel to "
                       "another folder and try again.");
  }
  UserPath* user_path = app.platform().user_path.get();
  if (user_path == nullptr) throw CommandError("no home folder for the command path");
  auto current = user_path->read();
  // A list that is there but cannot be read still holds the user's folders: never replace it.
  if (current.error) throw CommandError(*current.error);
  auto next = path_list_with_folder(current.value.value_or(""), folder);
  if (next) {
    if (auto error = user_path->write(*next)) throw CommandError(*error);
  }
  return Reply::json(Json(std::string(kCliInstalledText)));
}

}  // namespace korvel::desktop
