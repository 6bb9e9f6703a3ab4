/*
 * Decides which vault paths are valid, gives them one spelling and derives the key that matches
 * them regardless of case. try_normalize() checks the UTF-8, composes to NFC and then passes each
 * part to part_ok(), so limits and name rules apply to the composed text. key() and lower_simple()
 * rewrite a string rune by rune, the first through the fold table, the second through ICU; neither
 * checks that the path is valid.
 */
#include "internal/vaultpath/vaultpath.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <iterator>

#include "common/utf8.hpp"
#include "common/vault_names.hpp"

namespace korvel::vaultpath {
namespace {

constexpr size_t kMaxPathBytes = 1024;
constexpr size_t kMaxPartBytes = 255;

// Orbits of simple case folding: every code point whose orbit holds a smaller one, with that
// smallest member, in ascending order. The list is the web core's generated table, so both sides
// key paths alike (the system's ICU may know an older Unicode).
struct FoldPair {
  char32_t from, to;
};
#include "fold_table.inc"

bool is_forbidden_char(char c) {
  switch (c) {
    case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      // The cast matters where char is signed: bytes of multi-byte characters would be negative
      // and count as control characters.
      return static_cast<unsigned char>(c) < 32 || c == 127;
  }
}

std::string to_nfc(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  // When ICU fails, here or below, the text comes back as it was given.
  if (U_FAILURE(status)) return std::string(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  if (nfc->isNormalized(u, status) && U_SUCCESS(status)) return std::string(s);
  // ICU calls do nothing when handed a failed status, so it is cleared before normalizing.
  status = U_ZERO_ERROR;
  icu::UnicodeString n = nfc->normalize(u, status);
  if (U_FAILURE(status)) return std::string(s);
  std::string out;
  n.toUTF8String(out);
  return out;
}

bool part_ok(std::string_view part, bool last) {
  if (part.empty() || part == "." || part == "..") return false;
  if (part.size() > kMaxPartBytes) return false;
  for (char c : part) {
    if (is_forbidden_char(c)) return false;
  }
  if (part.back() == ' ' || part.back() == '.') return false;
  if (is_reserved_device(part)) return false;
  std::string lower = lower_simple(part);
  // The last part is checked as a file name, those before it as folder names; both lists get the
  // lower-case form.
  if (last ? vault_names::is_skipped_file(lower) : vault_names::is_skipped_folder(lower)) return false;
  return !vault_names::is_temp_name(part);
}

}  // namespace

std::string lower_simple(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto [r, w] = utf8::decode_rune(s);
    s.remove_prefix(w);
    if (r < 0x80) {
      out.push_back(static_cast<char>(r >= 'A' && r <= 'Z' ? r + 32 : r));
    } else {
      utf8::append_rune(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(r))));
    }
  }
  return out;
}

std::optional<std::string> try_normalize(std::string_view path) {
  if (!utf8::is_valid(path)) return std::nullopt;
  std::string p = to_nfc(path);
  // Measured after composing, so a longer decomposed spelling can still fit.
  if (p.empty() || p.size() > kMaxPathBytes || p.front() == '/' || p.back() == '/') return std::nullopt;
  std::string_view rest = p;
  for (;;) {
    size_t slash = rest.find('/');
    bool last = slash == std::string_view::npos;
    // Doubled slashes fail here: a//b yields an empty second part.
    if (!part_ok(last ? rest : rest.substr(0, slash), last)) return std::nullopt;
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  return p;
}

std::string normalize(std::string_view path) {
  auto p = try_normalize(path);
  if (!p) throw InvalidPath();
  return std::move(*p);
}

bool is_reserved_device(std::string_view part) {
  std::string lower = lower_simple(part);
  // Cuts at the first dot, so lpt9.tar.gz is judged as lpt9.
  if (size_t dot = lower.find('.'); dot != std::string::npos) lower.resize(dot);
  if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return true;
  // Four characters: the byte test is exact because "com"/"lpt" and the digit are ASCII.
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) &&
         lower[3] >= '1' && lower[3] <= '9';
}

char32_t fold_min(char32_t r) {
  // The binary search relies on the table's ascending order. It finds the first entry not below r,
  // so the match is checked next; a character without an entry is its own minimum.
  const auto it = std::lower_bound(std::begin(kFoldPairs), std::end(kFoldPairs), r,
                                   [](const FoldPair& p, char32_t c) { return p.from < c; });
  return it != std::end(kFoldPairs) && it->from == r ? it->to : r;
}

std::string key(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  while (!path.empty()) {
    auto [r, w] = utf8::decode_rune(path);
    path.remove_prefix(w);
    if (r < 0x80) {
      // ASCII letters fold to their upper case; 'k' and 's' have non-ASCII orbit members
      // (Kelvin sign, long s), but those are larger, so the ASCII capital stays the minimum.
      out.push_back(static_cast<char>(r >= 'a' && r <= 'z' ? r - 32 : r));
    } else {
      utf8::append_rune(out, fold_min(r));
    }
  }
  return out;
}

std::string Kind(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = last.rfind('.');
  // Only the last part counts: a.b/readme has no extension.
  if (dot == std::string_view::npos) return "binary";
  // The extension keeps its dot and is lower-cased, so Notes.MD is markdown, while a name ending
  // in a bare dot is binary.
  std::string ext = lower_simple(last.substr(dot));
  if (ext == ".md" || ext == ".markdown") return "markdown";
  static constexpr std::array<std::string_view, 8> kText = {".txt", ".canvas", ".csv", ".json",
                                                            ".css", ".js",     ".yaml", ".yml"};
  for (auto t : kText) {
    if (ext == t) return "text";
  }
  return "binary";
}

}  // namespace korvel::vaultpath
