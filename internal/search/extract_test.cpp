#include "internal/search/extract.hpp"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "common/utf8.hpp"

namespace korvel::search {
namespace {

using V = std::vector<std::string>;

TEST(Fold, LowerCasesAndDropsAccents) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"Hello World", "hello world"},
      {"Caf\xc3\xa9", "cafe"},
      {"CAF\xc3\x89", "cafe"},
      {"\xef\xac\x81le", "file"},             // fi ligature
      {"\xef\xbc\xa1\xef\xbc\xa2", "ab"},     // full-width A B
      {"x\xc2\xb2", "x2"},                    // superscript two
      {"\xc3\x85ngstr\xc3\xb6m", "angstrom"},
      {"\xce\xa3\xce\x99\xce\x93\xce\x9c\xce\x91", "\xcf\x83\xce\xb9\xce\xb3\xce\xbc\xce\xb1"},
      {"\xe6\x97\xa5\xe8\xa8\x98", "\xe6\x97\xa5\xe8\xa8\x98"},
  };
  for (const auto& c : cases) EXPECT_EQ(fold(c.in), c.want) << c.in;
  // Invalid UTF-8 is only lower-cased (bad bytes become U+FFFD) and never fails.
  EXPECT_EQ(fold("A\xff"), "a\xef\xbf\xbd");
}

TEST(Tokenize, RunsOfLettersDigitsAndUnderscore) {
  EXPECT_EQ(tokenize("Hello, world! snake_case x2 -- a.b"), (V{"hello", "world", "snake_case", "x2", "a", "b"}));
  EXPECT_EQ(tokenize("Meetings' caf\xc3\xa9"), (V{"meetings", "cafe"}));
  // Latin-1 symbols and superscripts-as-punctuation separate; CJK letters join.
  EXPECT_EQ(tokenize("a\xc2\xb7" "b \xe6\x97\xa5\xe8\xa8\x98"), (V{"a", "b", "\xe6\x97\xa5\xe8\xa8\x98"}));
  EXPECT_TRUE(tokenize("?!... ---").empty());
}

TEST(Tags, InlineAndFrontMatter) {
  struct Case {
    const char* text;
    V want;
  } cases[] = {
      {"#work and #Home", {"home", "work"}},
      {"#a/b", {"a", "a/b"}},
      {"#a/b/c", {"a", "a/b", "a/b/c"}},
      {"#123 #12a", {"12a"}},
      {"x#no (#yes) \t#tab", {"tab", "yes"}},
      {"#/x #y/ #ok", {"ok"}},
      {"```\n#code\n```\n#real", {"real"}},
      {"~~~\n#code\n~~~\n#real", {"real"}},
      {"#Caf\xc3\xa9", {"caf\xc3\xa9"}},
      {"---\ntags: [x, y]\n---\nbody", {"x", "y"}},
      {"---\ntags: \"Alpha\", #'beta'\n---\n", {"alpha", "beta"}},
      {"---\ntags: \"#Alpha\"\n---\n", {"#alpha"}},  // quotes are trimmed after the "#"
      {"---\ntags:\n  - x\n  - y\n---\n", {"x", "y"}},
      {"---\ntags:\n  - x\nother:\n  - z\n---\n", {"x", "z"}},
      {"---\ntitle: t\n---\n#b", {"b"}},
      {"---\r\ntags: [p/q]\r\n---\r\n", {"p", "p/q"}},
      {"text\n---\ntags: [late]\n---\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(tags(c.text), c.want) << c.text;
}

TEST(Title, LastPartWithoutMd) {
  EXPECT_EQ(title("Projects/Plan.md"), "Plan");
  EXPECT_EQ(title("Plan.MD"), "Plan");
  EXPECT_EQ(title("a/data.json"), "data.json");
  EXPECT_EQ(title("a/b/"), "b");
  EXPECT_EQ(title(".md"), "");
}

// Folding as first written, line by line through ICU: the model the quick folding must equal.
std::string fold_model(std::string_view text) {
  if (!utf8::is_valid(text)) return lower(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    icu::UnicodeString d = nfkd->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data() + start, static_cast<int32_t>(end - start))), status);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < d.length();) {
      UChar32 c = d.char32At(i);
      if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
      i += U16_LENGTH(c);
    }
    std::string composed;
    nfc->normalize(kept, status).toUTF8String(composed);
    out += lower(composed);
    if (nl == std::string_view::npos) break;
    start = end;
  }
  return out;
}

