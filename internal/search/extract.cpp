#include "internal/search/extract.hpp"

#include <re2/re2.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <functional>
#include <set>

#include "internal/gofmt/utf8.hpp"
#include "internal/vaultpath/vaultpath.hpp"

namespace korvel::search {
namespace {

// Patterns use Go's ASCII white space ([\t\n\f\r ]) written out.
const RE2& fence_re() {
  static const RE2 re("(?ms)^(```|~~~)[^\\n]*\\n.*?^(```|~~~)[^\\n]*$");
  return re;
}
const RE2& inline_tag_re() {
  static const RE2 re(R"((?:^|[\t\n\f\r (])#([\p{L}\p{N}_\-/]+))");
  return re;
}
const RE2& front_matter_re() {
  static const RE2 re(R"((?s)\A---\r?\n(.*?)\r?\n---)");
  return re;
}
const RE2& tags_line_re() {
  static const RE2 re(R"((?m)^tags:[ \t]*(.*)$)");
  return re;
}
const RE2& list_item_re() {
  static const RE2 re(R"((?m)^[\t\n\f\r ]*-[\t\n\f\r ]*(.+)$)");
  return re;
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_space(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0:
      return true;
    default:
      return r > 0xFF && u_isUWhiteSpace(static_cast<UChar32>(r));
  }
}

bool is_token_char(char32_t r) {
  if (r == '_') return true;
  if (r <= 0xFF) {
    if (r >= '0' && r <= '9') return true;
  }
  int32_t mask = U_GET_GC_MASK(static_cast<UChar32>(r));
  if (mask & U_GC_L_MASK) return true;
  return r > 0xFF && (mask & U_GC_ND_MASK);
}

// Calls fn(match, group1) for every non-overlapping match of re in text.
template <class Fn>
void each_match(const RE2& re, std::string_view text, Fn fn) {
  re2::StringPiece in(text.data(), text.size());
  re2::StringPiece m[2];
  size_t pos = 0;
  while (pos <= text.size() && re.Match(in, pos, text.size(), RE2::UNANCHORED, m, 2)) {
    fn(m[0], m[1]);
    size_t end = static_cast<size_t>(m[0].data() - text.data()) + m[0].size();
    pos = m[0].empty() ? end + 1 : end;
  }
}

bool all_digits(std::string_view s) {
  while (!s.empty()) {
    auto [r, w] = gofmt::decode_rune(s);
    s.remove_prefix(w);
    if (!(r >= '0' && r <= '9') && !(r > 0xFF && u_isdigit(static_cast<UChar32>(r)))) return false;
  }
  return true;
}

void add_candidate(std::set<std::string>& out, std::string_view raw) {
  std::string_view t = TrimSpace(raw);
  if (!t.empty() && t.front() == '#') t.remove_prefix(1);
  while (!t.empty() && (t.front() == '"' || t.front() == '\'')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '"' || t.back() == '\'')) t.remove_suffix(1);
  std::string tag = Lower(t);
  if (tag.empty() || tag.front() == '/' || tag.back() == '/' || all_digits(tag)) return;
  for (size_t i = 0; i < tag.size(); ++i) {
    if (tag[i] == '/') out.insert(tag.substr(0, i));
  }
  out.insert(tag);
}

}  // namespace

std::string Lower(std::string_view s) { return vaultpath::LowerSimple(s); }

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    auto [r, w] = gofmt::decode_rune(s);
    if (!is_space(r)) break;
    s.remove_prefix(w);
  }
  while (!s.empty()) {
    // Step back over one UTF-8 sequence.
    size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && s.size() - i < 4) --i;
    auto [r, w] = gofmt::decode_rune(s.substr(i));
    if (w != s.size() - i) {
      // Not one whole sequence: the last byte stands alone and is no space.
      break;
    }
    if (!is_space(r)) break;
    s.remove_suffix(w);
  }
  return s;
}

namespace {

void append_ascii_lower(std::string& out, std::string_view s) {
  size_t at = out.size();
  out.append(s);
  for (size_t i = at; i < out.size(); ++i) {
    if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] + 32);
  }
}

