#include "internal/search/extract.hpp"

#include <gtest/gtest.h>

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
  for (const auto& c : cases) EXPECT_EQ(Fold(c.in), c.want) << c.in;
  // Invalid UTF-8 is only lower-cased (bad bytes become U+FFFD) and never fails.
  EXPECT_EQ(Fold("A\xff"), "a\xef\xbf\xbd");
}

TEST(Tokenize, RunsOfLettersDigitsAndUnderscore) {
  EXPECT_EQ(Tokenize("Hello, world! snake_case x2 -- a.b"), (V{"hello", "world", "snake_case", "x2", "a", "b"}));
  EXPECT_EQ(Tokenize("Meetings' caf\xc3\xa9"), (V{"meetings", "cafe"}));
  // Latin-1 symbols and superscripts-as-punctuation separate; CJK letters join.
  EXPECT_EQ(Tokenize("a\xc2\xb7" "b \xe6\x97\xa5\xe8\xa8\x98"), (V{"a", "b", "\xe6\x97\xa5\xe8\xa8\x98"}));
  EXPECT_TRUE(Tokenize("?!... ---").empty());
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
  for (const auto& c : cases) EXPECT_EQ(Tags(c.text), c.want) << c.text;
}

TEST(Title, LastPartWithoutMd) {
  EXPECT_EQ(Title("Projects/Plan.md"), "Plan");
  EXPECT_EQ(Title("Plan.MD"), "Plan");
  EXPECT_EQ(Title("a/data.json"), "data.json");
  EXPECT_EQ(Title("a/b/"), "b");
  EXPECT_EQ(Title(".md"), "");
}

TEST(TrimSpace, UnicodeWhiteSpace) {
  EXPECT_EQ(TrimSpace(" \t\xc2\xa0x y\xe3\x80\x80\r\n"), "x y");
  EXPECT_EQ(TrimSpace("x\xff"), "x\xff");
  EXPECT_EQ(TrimSpace("   "), "");
}

}  // namespace
}  // namespace korvel::search
