/*
 * Checks the rendered mail by looking for fragments of HTML, so the tests fix the escaping and the
 * optional parts without pinning the whole layout. The last test covers the plain-text patterns on
 * their own.
 */
#include "internal/mail/mail.hpp"

#include <gtest/gtest.h>

namespace korvel::mail {
namespace {

// Finds a fragment anywhere, the stylesheet included, so fragments need enough surrounding markup
// to identify their place.
bool has(const std::string& html, const std::string& part) { return html.find(part) != std::string::npos; }

TEST(Mail, FilledLayoutEscapesEveryValueForItsPlace) {
  Message m;
  m.title = "Reset <your> password";
  m.preheader = "Code & link";
  m.logo = "https://cdn.example/logo.png";
  m.logo_white = "https://cdn.example/logo-white.png";
  m.blocks = {{.text = "Hi \"Ann\" <script>", .list = {"one & two"}, .code = "123 456"},
              {.button = Button{"https://app.example/reset?a=1&b=2", "Reset"}}};
  m.button = Button{"https://app.example/reset?a=1&b=2", "Reset"};
  m.note = "Ignore this if it was not you.";
  const std::string html = render(m);
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"en\">"));
  EXPECT_TRUE(has(html, "<title>Reset &lt;your&gt; password</title>"));
  EXPECT_TRUE(has(html, "<h1>Reset &lt;your&gt; password</h1>"));
  EXPECT_TRUE(has(html, ">Code &amp; link&#847;&zwnj;&nbsp;"));
  EXPECT_TRUE(has(html, "<p class=\"kv-text\">Hi &#34;Ann&#34; &lt;script&gt;</p>"));
  EXPECT_TRUE(has(html, "<li>one &amp; two</li>"));
  EXPECT_TRUE(has(html, "<div class=\"kv-code\">123 456</div>"));
  EXPECT_TRUE(has(html, "href=\"https://app.example/reset?a=1&amp;b=2\" target=\"_blank\" rel=\"noopener\">Reset &rarr;</a>"));
  EXPECT_TRUE(has(html, "If the button does not work, open this link:<br><a href=\"https://app.example/reset?a=1&amp;b=2\">"));
  EXPECT_TRUE(has(html, "<p class=\"kv-muted\">Ignore this if it was not you.</p>"));
  EXPECT_TRUE(has(html, "kv-has-dark"));
  EXPECT_TRUE(has(html, "src=\"https://cdn.example/logo-white.png\""));
  // The layout has no script element of its own, so a match could only come from the block's text.
  EXPECT_FALSE(has(html, "<script>"));
}

TEST(Mail, PlainMessageHasTheWordmarkAndNoClosingPart) {
  Message m;
  m.blocks = {{.text = "Welcome"}};
  const std::string html = render(m);
  EXPECT_TRUE(has(html, "<title>Korvel</title>"));
  EXPECT_TRUE(has(html, "<span class=\"kv-wordmark\">Korvel</span>"));
  EXPECT_FALSE(has(html, "<h1>"));
  // The closing quote matters: the stylesheet always contains ".kv-closing", but only the element
  // has the name followed by a quote.
  EXPECT_FALSE(has(html, "kv-closing\""));
  EXPECT_FALSE(has(html, "display:none;max-height:0"));
}

TEST(Mail, AddressesOutsideTheWebAreNeutralised) {
  struct Case {
    std::string url, href;
  };
  // The rows cover a scheme in mixed case, a relative address whose space becomes "%20", and a
  // quote with angle brackets that would otherwise end the attribute.
  const Case cases[] = {
      {"javascript:alert(1)", "#ZgotmplZ"},
      {"JavaScript:alert(1)", "#ZgotmplZ"},
      {"data:text/html,x", "#ZgotmplZ"},
      {"mailto:help@korvel.app", "mailto:help@korvel.app"},
      {"/settings?tab=a b", "/settings?tab=a%20b"},
      {"https://x.example/\"><b>", "https://x.example/%22%3E%3Cb%3E"},
  };
  for (const auto& c : cases) {
    Message m;
    m.button = Button{c.url, "Open"};
    // This fragment fits the written-out link of the closing part; a styled button would have its
    // class before href.
    EXPECT_TRUE(has(render(m), "<a href=\"" + c.href + "\">")) << c.url;
  }
}

TEST(Mail, LinkPatternLeavesTrailingPunctuationOut) {
  struct Case {
    std::string text, link;
  };
  const Case cases[] = {
      {"see https://korvel.app/a.", "https://korvel.app/a"},
      {"(http://x.example/p?q=1)", "http://x.example/p?q=1"},
      {"<https://x.example/>", "https://x.example/"},
      {"https://x.example/a,b!", "https://x.example/a,b"},
      {"ftp://x.example", ""},
  };
  for (const auto& c : cases) {
    std::string got;
    // PartialMatch fills got from the first group, and the pattern has none, so its text is
    // wrapped in parentheses. Without a match got stays empty, as the ftp row expects.
    RE2::PartialMatch(c.text, "(" + link_pattern().pattern() + ")", &got);
    EXPECT_EQ(got, c.link) << c.text;
  }
  std::string tagged = "<b>bold</b> text";
  RE2::GlobalReplace(&tagged, tag_pattern(), "");
  EXPECT_EQ(tagged, "bold text");
}

}  // namespace
}  // namespace korvel::mail
