/*
 * Builds paths as text: clean_path never asks the file system, so symbolic links are not followed.
 * abs_path puts the current folder in front of a relative path and cleans the result, while
 * user_config_dir reads the environment.
 */
#include "internal/platform/paths.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "internal/errors/errors.hpp"

namespace korvel::cplatform {

std::string clean_path(std::string_view p) {
  if (p.empty()) return ".";
  bool rooted = p[0] == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  // i equals the size after a trailing slash; the part is then empty and skipped.
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string part(p.substr(i, j - i));
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // "a/../.." drops a, then keeps the second ".." because nothing is left to remove; in a
      // rooted path it vanishes, so "/../a" gives "/a".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back("..");
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) out += (k ? "/" : "") + parts[k];
  if (out.empty()) return ".";
  return out;
}

std::string abs_path(std::string_view p) {
  if (!p.empty() && p[0] == '/') return clean_path(p);
  std::vector<char> buf(4096);
  while (!::getcwd(buf.data(), buf.size())) {
    // ERANGE means the buffer was too small, so it doubles, 4096 to 8192, and the call is
    // repeated.
    if (errno != ERANGE) throw errors::Error("getwd: " + errors::errno_text(errno));
    buf.resize(buf.size() * 2);
  }
  return clean_path(std::string(buf.data()) + "/" + std::string(p));
}

std::string user_config_dir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A variable set to nothing counts as unset and falls through to HOME.
  std::string base = xdg ? xdg : "";
  if (!base.empty()) {
    if (base[0] != '/') throw errors::Error("path in $XDG_CONFIG_HOME is relative");
    return base;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) throw errors::Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return std::string(home) + "/.config";
}

}  // namespace korvel::cplatform