// NFKD, non-spacing marks dropped, NFC, lower-cased: for valid UTF-8 that is not all ASCII.
bool fold_unicode(std::string& out, std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return false;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString d = nfkd->normalize(u, status);
  if (U_FAILURE(status)) return false;
  icu::UnicodeString stripped;
  for (int32_t i = 0; i < d.length();) {
    UChar32 c = d.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
    i += U16_LENGTH(c);
  }
  icu::UnicodeString c = nfc->normalize(stripped, status);
  if (U_FAILURE(status)) return false;
  std::string composed;
  c.toUTF8String(composed);
  out += Lower(composed);
  return true;
}

}  // namespace

std::string Fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (is_ascii(text)) {
    append_ascii_lower(out, text);
    return out;
  }
  if (!gofmt::valid_utf8(text)) return Lower(text);
  // Normalization never reaches across a line feed, so lines fold one by one and ASCII lines
  // (most of a typical note) take the quick way.
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    std::string_view line = text.substr(start, end - start);
    if (is_ascii(line)) {
      append_ascii_lower(out, line);
    } else if (!fold_unicode(out, line)) {
      return Lower(text);
    }
    if (nl == std::string_view::npos) break;
    start = end;
  }
  return out;
}

void EachToken(std::string_view s, const std::function<void(std::string_view)>& fn) {
  size_t start = std::string_view::npos;
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    bool tok;
    size_t w = 1;
    if (b < 0x80) {
      tok = (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' || (b >= 'A' && b <= 'Z');
    } else {
      auto r = gofmt::decode_rune(s.substr(i));
      w = r.width;
      tok = !(r.r == gofmt::kRuneError && w == 1) && is_token_char(r.r);
    }
    if (tok && start == std::string_view::npos) start = i;
    if (!tok && start != std::string_view::npos) {
      fn(s.substr(start, i - start));
      start = std::string_view::npos;
    }
    i += w;
  }
  if (start != std::string_view::npos) fn(s.substr(start));
}

std::vector<std::string> TokenizeFolded(std::string_view s) {
  std::vector<std::string> out;
  size_t start = std::string_view::npos;
  size_t i = 0;
  while (i < s.size()) {
    auto [r, w] = gofmt::decode_rune(s.substr(i));
    bool tok = !(r == gofmt::kRuneError && w == 1) && is_token_char(r);
    if (tok && start == std::string_view::npos) start = i;
    if (!tok && start != std::string_view::npos) {
      out.emplace_back(s.substr(start, i - start));
      start = std::string_view::npos;
    }
    i += w;
  }
  if (start != std::string_view::npos) out.emplace_back(s.substr(start));
  return out;
}

std::vector<std::string> Tokenize(std::string_view text) { return TokenizeFolded(Fold(text)); }

std::vector<std::string> Tags(std::string_view text) {
  std::set<std::string> out;
  std::string body(text);
  RE2::GlobalReplace(&body, fence_re(), "");
  each_match(inline_tag_re(), body, [&](re2::StringPiece, re2::StringPiece name) {
    add_candidate(out, std::string_view(name.data(), name.size()));
  });

  re2::StringPiece in(text.data(), text.size());
  re2::StringPiece fm[2];
  if (front_matter_re().Match(in, 0, text.size(), RE2::UNANCHORED, fm, 2)) {
    std::string_view front(fm[1].data(), fm[1].size());
    re2::StringPiece fin(front.data(), front.size());
    re2::StringPiece tl[2];
    if (tags_line_re().Match(fin, 0, front.size(), RE2::UNANCHORED, tl, 2)) {
      std::string_view value = TrimSpace(std::string_view(tl[1].data(), tl[1].size()));
      if (!value.empty()) {
        while (!value.empty() && (value.front() == '[' || value.front() == ']')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '[' || value.back() == ']')) value.remove_suffix(1);
        for (;;) {
          size_t comma = value.find(',');
          add_candidate(out, value.substr(0, comma));
          if (comma == std::string_view::npos) break;
          value.remove_prefix(comma + 1);
        }
      } else {
        size_t after = static_cast<size_t>(tl[0].data() - front.data()) + tl[0].size();
        each_match(list_item_re(), front.substr(after), [&](re2::StringPiece, re2::StringPiece item) {
          add_candidate(out, std::string_view(item.data(), item.size()));
        });
      }
    }
  }
  return {out.begin(), out.end()};
}

std::string Title(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.size() >= 3) {
    std::string_view ext = last.substr(last.size() - 3);
    if (ext[0] == '.' && (ext[1] == 'm' || ext[1] == 'M') && (ext[2] == 'd' || ext[2] == 'D')) {
      last.remove_suffix(3);
    }
  }
  return std::string(last);
}

}  // namespace korvel::search
