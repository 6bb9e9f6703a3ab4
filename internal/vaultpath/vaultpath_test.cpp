#include "internal/vaultpath/vaultpath.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace korvel::vaultpath {
namespace {

nlohmann::json vectors() {
  std::ifstream in(std::string(KV_VAULTPATH_TESTDATA) + "/vectors.json");
  std::stringstream ss;
  ss << in.rdbuf();
  return nlohmann::json::parse(ss.str());
}

TEST(VaultPathVectors, Normalize) {
  auto v = vectors();
  ASSERT_FALSE(v["normalize"].empty());
  for (const auto& c : v["normalize"]) {
    const std::string in = c["in"];
    auto got = try_normalize(in);
    if (c.value("error", false)) {
      EXPECT_FALSE(got.has_value()) << "accepted: " << in;
      EXPECT_THROW(normalize(in), InvalidPath) << in;
    } else {
      ASSERT_TRUE(got.has_value()) << "rejected: " << in;
      EXPECT_EQ(*got, c["out"].get<std::string>()) << in;
    }
  }
}

TEST(VaultPathVectors, KeyAndKind) {
  auto v = vectors();
  for (const auto& c : v["key"]) EXPECT_EQ(key(c["in"].get<std::string>()), c["out"].get<std::string>()) << c["in"];
  for (const auto& c : v["kind"]) EXPECT_EQ(Kind(c["in"].get<std::string>()), c["out"].get<std::string>()) << c["in"];
}

TEST(VaultPath, LengthLimitsApplyToComposedForm) {
  std::string part255(255, 'a');
  std::string part256(256, 'a');
  EXPECT_TRUE(try_normalize(part255));
  EXPECT_FALSE(try_normalize(part256));

  // 1024 bytes in total passes, 1025 does not.
  std::string p1024 = std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c') + "/" +
                      std::string(200, 'd') + "/" + std::string(220, 'e');
  ASSERT_EQ(p1024.size(), 1024u);
  EXPECT_TRUE(try_normalize(p1024));
  EXPECT_FALSE(try_normalize(p1024 + "f"));

  // 128 decomposed e-acute (3 bytes each) compose to 2 bytes each: 256 bytes, one too many;
  // 127 of them plus "a" is 255 bytes composed and passes although 382 bytes as typed.
  std::string decomposed;
  for (int i = 0; i < 127; ++i) decomposed += "e\xcc\x81";
  EXPECT_TRUE(try_normalize(decomposed + "a"));
  EXPECT_EQ(try_normalize(decomposed + "a")->size(), 255u);
  EXPECT_FALSE(try_normalize(decomposed + "e\xcc\x81"));
}

TEST(VaultPath, InvalidUtf8IsRejectedAndKeyedAsReplacement) {
  for (std::string bad : {"a\xff.md", "\xc3(.md", "\xed\xa0\x80.md", "\xc0\xaf.md"}) {
    EXPECT_FALSE(try_normalize(bad)) << bad;
  }
  EXPECT_EQ(key("a\xff"), "A\xef\xbf\xbd");
}

TEST(VaultPath, ReservedDevices) {
  struct Case {
    const char* part;
    bool reserved;
  } cases[] = {{"CON", true},      {"con.txt", true},  {"Com1.md", true}, {"lpt9.tar.gz", true},
               {"aux", true},      {"com0", false},    {"com10", false},  {"console", false},
               {"nul1", false},    {"LPT5", true},     {"lpt", false},    {"c\xc3\xb6m1", false}};
  for (const auto& c : cases) EXPECT_EQ(is_reserved_device(c.part), c.reserved) << c.part;
}

TEST(VaultPath, FoldMinCoversWholeOrbits) {
  EXPECT_EQ(fold_min(U'k'), U'K');
  EXPECT_EQ(fold_min(0x212A), U'K');
  EXPECT_EQ(fold_min(0x3C2), 0x3A3u);
  EXPECT_EQ(fold_min(0x1C6), 0x1C4u);
  // Three-member orbit of theta: U+03B8, U+03D1, U+03F4 and capital U+0398.
  EXPECT_EQ(fold_min(0x3D1), 0x398u);
  EXPECT_EQ(fold_min(0x3F4), 0x398u);
  // Cherokee folds to its capitals, which have the smaller code points.
  EXPECT_EQ(fold_min(0xAB70), 0x13A0u);
  EXPECT_EQ(fold_min(U'1'), U'1');
  EXPECT_EQ(fold_min(0x65E5), 0x65E5u);
  // Letters newer than the system's ICU fold as the web core's table says (Unicode 16: U+A7CB).
  EXPECT_EQ(fold_min(0xA7CB), 0x264u);
}

TEST(VaultPath, FoldTableJoinsEverySimpleFoldingIcuKnows) {
  // The table may know a newer Unicode than ICU here; each folding ICU knows still lies in one orbit.
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
    if (folded != c) {
      ASSERT_EQ(fold_min(c), fold_min(folded)) << "U+" << std::hex << c;
    }
  }
}

}  // namespace
}  // namespace korvel::vaultpath
