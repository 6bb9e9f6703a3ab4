/*
 * Turns untrusted request text into values and escapes text for replies, and computes or checks
 * the signatures over raw bytes. The functions keep no state apart from one pattern set built on
 * first use, and they report malformed input through an empty optional, false or Form::ok. Case
 * mapping and word splitting work on decoded characters, while unescaping, trimming by cutset and
 * the escapers work byte by byte.
 */
#include "internal/webhooks/text.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unicode/uchar.h>

#include <memory>

#include "common/random.hpp"
#include "common/utf8.hpp"

namespace korvel::webhooks {
namespace {

// Each pass drops the bytes of the character just decoded. The reserved size is only a first
// guess, since a mapped character may take more bytes than the original: an invalid byte grows
// from one to three.
template <class F>
std::string map_runes(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    utf8::Rune r = utf8::decode_rune(s);
    utf8::append_rune(out, f(r.r));
    s.remove_prefix(r.width);
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Go's query unescaping: "+" is a blank, "%" takes exactly two hexadecimal digits.
std::optional<std::string> query_unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both digits must lie inside the text. "%4" has size 2, so 0 + 2 >= 2 fails it; "%41"
      // passes and gives 4 * 16 + 1 = 65, "A".
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// One pass over the input, so text an escaper inserts is never escaped again: "<" ends as "&lt;",
// not "&amp;lt;". Working on bytes is enough because the special characters are ASCII and never
// occur inside a multi-byte UTF-8 character.
template <class Escape>
std::string escape_with(std::string_view s, Escape escape) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) escape(out, c);
  return out;
}

}  // namespace

std::string lower(std::string_view s) {
  return map_runes(s, [](char32_t r) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(r))); });
}

std::string upper(std::string_view s) {
  // The simple mapping gives one character for one, so "ß" stays as it is and does not become
  // "SS".
  return map_runes(s, [](char32_t r) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(r))); });
}

std::vector<std::string> fields(std::string_view s) {
  std::vector<std::string> out;
  // npos means that no word is open; otherwise this is the offset where the current word began.
  size_t start = std::string_view::npos;
  size_t i = 0;
  while (i < s.size()) {
    utf8::Rune r = utf8::decode_rune(s.substr(i));
    // An invalid byte, decoded as kRuneError with width 1, counts as part of a word and is copied
    // unchanged.
    bool space = !(r.r == utf8::kRuneError && r.width == 1) && utf8::is_white_space(r.r);
    if (space && start != std::string_view::npos) {
      out.emplace_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += r.width;
  }
  // A word that runs to the end of the text has no white space after it to close it in the loop.
  if (start != std::string_view::npos) out.emplace_back(s.substr(start));
  return out;
}

std::string trim(std::string_view s) { return std::string(utf8::trim_white_space(s)); }

std::string trim_chars(std::string_view s, std::string_view cutset) {
  size_t b = s.find_first_not_of(cutset);
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(cutset);
  // For "//a/b//" and cutset "/", b is 2 and e is 4, so three bytes remain: "a/b".
  return std::string(s.substr(b, e - b + 1));
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t i = 0;
  // The search resumes behind the match in the source, so inserted text is not searched: "aaa"
  // with "aa" replaced by "b" gives "ba".
  for (size_t j; (j = s.find(from, i)) != std::string_view::npos; i = j + from.size()) {
    out.append(s.substr(i, j - i));
    out.append(to);
  }
  out.append(s.substr(i));
  return out;
}

std::optional<int64_t> parse_int64(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Catches a lone sign as well as empty text.
  if (s.empty()) return std::nullopt;
  // Accumulate as a negative number, which has room for the smallest value.
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    int d = c - '0';
    // Tests before multiplying, as signed overflow is undefined. With v at -922337203685477580, a
    // digit 8 passes and reaches INT64_MIN exactly; for 9 the bound rounds toward zero to
    // -922337203685477579, so v is below it and the text is refused.
    if (v < (INT64_MIN + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (!neg) {
    // 9223372036854775808 without a minus sign fits only as a negative number and has no positive
    // counterpart.
    if (v == INT64_MIN) return std::nullopt;
    v = -v;
  }
  return v;
}

std::optional<std::string> hex_decode(std::string_view s) {
  if (s.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(s.size() / 2);
  for (size_t i = 0; i < s.size(); i += 2) {
    int hi = hex_value(s[i]), lo = hex_value(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string hex_encode(std::string_view bytes) { return rnd::to_hex(bytes); }

// A missing name and a name sent with an empty value look the same here; look in values to tell
// them apart.
std::string Form::get(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() || it->second.empty() ? "" : it->second.front();
}

Form parse_form(std::string_view text) {
  Form f;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    // Stray separators, as in "a=1&&b=2", are skipped and leave ok true.
    if (pair.empty()) continue;
    if (pair.find(';') != std::string_view::npos) {
      f.ok = false;
      continue;
    }
    // Splits before unescaping, so an escaped "=" stays in the name: "a%3Db=1" gives "a=b" the
    // value "1". Only the first "=" separates, and a pair without one gets an empty value.
    size_t eq = pair.find('=');
    auto key = query_unescape(pair.substr(0, eq));
    auto value = query_unescape(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!key || !value) {
      f.ok = false;
      continue;
    }
    f.values[*key].push_back(*value);
  }
  return f;
}

// The result is a view into target and must not outlive it. "/x?a=1#f" gives "a=1".
std::string_view query_of(std::string_view target) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  std::string_view rest = target.substr(q + 1);
  return rest.substr(0, rest.find('#'));
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  static const unsigned char kNone = 0;
  // An empty view may hold a null pointer, so an empty key is passed as a real address with length
  // 0.
  const unsigned char* k = key.empty() ? &kNone : reinterpret_cast<const unsigned char*>(key.data());
  HMAC(EVP_sha256(), k, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
       out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

bool ed25519_verify(std::string_view public_key, std::string_view message, std::string_view signature) {
  if (public_key.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
                                  public_key.size()),
      EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The digest argument is null because Ed25519 does its own hashing; the message is then verified
  // in one call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Only 1 means a match; 0 and negative error codes both count as a failed check.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

std::string slack_escape(std::string_view s) {
  return escape_with(s, [](std::string& out, char c) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  });
}

std::string markdown_escape(std::string_view s) {
  static constexpr std::string_view kSpecial = "\\*_`[]<>~|#";
  return escape_with(s, [](std::string& out, char c) {
    if (kSpecial.find(c) != std::string_view::npos) out += '\\';
    out += c;
  });
}

std::string html_escape(std::string_view s) {
  return escape_with(s, [](std::string& out, char c) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      default: out += c;
    }
  });
}

}  // namespace korvel::webhooks
