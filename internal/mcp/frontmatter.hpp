#pragma once
// A note's YAML front matter: where it ends, and its parsed keys.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::mcp {

struct FrontMatterSplit {
  std::string_view front;  // with its delimiter lines and the closing line's line feed; may be empty
  std::string_view rest;
};
FrontMatterSplit split_front_matter(std::string_view text);

// Limits on what is parsed, so hostile front matter (huge, deeply nested, alias bombs) costs little.
inline constexpr size_t kFrontMatterMaxBytes = 256 * 1024;
inline constexpr int kFrontMatterMaxDepth = 64;
inline constexpr size_t kFrontMatterMaxNodes = 100000;

// The front matter as a map of text keys to values, or nothing when there is none, it is not
// valid YAML, it is not a non-empty map, or it passes the limits above.
// Keys come out sorted byte by byte.
std::optional<nlohmann::json> front_matter(std::string_view text);

}  // namespace korvel::mcp
