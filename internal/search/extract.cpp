#include "internal/search/extract.hpp"

#include <re2/re2.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "common/ascii.hpp"
#include "common/utf8.hpp"
#include "internal/vaultpath/vaultpath.hpp"

namespace korvel::search {
namespace {

// Each thread has its own compiled patterns: a shared RE2 object makes the threads of a vault
// scan contend on its cache lock. Patterns use Go's ASCII white space ([\t\n\f\r ]) written out.
// What may follow the "#" of an inline tag; the tag is "#" at the start of the text or after
// white space or "(", then a run of these.
const RE2& tag_name_re() {
  static thread_local const RE2 re(R"([\p{L}\p{N}_\-/]+)");
  return re;
}
const RE2& front_matter_re() {
  static thread_local const RE2 re(R"((?s)\A---\r?\n(.*?)\r?\n---)");
  return re;
}
const RE2& tags_line_re() {
  static thread_local const RE2 re(R"((?m)^tags:[ \t]*(.*)$)");
  return re;
}
const RE2& list_item_re() {
  static thread_local const RE2 re(R"((?m)^[\t\n\f\r ]*-[\t\n\f\r ]*(.+)$)");
  return re;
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
    auto [r, w] = utf8::decode_rune(s);
    s.remove_prefix(w);
    if (!(r >= '0' && r <= '9') && !(r > 0xFF && u_isdigit(static_cast<UChar32>(r)))) return false;
  }
  return true;
}

void add_candidate(std::set<std::string>& out, std::string_view raw) {
  std::string_view t = utf8::trim_white_space(raw);
  if (!t.empty() && t.front() == '#') t.remove_prefix(1);
  while (!t.empty() && (t.front() == '"' || t.front() == '\'')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == '"' || t.back() == '\'')) t.remove_suffix(1);
  std::string tag = lower(t);
  if (tag.empty() || tag.front() == '/' || tag.back() == '/' || all_digits(tag)) return;
  for (size_t i = 0; i < tag.size(); ++i) {
    if (tag[i] == '/') out.insert(tag.substr(0, i));
  }
  out.insert(tag);
}

bool is_tag_name_ascii(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b == '-' ||
         b == '/';
}

// The inline tags of text (fenced code already removed): every "#" at the start of the text or
// after ASCII white space or "(", followed by a run of letters, numbers, "_", "-" and "/". The
// text is searched for "#" first, and the pattern only runs where a name holds non-ASCII.
template <class Fn>
void each_inline_tag(std::string_view text, Fn fn) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* p = begin; p < end;) {
    const char* hash = static_cast<const char*>(std::memchr(p, '#', static_cast<size_t>(end - p)));
    if (!hash) return;
    p = hash + 1;
    if (hash != begin) {
      const char before = hash[-1];
      if (before != '\t' && before != '\n' && before != '\f' && before != '\r' && before != ' ' && before != '(') continue;
    }
    const char* q = p;
    while (q < end && is_tag_name_ascii(static_cast<unsigned char>(*q))) ++q;
    if (q < end && static_cast<unsigned char>(*q) >= 0x80) {
      const size_t at = static_cast<size_t>(p - begin);
      re2::StringPiece m;
      if (!tag_name_re().Match(re2::StringPiece(begin, text.size()), at, text.size(), RE2::ANCHOR_START, &m, 1)) continue;
      q = m.data() + m.size();
    }
    if (q == p) continue;
    fn(std::string_view(p, static_cast<size_t>(q - p)));
    p = q;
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
  out += lower(composed);
  return true;
}

// Folding cuts text into segments that fold on their own: a new segment may begin at a character
// c that nothing before it can change (NFKD has a boundary before c) and whose folded form begins
// with a character that composes with nothing before it (NFC has a boundary there). Every ASCII
// character is such a starter, and so are all but about two thousand characters (combining marks,
// Hangul vowel and final jamo and the like, which join the segment before them). So a note folds
// character by character through a table, and only segments with such joiners go through ICU, with
// exactly the result of folding the whole text at once.
struct FoldEntry {
  bool starter = false;  // begins a segment of its own
  std::string folded;    // the character folded alone (when starter)
};
constexpr char32_t kFoldTableEnd = 0x10000;  // beyond the BMP, segments go through ICU
constexpr size_t kFoldBlock = 256;

