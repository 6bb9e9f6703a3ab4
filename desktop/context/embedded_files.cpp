/*
 * Finds embedded files by key and unpacks their Brotli bodies. Both lookups are binary searches,
 * so the tables must be sorted by key in byte order; otherwise an existing entry can be missed.
 * Lookups return views into the tables, while decoding fills a new string for the caller.
 */
#include "desktop/context/embedded_files.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace korvel::desktop::context {

const EmbeddedFile* find_embedded(EmbeddedFiles files, std::string_view key) {
  const auto it = std::lower_bound(files.begin(), files.end(), key,
                                   [](const EmbeddedFile& file, std::string_view k) { return file.key < k; });
  // lower_bound gives the first key not less than the one asked for, which may be a longer one:
  // "/index.htm" lands on "/index.html". Hence the comparison.
  if (it == files.end() || it->key != key) return nullptr;
  return &*it;
}

std::span<const std::string_view> page_hash_sources(const EmbeddedFileTable& table, std::string_view key) {
  const auto it = std::lower_bound(table.page_hashes.begin(), table.page_hashes.end(), key,
                                   [](const PageHashSources& page, std::string_view k) { return page.key < k; });
  if (it == table.page_hashes.end() || it->key != key) return {};
  return it->sources;
}

std::string decode_embedded(const EmbeddedFile& file) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) throw std::bad_alloc();

  // Starting from at least 256 bytes also keeps the doubling below working, as a size of 0 would
  // stay 0.
  std::string out;
  // The stored size is a hint; the stream decides, so a table that disagrees cannot overrun.
  out.resize(std::max<std::size_t>(file.decoded_size, 256));
  std::size_t produced = 0;
  std::size_t available_in = file.size;
  const std::uint8_t* next_in = file.data;
  for (;;) {
    std::size_t available_out = out.size() - produced;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder leaves the unused room in available_out: 256 bytes with 56 left means 200
    // produced.
    produced = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        out.resize(produced);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The whole stored stream was offered at once, so a request for more means that it was cut
        // short.
        throw std::runtime_error("Unexpected EOF");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        throw std::runtime_error(std::string("brotli: ") +
                                 BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
    }
  }
}

}  // namespace korvel::desktop::context
