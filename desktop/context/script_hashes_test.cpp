#include "desktop/context/script_hashes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel::desktop::context {
namespace {

using Scripts = std::vector<std::string>;

TEST(ScriptHashes, SourceIsBase64OfTheSha256Digest) {
  EXPECT_EQ(sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(sha256_source("alert('Hello, world.');"), "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='");
}

TEST(ScriptHashes, InlineScriptsAreFoundAsTheBrowserSeesThem) {
  const std::pair<std::string, Scripts> cases[] = {
      {"<script>a()</script>", {"a()"}},
      {"<SCRIPT type=\"module\">a()</ScRiPt >", {"a()"}},
      // Scripts with a source are files (hashed as files), not inline scripts.
      {"<script src=\"/x.js\"></script><script SRC=/y.js></script>", {}},
      {"<script data-src=\"x\">b()</script>", {"b()"}},
      // A ">" inside a quoted attribute does not end the tag.
      {"<script data-x='>' nonce=\"a>b\">c()</script>", {"c()"}},
      // Line breaks as the parser normalises them.
      {"<script>a\r\nb\rc\n</script>", {"a\nb\nc\n"}},
      // Commented out: no script.
      {"<!-- <script>x()</script> --><script>y()</script>", {"y()"}},
      // Not a script element.
      {"<scripts>x</scripts><noscript>y</noscript>", {}},
      {"<script>if (a < b) c('</scr' + 'ipt>')</script>", {"if (a < b) c('</scr' + 'ipt>')"}},
      {"<script>", {""}},
      {"<script>unterminated", {"unterminated"}},
      {"<script/>x</script>", {"x"}},
      {"<script", {""}},
  };
  for (const auto& [html, expected] : cases) EXPECT_EQ(inline_scripts(html), expected) << html;
}

}  // namespace
}  // namespace korvel::desktop::context
