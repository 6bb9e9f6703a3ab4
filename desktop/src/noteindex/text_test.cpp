#include "desktop/src/noteindex/text.hpp"

#include <gtest/gtest.h>

#include "common/utf8.hpp"

namespace korvel::desktop::noteindex {
namespace {

TEST(FoldText, DecomposesDropsMarksAndLowerCasesFully) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Café", "cafe"},
      {"Cafe\xCC\x81", "cafe"},  // already decomposed
      {"\xEF\xAC\x81le", "file"},  // the ligature fi
      {"\xE2\x85\xA8", "ix"},      // Roman numeral nine
      {"\xC3\x84rger", "arger"},
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},  // final sigma
      {"\xC4\xB0stanbul", "istanbul"},                            // dotted capital I loses its dot
      {"STRASSE", "strasse"},
  };
  for (const auto& c : cases) EXPECT_EQ(fold_text(c.in), c.out) << c.in;
}

TEST(LowerFull, KeepsLettersThatFoldingWouldStrip) {
  EXPECT_EQ(lower_full("Café"), "café");
  EXPECT_EQ(lower_full("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");  // final sigma
  EXPECT_EQ(lower_full("\xC4\xB0"), "i\xCC\x87");                 // one character becomes two
}

TEST(FoldWords, CutsAtNonWordCharacters) {
  using W = std::vector<std::string>;
  EXPECT_EQ(fold_words("foo-bar"), (W{"foo", "bar"}));
  EXPECT_EQ(fold_words("snake_case x\xC2\xB2"), (W{"snake_case", "x2"}));
  EXPECT_EQ(fold_words("Hello, Wörld!"), (W{"hello", "world"}));
  EXPECT_EQ(fold_words("!!! ... ---"), W{});
  EXPECT_EQ(fold_words("\xD9\xA3\xD9\xA4"), (W{"\xD9\xA3\xD9\xA4"}));  // Arabic-Indic digits are word characters
}

TEST(WhiteSpace, IsUnicodeWhiteSpace) {
  EXPECT_EQ(utf8::trim_white_space("\xE3\x80\x80\xC2\xA0 a b\t\r\n"), "a b");
  EXPECT_EQ(utf8::trim_white_space(" \xE2\x80\x83 "), "");
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_white_space(" a  b/c\xE2\x80\xA8" "d "), (V{"a", "b/c", "d"}));
  EXPECT_EQ(split_white_space("  "), V{});
  EXPECT_FALSE(utf8::is_white_space(0x200B));  // zero width space is not white space
}

}  // namespace
}  // namespace korvel::desktop::noteindex
