/*
 * Checks the front matter code from outside: first where the split falls, then the JSON made from
 * valid blocks, then the inputs that must give nothing. The refused inputs include ones built at
 * run time to pass the size, depth and node limits.
 */
#include "internal/mcp/frontmatter.hpp"

#include <gtest/gtest.h>

namespace korvel::mcp {
namespace {

TEST(SplitFrontMatter, Forms) {
  struct Case {
    const char* text;
    const char* front;
  } cases[] = {
      {"---\na: 1\n---\nbody", "---\na: 1\n---\n"},
      {"---\r\na: 1\r\n---\r\nbody", "---\r\na: 1\r\n---\r\n"},
      {"---\na: 1\n...\nbody", "---\na: 1\n...\n"},
      {"---\na: 1\n---", "---\na: 1\n---"},
      {"---\na: 1\nnever closed", ""},
      {"--- \na: 1\n---\n", ""},
      {"body\n---\na\n---\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto s = split_front_matter(c.text);
    EXPECT_EQ(s.front, c.front) << c.text;
    // Front and rest must join back into the input, so with an empty front the rest has to be the
    // whole text.
    EXPECT_EQ(std::string(s.front) + std::string(s.rest), c.text);
  }
}

TEST(FrontMatter, ParsesMaps) {
  auto fm = front_matter("---\ntitle: Plan\ntags: [a, b]\ncount: 3\nratio: 0.5\ndone: false\nnone: ~\n"
                        "quoted: \"3\"\nwhen: 2026-03-04\nnested:\n  k: v\n---\nbody");
  ASSERT_TRUE(fm);
  // Comparing the dump checks value types as well as key order: the quoted 3 and the date must
  // come out as strings.
  EXPECT_EQ(fm->dump(),
            R"({"count":3,"done":false,"nested":{"k":"v"},"none":null,"quoted":"3","ratio":0.5,)"
            R"("tags":["a","b"],"title":"Plan","when":"2026-03-04"})");
  auto dots = front_matter("---\na: 1\n...\n");
  ASSERT_TRUE(dots);
  EXPECT_EQ(dots->dump(), R"({"a":1})");
}

TEST(FrontMatter, NothingForBadOrHostileInput) {
  const char* cases[] = {
      "no front matter",
      "---\na: 1\nnever closed",
      "---\n---\nbody",
      "---\n: : [\n---\n",
      "---\n- a\n- b\n---\n",
      "---\njust text\n---\n",
      "---\na: 1\na: 2\n---\n",
  };
  // The cases fail at different stages: no complete block, nothing between the delimiters, a parse
  // error, a root that is not a map, and a repeated key.
  for (const char* c : cases) EXPECT_FALSE(front_matter(c)) << c;

  // Deep nesting.
  std::string deep = "---\na: " + std::string(5000, '[') + std::string(5000, ']') + "\n---\n";
  EXPECT_FALSE(front_matter(deep));
  // Alias expansion ("billion laughs") stays within the node budget.
  std::string bomb = "---\na: &a [x, x, x, x, x, x, x, x, x, x]\n";
  // Each list holds ten aliases of the one before. Fully expanded, a is 11 nodes, b 111, c 1111, d
  // 11111 and e 111111, so e alone passes the budget of 100000.
  char prev = 'a';
  for (char c = 'b'; c <= 'j'; ++c) {
    bomb += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; ++i) bomb += std::string(i ? ", *" : "*") + prev;
    bomb += "]\n";
    prev = c;
  }
  bomb += "---\n";
  EXPECT_FALSE(front_matter(bomb));
  // Too large.
  std::string big = "---\na: \"" + std::string(kFrontMatterMaxBytes, 'x') + "\"\n---\n";
  // The key, space and quotes add 5 bytes to the 262144 of the value, just over the limit.
  EXPECT_FALSE(front_matter(big));
  // Invalid UTF-8.
  EXPECT_FALSE(front_matter("---\na: \xff\n---\n"));
}

}  // namespace
}  // namespace korvel::mcp
