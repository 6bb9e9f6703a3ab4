#include "common/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace korvel::utf8 {
namespace {

// Length of the well-formed sequence at i, or 0 with `bad` set to the length of its maximal
// ill-formed subpart (at least 1).
size_t sequence_at(std::string_view bytes, size_t i, size_t& bad) {
  const size_t n = bytes.size();
  const auto lead = static_cast<unsigned char>(bytes[i]);
  size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  size_t j = i + 1;
  size_t got = 0;
  while (got < need && j < n) {
    const auto c = static_cast<unsigned char>(bytes[j]);
    if (c < (got == 0 ? lo : 0x80) || c > (got == 0 ? hi : 0xBF)) break;
    ++j;
    ++got;
  }
  if (got == need) return j - i;
  bad = j - i;
  return 0;
}

// Index of the first ill-formed byte, or the size when the text is well-formed.
size_t fault_from(std::string_view bytes, size_t i) {
  const size_t n = bytes.size();
  while (i < n) {
    // Eight ASCII bytes at a time: most note text is ASCII.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if (word & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t bad = 0;
    const size_t len = sequence_at(bytes, i, bad);
    if (len == 0) return i;
    i += len;
  }
  return n;
}

}  // namespace

bool is_valid(std::string_view bytes) { return fault_from(bytes, 0) == bytes.size(); }

std::optional<Fault> first_fault(std::string_view bytes) {
  const size_t at = fault_from(bytes, 0);
  if (at == bytes.size()) return std::nullopt;
  size_t bad = 0;
  sequence_at(bytes, at, bad);
  // Cut off by the end rather than by a byte that does not fit.
  if (at + bad == bytes.size() && static_cast<unsigned char>(bytes[at]) >= 0xC2 &&
      static_cast<unsigned char>(bytes[at]) <= 0xF4) {
    return Fault{at, 0};
  }
  return Fault{at, bad};
}

std::string lossy(std::string_view bytes) {
  size_t fault = fault_from(bytes, 0);
  if (fault == bytes.size()) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  size_t kept = 0;
  while (fault < bytes.size()) {
    out.append(bytes.data() + kept, fault - kept);
    out.append("\xEF\xBF\xBD");
    size_t bad = 0;
    sequence_at(bytes, fault, bad);
    kept = fault + bad;
    fault = fault_from(bytes, kept);
  }
  out.append(bytes.data() + kept, bytes.size() - kept);
  return out;
}

Rune decode_rune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  const auto lead = static_cast<unsigned char>(s[0]);
  if (lead < 0x80) return {lead, 1};
  size_t bad = 0;
  const size_t len = sequence_at(s, 0, bad);
  if (len == 0) return {kRuneError, 1};
  char32_t r = lead & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) r = (r << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return {r, len};
}

void append_rune(std::string& out, char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    const Rune r = decode_rune(s);  // a stray byte decodes as U+FFFD, which is no space
    if (!is_white_space(r.r)) break;
    s.remove_prefix(r.width);
  }
  while (!s.empty()) {
    // Step back over one UTF-8 sequence; a last byte that does not end one whole sequence is no space.
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && s.size() - i < 4) --i;
    const Rune r = decode_rune(s.substr(i));
    if (r.width != s.size() - i || !is_white_space(r.r)) break;
    s.remove_suffix(r.width);
  }
  return s;
}

std::string_view prefix_within(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  size_t end = max_bytes;
  // Step back over continuation bytes to the start of the sequence that would be cut.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

}  // namespace korvel::utf8
