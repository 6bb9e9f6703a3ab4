#pragma once
// The web interface's files compiled into the program: a table sorted by key, each body one Brotli
// stream. The build's generator (embed_gen) writes the table; lookups decode their own copy.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvel::desktop::context {

struct EmbeddedFile {
  std::string_view key;           // "/" + path relative to the build folder, "/" separated
  std::string_view content_type;  // from the extension (content_types.hpp)
  const unsigned char* data;      // the Brotli stream
  std::size_t size;               // stored bytes
  std::size_t decoded_size;       // bytes after decoding
};

// Files sorted by key in byte order; the generator guarantees the order.
using EmbeddedFiles = std::span<const EmbeddedFile>;

// Extra hash sources of one HTML file: those of its inline scripts.
struct PageHashSources {
  std::string_view key;
  std::span<const std::string_view> sources;
};

// The generated table with its content-security hash sources: one per script file (sorted in
// byte order) and, per HTML file, those of its inline scripts.
struct EmbeddedFileTable {
  EmbeddedFiles files;
  std::span<const std::string_view> script_hashes;
  std::span<const PageHashSources> page_hashes;  // sorted by key
};

// The inline-script sources of the HTML file with this key (empty when it has none).
std::span<const std::string_view> page_hash_sources(const EmbeddedFileTable& table, std::string_view key);

// The entry whose key equals `key` byte for byte, or nullptr.
const EmbeddedFile* find_embedded(EmbeddedFiles files, std::string_view key);

// The decoded body. Throws std::runtime_error("Unexpected EOF") for a truncated stream and
// std::runtime_error with another text for a corrupt one.
std::string decode_embedded(const EmbeddedFile& file);

}  // namespace korvel::desktop::context
