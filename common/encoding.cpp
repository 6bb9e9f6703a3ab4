#include "common/encoding.hpp"

#include <array>
#include <cstdint>

namespace korvel::encoding {
namespace {

constexpr std::string_view kStd64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kURL64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kStd32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

}  // namespace

// Both codecs move bits through one accumulator: base64 takes 3 bytes to 4 characters, base32 5
// bytes to 8, so a quantum is lcm(8, bits) bits and the padding fills the last quantum.
std::string Encoding::encode(std::string_view bytes) const {
  const int b = bits();
  const size_t quantum_chars = b == 6 ? 4 : 8;
  std::string out;
  uint32_t acc = 0;
  int have = 0;
  for (unsigned char c : bytes) {
    acc = (acc << 8) | c;
    have += 8;
    while (have >= b) {
      have -= b;
      out += alphabet_[(acc >> have) & ((1u << b) - 1)];
    }
    acc &= (1u << have) - 1;
  }
  if (have > 0) out += alphabet_[(acc << (b - have)) & ((1u << b) - 1)];
  if (padded_) {
    while (out.size() % quantum_chars != 0) out += '=';
  }
  return out;
}

std::optional<std::string> Encoding::decode(std::string_view text) const {
  const int b = bits();
  const size_t quantum_chars = b == 6 ? 4 : 8;
  std::string chars;
  chars.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') chars += c;
  }
  size_t data_len = chars.size();
  if (padded_) {
    if (chars.size() % quantum_chars != 0) return std::nullopt;
    while (data_len > 0 && chars[data_len - 1] == '=') --data_len;
    // Only a short last quantum is padded, and only as far as it needs.
    if (chars.size() - data_len >= quantum_chars) return std::nullopt;
  }
  // The number of characters left in the last quantum must be able to hold whole bytes.
  const size_t rest = data_len % quantum_chars;
  const bool rest_ok = b == 6 ? rest != 1 : (rest != 1 && rest != 3 && rest != 6);
  if (!rest_ok) return std::nullopt;

  std::array<int, 256> value;
  value.fill(-1);
  for (size_t i = 0; i < alphabet_.size(); ++i) value[static_cast<unsigned char>(alphabet_[i])] = static_cast<int>(i);
  std::string out;
  uint32_t acc = 0;
  int have = 0;
  for (size_t i = 0; i < data_len; ++i) {
    int v = value[static_cast<unsigned char>(chars[i])];
    if (v < 0) return std::nullopt;
    acc = (acc << b) | static_cast<uint32_t>(v);
    have += b;
    if (have >= 8) {
      have -= 8;
      out += static_cast<char>((acc >> have) & 0xFF);
      acc &= (1u << have) - 1;
    }
  }
  return out;
}

const Encoding& std_encoding() {
  static const Encoding e(kStd64, true);
  return e;
}
const Encoding& raw_url_encoding() {
  static const Encoding e(kURL64, false);
  return e;
}
const Encoding& base32_no_padding() {
  static const Encoding e(kStd32, false);
  return e;
}

}  // namespace korvel::encoding
