#pragma once
// The companion's build settings and its usage text.
#include <string>

namespace korvel::companion {

// The product's API server, used by login and for personal tokens.
std::string default_api_server();
// Every personal API token of the server begins with this.
inline constexpr const char* kPersonalTokenPrefix = "kv_pat_";
std::string build_revision();

std::string usage_text();

}  // namespace korvel::companion