struct FoldBlock {
  std::array<FoldEntry, kFoldBlock> entries;
};

FoldBlock make_fold_block(char32_t first) {
  FoldBlock block;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return block;
  for (size_t k = 0; k < kFoldBlock; ++k) {
    const char32_t c = first + static_cast<char32_t>(k);
    if (c < 0x80 || (c >= 0xD800 && c <= 0xDFFF)) continue;
    if (!nfkd->hasBoundaryBefore(static_cast<UChar32>(c))) continue;
    icu::UnicodeString d = nfkd->normalize(icu::UnicodeString(static_cast<UChar32>(c)), status);
    if (U_FAILURE(status)) return block;
    UChar32 first_kept = U_SENTINEL;
    for (int32_t i = 0; i < d.length() && first_kept == U_SENTINEL;) {
      const UChar32 x = d.char32At(i);
      if (u_charType(x) != U_NON_SPACING_MARK) first_kept = x;
      i += U16_LENGTH(x);
    }
    if (first_kept == U_SENTINEL || !nfc->hasBoundaryBefore(first_kept)) continue;
    std::string utf8;
    utf8::append_rune(utf8, c);
    FoldEntry& e = block.entries[k];
    if (!fold_unicode(e.folded, utf8)) {
      e.folded.clear();
      continue;
    }
    e.starter = true;
  }
  return block;
}

const FoldEntry& fold_entry(char32_t c) {
  constexpr size_t kBlocks = kFoldTableEnd / kFoldBlock;
  static std::array<std::once_flag, kBlocks> once;
  static std::array<std::unique_ptr<const FoldBlock>, kBlocks> blocks;
  const size_t b = c / kFoldBlock;
  std::call_once(once[b], [&] { blocks[b] = std::make_unique<const FoldBlock>(make_fold_block(static_cast<char32_t>(b * kFoldBlock))); });
  return blocks[b]->entries[c % kFoldBlock];
}

// Folds valid UTF-8; false when the text holds an invalid sequence or ICU fails (out is then
// left with a partial result the caller discards).
bool fold_valid(std::string& out, std::string_view text) {
  size_t seg_in = 0, seg_out = out.size();  // where the current segment began, in text and out
  bool joined = false;                       // the segment holds characters that join it
  auto finish = [&](size_t end) {
    if (!joined) return true;
    joined = false;
    out.resize(seg_out);
    return fold_unicode(out, text.substr(seg_in, end - seg_in));
  };
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      // The run of ASCII, eight bytes at a time while no byte has its top bit set.
      size_t j = i + 1;
      for (uint64_t x; j + 8 <= n; j += 8) {
        std::memcpy(&x, text.data() + j, 8);
        if (x & 0x8080808080808080ULL) break;
      }
      while (j < n && static_cast<unsigned char>(text[j]) < 0x80) ++j;
      if (!finish(i)) return false;
      ascii::append_lower(out, text.substr(i, j - i));
      seg_in = j - 1;
      seg_out = out.size() - 1;
      i = j;
      continue;
    }
    const auto [r, w] = utf8::decode_rune(text.substr(i));
    if (r == utf8::kRuneError && w == 1) return false;
    const FoldEntry* e = r < kFoldTableEnd ? &fold_entry(r) : nullptr;
    if (e && e->starter) {
      if (!finish(i)) return false;
      seg_in = i;
      seg_out = out.size();
      out += e->folded;
    } else {
      joined = true;
    }
    i += w;
  }
  return finish(n);
}

}  // namespace

std::string lower(std::string_view s) { return vaultpath::lower_simple(s); }

bool fold_into(std::string& out, std::string_view text) {
  const size_t base = out.size();
  out.reserve(base + text.size());
  if (fold_valid(out, text)) return true;
  out.resize(base);
  out += lower(text);
  return false;
}

