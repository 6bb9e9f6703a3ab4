/*
 * Maps a file name's extension to a content type by binary search in a fixed, sorted table. The
 * returned views point at string literals, so they stay valid for the whole run.
 */
#include "desktop/context/content_types.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "common/ascii.hpp"

namespace korvel::desktop::context {
namespace {

// Keep the entries lower-case and sorted by extension, or the binary search can miss them. The
// size must match too: a count set too high leaves empty entries at the end, which breaks the
// order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
    {"css", "text/css; charset=utf-8"},
    {"gif", "image/gif"},
    {"htm", "text/html; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"ico", "image/x-icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"md", "text/markdown; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain; charset=utf-8"},
    {"wasm", "application/wasm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xml", "application/xml"},
}};

}  // namespace

std::string_view content_type_for(std::string_view path) {
  const auto slash = path.find_last_of('/');
  // Cutting the folders off first keeps their dots out of the search: "v1.2/readme" has no
  // extension.
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
  const std::string ext = ascii::to_lower(name.substr(dot + 1));
  // Finds the first entry not below the key, which may be a different one: "mp4" lands on "otf".
  // Hence the equality test afterwards.
  const auto it = std::lower_bound(kTypes.begin(), kTypes.end(), ext,
                                   [](const auto& entry, const std::string& key) { return entry.first < key; });
  if (it != kTypes.end() && it->first == ext) return it->second;
  return "application/octet-stream";
}

}  // namespace korvel::desktop::context
