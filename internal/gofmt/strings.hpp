#pragma once
// Go's text helpers that the companion's messages and inputs depend on.
#include <string>
#include <string_view>

namespace korvel::gofmt {

// strings.TrimSpace: cuts leading and trailing Unicode white space.
std::string trim_space(std::string_view s);
// filepath.Clean for slash-separated paths: one slash between parts, "." and ".." resolved
// lexically, no trailing slash; "" becomes ".".
std::string clean_path(std::string_view p);
// filepath.Abs: the path joined to the current folder when relative, then cleaned.
std::string abs_path(std::string_view p);
// os.UserConfigDir: $XDG_CONFIG_HOME (which must be absolute), else $HOME/.config; throws Error.
std::string user_config_dir();

}  // namespace korvel::gofmt
