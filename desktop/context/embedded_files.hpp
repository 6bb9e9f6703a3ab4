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

// The entry whose key equals `key` byte for byte, or nullptr.
const EmbeddedFile* find_embedded(EmbeddedFiles files, std::string_view key);

// The decoded body. Throws std::runtime_error("Unexpected EOF") for a truncated stream and
// std::runtime_error with another text for a corrupt one.
std::string decode_embedded(const EmbeddedFile& file);

}  // namespace korvel::desktop::context
