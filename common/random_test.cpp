#include "common/random.hpp"

#include <gtest/gtest.h>

using namespace korvel;

TEST(Random, UuidForms) {
  const std::string u = rnd::uuid_v4();
  EXPECT_TRUE(rnd::is_uuid(u));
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
  EXPECT_FALSE(rnd::is_uuid("0b6d6b4e-9a4c-4e8b-9f00-1234567890ag"));
  EXPECT_FALSE(rnd::is_uuid(""));
  EXPECT_EQ(rnd::to_hex(std::string("\x00\xff", 2)), "00ff");
}
