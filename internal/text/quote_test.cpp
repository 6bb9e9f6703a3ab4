#include "internal/text/quote.hpp"

#include <gtest/gtest.h>

#include "internal/text/fold.hpp"

namespace korvel::text {
namespace {

TEST(Quote, MatchesGoStrconvQuote) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"Help", R"("Help")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE8\xAE\xB0", "\"caf\xC3\xA9 \xE6\x97\xA5\xE8\xAE\xB0\""},  // letters stay
      {"\xC2\xA0", R"("\u00a0")"},                                                     // no-break space
      {"\xE2\x80\x8B", R"("\u200b")"},                                                 // zero-width space (Cf)
      {"\xE2\x80\xA8", R"("\u2028")"},                                                 // line separator
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},                                         // language tag (Cf)
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},                                    // emoji is a symbol
      {"\xFF", R"("\xff")"},                                                            // invalid byte
      {"a\xC3", R"("a\xc3")"},                                                          // truncated sequence
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},                                            // surrogate: byte by byte
      {"\xC0\xAF", R"("\xc0\xaf")"},                                                    // overlong
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},                                             // a real U+FFFD stays
      {"\xCC\x81", "\"\xCC\x81\""},                                                     // combining mark
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.want;
}

TEST(EqualFold, SimpleCaseFolding) {
  EXPECT_TRUE(equal_fold("Notes", "nOTES"));
  EXPECT_TRUE(equal_fold("\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"));  // Été / éTÉ
  EXPECT_TRUE(equal_fold("\xE2\x84\xAA", "k"));                        // Kelvin sign folds to k
  EXPECT_TRUE(equal_fold("\xC5\xBF", "S"));                            // long s folds to s
  EXPECT_FALSE(equal_fold("stra\xC3\x9F" "e", "strasse"));             // ß has no simple fold to ss
  EXPECT_FALSE(equal_fold("\xC4\xB0", "i"));                           // İ only folds fully
  EXPECT_FALSE(equal_fold("note", "notes"));
  EXPECT_TRUE(equal_fold("", ""));
}

}  // namespace
}  // namespace korvel::text
