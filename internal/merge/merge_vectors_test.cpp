// The shared table of merge cases, which the web interface's tests run as well: both programs
// must merge the same three texts alike and pair the same lines.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "internal/merge/merge.hpp"

namespace {

using namespace korvel::merge;

nlohmann::json vectors() {
  std::ifstream in(std::string(KV_MERGE_TESTDATA) + "/merge_vectors.json");
  std::stringstream ss;
  ss << in.rdbuf();
  return nlohmann::json::parse(ss.str());
}

TEST(MergeVectors, Merge3) {
  const auto v = vectors();
  ASSERT_FALSE(v["merge"].empty());
  for (const auto& c : v["merge"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    auto [text, ok] = merge3(c["base"].get<std::string>(), c["local"].get<std::string>(),
                             c["remote"].get<std::string>());
    if (c["merged"].is_null()) {
      EXPECT_FALSE(ok);
    } else {
      EXPECT_TRUE(ok);
      EXPECT_EQ(text, c["merged"].get<std::string>());
    }
  }
}

TEST(MergeVectors, Matches) {
  const auto v = vectors();
  ASSERT_FALSE(v["matches"].empty());
  for (const auto& c : v["matches"]) {
    const auto a = c["a"].get<std::vector<std::string>>();
    const auto b = c["b"].get<std::vector<std::string>>();
    auto got = matches({a.begin(), a.end()}, {b.begin(), b.end()});
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c["pairs"].get<std::vector<int32_t>>()) << c.dump();
  }
}

}  // namespace
