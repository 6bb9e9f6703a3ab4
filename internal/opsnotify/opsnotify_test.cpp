/*
 * Checks that the escaper touches only its special characters, and that the mention pattern judges
 * an @ by the character before it.
 */
#include "internal/opsnotify/opsnotify.hpp"

#include <gtest/gtest.h>

namespace korvel::opsnotify {
namespace {

TEST(Opsnotify, EscapesEveryMarkdownCharacter) {
  EXPECT_EQ(escape_markdown("\\`*_[]()<>#|~!"), "\\\\\\`\\*\\_\\[\\]\\(\\)\\<\\>\\#\\|\\~\\!");
  // Hyphen, dot, plus and braces are outside the special set, so they gain no backslash.
  EXPECT_EQ(escape_markdown("a-b.c +1 {x}"), "a-b.c +1 {x}");
}

TEST(Opsnotify, MentionIsNotTheAtOfAnEmailAddress) {
  struct Case {
    std::string text;
    bool mention;
  };
  const Case cases[] = {
      {"@ann hi", true},       {"hi @ann", true},     {"(@ann)", true},      {"ann@example.com", false},
      {"a.b@x", false},        {"a_b@x", false},      {"a%b@x", false},      {"a+b@x", false},
      {"a-b@x", false},        {"9@x", false},        {"\xC3\xA9@x", false},  // é is a letter
      {"\xE2\x80\x94@ann", true},                                            // an em dash is not
  };
  // A partial match is needed because the @ may sit mid-text: in "hi @ann" the pattern consumes
  // just the space and the @.
  for (const auto& c : cases) EXPECT_EQ(RE2::PartialMatch(c.text, mention_pattern()), c.mention) << c.text;
}

}  // namespace
}  // namespace korvel::opsnotify
