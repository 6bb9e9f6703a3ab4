#pragma once
// The companion's paths: lexical clean-up, absolute paths and the user's configuration folder.
#include <string>
#include <string_view>

namespace korvel::cplatform {

// Cleans a slash-separated path lexically: one slash between parts, "." and ".." resolved, no
// trailing slash; "" becomes ".".
std::string clean_path(std::string_view p);
// The path joined to the current folder when relative, then cleaned.
std::string abs_path(std::string_view p);
// $XDG_CONFIG_HOME (which must be absolute), else $HOME/.config; throws errors::Error.
std::string user_config_dir();

}  // namespace korvel::cplatform