std::string fold(std::string_view text) {
  std::string out;
  fold_into(out, text);
  return out;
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

char32_t rune_before(std::string_view text, size_t end) {
  size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return utf8::decode_rune(text.substr(i, end - i)).r;
}

namespace detail {
TokenStep token_step(std::string_view s, size_t i) {
  const auto r = utf8::decode_rune(s.substr(i));
  return {r.width, !(r.r == utf8::kRuneError && r.width == 1) && is_token_char(r.r)};
}
}  // namespace detail

std::vector<std::string> tokenize_folded(std::string_view s) {
  std::vector<std::string> out;
  each_token(s, [&](std::string_view t) { out.emplace_back(t); });
  return out;
}

std::vector<std::string> tokenize(std::string_view text) { return tokenize_folded(fold(text)); }

namespace {

bool fence_line_at(std::string_view text, size_t at) {
  return text.compare(at, 3, "```") == 0 || text.compare(at, 3, "~~~") == 0;
}

// The start of the first line at or after `from` (a line start itself) that begins with a fence
// marker, or npos.
size_t next_fence_line(std::string_view text, size_t from) {
  for (size_t at = from; at < text.size();) {
    if (fence_line_at(text, at)) return at;
    const size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) return std::string_view::npos;
    at = nl + 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::string strip_fences(std::string_view text) {
  // The pattern's classes and "." match no invalid UTF-8 byte, which can break a block in ways a
  // plain scan would not follow; such notes take the pattern itself.
  if (!utf8::is_valid(text)) {
    static thread_local const RE2 fence("(?ms)^(```|~~~)[^\\n]*\\n.*?^(```|~~~)[^\\n]*$");
    std::string out(text);
    RE2::GlobalReplace(&out, fence, "");
    return out;
  }
  // A block runs from a line that begins with ``` or ~~~ (and has a line feed after it) to the end
  // of the next line that begins with either marker; blocks do not overlap, and what follows a
  // block's closing line (its line feed included) is searched again. This is the pattern
  // (?ms)^(```|~~~)[^\n]*\n.*?^(```|~~~)[^\n]*$ with its matches removed, without running it.
  std::string out;
  size_t kept = 0;  // text before this is copied or removed
  size_t line = 0;  // a line start to search from
  for (;;) {
    const size_t open = next_fence_line(text, line);
    if (open == std::string_view::npos) break;
    const size_t open_end = text.find('\n', open);
    if (open_end == std::string_view::npos) break;
    const size_t close = next_fence_line(text, open_end + 1);
    if (close == std::string_view::npos) break;
    size_t close_end = text.find('\n', close);
    if (close_end == std::string_view::npos) close_end = text.size();
    out.append(text.substr(kept, open - kept));
    kept = close_end;
    if (close_end == text.size()) break;
    line = close_end + 1;
  }
  out.append(text.substr(kept));
  return out;
}

std::vector<std::string> tags(std::string_view text) {
  std::set<std::string> out;
  // Fences are removed only from notes that have a fence marker at all.
  std::string stripped;
  std::string_view body = text;
  if (text.find("```") != std::string_view::npos || text.find("~~~") != std::string_view::npos) {
    stripped = strip_fences(text);
    body = stripped;
  }
  each_inline_tag(body, [&](std::string_view name) { add_candidate(out, name); });

  if (text.substr(0, 3) == "---") {
    re2::StringPiece in(text.data(), text.size());
    re2::StringPiece fm[2];
    if (front_matter_re().Match(in, 0, text.size(), RE2::UNANCHORED, fm, 2)) {
      std::string_view front(fm[1].data(), fm[1].size());
      re2::StringPiece fin(front.data(), front.size());
      re2::StringPiece tl[2];
      if (tags_line_re().Match(fin, 0, front.size(), RE2::UNANCHORED, tl, 2)) {
        std::string_view value = utf8::trim_white_space(std::string_view(tl[1].data(), tl[1].size()));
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
  }
  return {out.begin(), out.end()};
}

std::string title(std::string_view path) {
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