// Text of up to `most` pieces picked by a seeded generator (the same on every machine).
template <size_t N>
std::string random_text(uint64_t& seed, const char* const (&pieces)[N], size_t most) {
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>(seed >> 33);
  };
  std::string text;
  for (size_t i = 0, n = next() % (most + 1); i < n; ++i) text += pieces[next() % N];
  return text;
}

// Random text from characters that interact under normalization: combining marks after ASCII and
// after precomposed letters, Hangul jamo that compose, a grapheme joiner between them, ligatures,
// compatibility forms, marks that are not non-spacing, scripts beyond the BMP, and bad bytes.
TEST(Fold, EqualsWholeTextNormalization) {
  const char* const pieces[] = {
      "a", "E", "z", " ", "\n", "\r\n", "_", "1", "\xCC\x81", "\xCC\x88", "\xCC\xA3", "\xCD\x8F", "\xC3\xA9",
      "\xC3\x85", "\xE1\x84\x80", "\xE1\x85\xA1", "\xE1\x86\xA8", "\xEA\xB0\x80", "\xEF\xAC\x81", "\xEF\xBC\xA1",
      "\xC2\xB2", "\xC2\xBD", "\xC2\xA0", "\xE2\x84\xAA", "\xC5\xBF", "\xC4\xB0", "\xCE\xA3", "\xE0\xA4\x95",
      "\xE0\xA4\xBF", "\xE0\xA5\x8D", "\xE0\xB7\x99", "\xE0\xB7\x8F", "\xE0\xAD\x87", "\xE0\xAC\xBE",
      "\xF0\x9D\x90\x80", "\xF0\x9F\x98\x80", "\xE3\x8C\x80", "\xC7\x85", "\xE2\x85\xA8", "\xD9\xA3", "\xE6\x97\xA5"};
  uint64_t seed = 11;
  for (int round = 0; round < 20000; ++round) {
    std::string text = random_text(seed, pieces, 23);
    if (round % 50 == 0) text += "\xFF";
    ASSERT_EQ(fold(text), fold_model(text)) << text;
  }
}

// Fenced blocks are found without the pattern, with exactly the pattern's result.
TEST(StripFences, EqualsRemovingThePatternsMatches) {
  const RE2 fence("(?ms)^(```|~~~)[^\\n]*\\n.*?^(```|~~~)[^\\n]*$");
  const char* const pieces[] = {"```", "~~~", "\n", "\r\n", "a", "#x", " ", "`", "~", "\r", "~~~~", "````js", "\xC3\xA9", "\xFF"};
  uint64_t seed = 5;
  for (int round = 0; round < 100000; ++round) {
    const std::string text = random_text(seed, pieces, 19);
    std::string want = text;
    RE2::GlobalReplace(&want, fence, "");
    ASSERT_EQ(strip_fences(text), want) << text;
  }
}

// Every occurrence, overlapping ones and those at the very end included, with and without ASCII
// case, exactly as a byte-by-byte search finds them.
TEST(ForEachOccurrence, FindsWhatAPlainSearchFinds) {
  const char* const pieces[] = {"a", "A", "b", "ab", "aab", "`", "@", "\xC3\xA9", "z", "Z", "[", "{"};
  uint64_t seed = 9;
  for (int round = 0; round < 20000; ++round) {
    const std::string hay = random_text(seed, pieces, 30);
    std::string needle = random_text(seed, pieces, 3);
    const bool ignore_case = round % 2 == 0;
    if (ignore_case) needle = lower(needle);
    std::vector<size_t> want, got;
    for (size_t at = 0; !needle.empty() && at + needle.size() <= hay.size(); ++at) {
      std::string piece = hay.substr(at, needle.size());
      if (ignore_case) {
        for (char& c : piece) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      }
      if (piece == needle) want.push_back(at);
    }
    for_each_occurrence(hay, needle, ignore_case, [&](size_t at) {
      got.push_back(at);
      return true;
    });
    ASSERT_EQ(got, want) << hay << " / " << needle;
  }
}

}  // namespace
}  // namespace korvel::search
