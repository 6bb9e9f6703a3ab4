/*
 * Checks the generators by shape, since their values differ on each run, and the two validators
 * against fixed accepted and rejected texts. Generated UUIDs are also fed back through both
 * validators, which ties the two halves together.
 */
#include "common/random.hpp"

#include <gtest/gtest.h>

using namespace korvel;

TEST(Random, UuidForms) {
  const std::string u = rnd::uuid_v4();
  EXPECT_TRUE(rnd::is_uuid(u));
  // Index 14 opens the third group: eight digits, a hyphen, four digits and a hyphen come before
  // it.
  EXPECT_EQ(u[14], '4');
  EXPECT_NE(u, rnd::uuid_v4());
  const std::string s = rnd::uuid_v4_simple();
  EXPECT_EQ(s.size(), 32u);
  EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(rnd::hex(6).size(), 12u);
}

TEST(Random, IsUuidTable) {
  EXPECT_TRUE(rnd::is_uuid("0B6D6B4E-9A4C-4E8B-9F00-1234567890AB"));
  EXPECT_FALSE(rnd::is_uuid("0b6d6b4e9a4c4e8b9f001234567890ab"));
  // Right length and hyphens; only the final g fails.
  EXPECT_FALSE(rnd::is_uuid("0b6d6b4e-9a4c-4e8b-9f00-1234567890ag"));
  EXPECT_FALSE(rnd::is_uuid(""));
  EXPECT_EQ(rnd::to_hex(std::string("\x00\xff", 2)), "00ff");
}

TEST(Random, FileSafeIds) {
  EXPECT_TRUE(rnd::is_file_safe_id("0f8fad5b-d9cb-469f-a165-70867728950e"));
  EXPECT_TRUE(rnd::is_file_safe_id("0F8FAD5B-D9CB-469F-A165-70867728950E"));
  EXPECT_TRUE(rnd::is_file_safe_id("abc_DEF-123"));
  EXPECT_TRUE(rnd::is_file_safe_id(std::string(64, 'a')));
  EXPECT_TRUE(rnd::is_file_safe_id(rnd::uuid_v4()));
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a.b", "a b", "x\\y", "caf\xC3\xA9", "a\n"}) {
    EXPECT_FALSE(rnd::is_file_safe_id(bad)) << bad;
  }
  EXPECT_FALSE(rnd::is_file_safe_id(std::string(65, 'a')));
  // Length 3 keeps the NUL inside the id, so the b after it is part of the input.
  EXPECT_FALSE(rnd::is_file_safe_id(std::string("a\0b", 3)));
}
