/*
 * Checks the two errors that share a code, the text that what() gives, and the exact lengths and
 * alphabets the token patterns accept.
 */
#include "internal/auth/auth.hpp"

#include <gtest/gtest.h>

#include "common/encoding.hpp"

namespace korvel::auth {
namespace {

TEST(Auth, TheTwoInvalidTokenErrorsDifferInKind) {
  const auto& e = errors();
  EXPECT_EQ(e.invalid_token.code, e.invalid_link.code);
  // With equal codes, only the kind decides the HTTP status: 401 for a bad access token, 400 for a
  // bad link.
  EXPECT_EQ(errs::status(e.invalid_token.kind), 401);
  EXPECT_EQ(errs::status(e.invalid_link.kind), 400);
  EXPECT_STREQ(e.invalid_link.what(), "invalid-request/invalid_token: the link is invalid or has expired");
  EXPECT_STREQ(e.sso_not_configured.what(), "unavailable/sso_not_configured: single sign-on is not configured");
  EXPECT_STREQ(e.workspace_not_found.what(), "workspace not found");
}

TEST(Auth, TokenShapes) {
  const std::string token = encoding::raw_url_encoding().encode(std::string(32, '\xff'));
  EXPECT_TRUE(RE2::FullMatch(token, token_pattern()));
  EXPECT_FALSE(RE2::FullMatch(token + "A", token_pattern()));
  // The standard form of the same bytes uses / and ends in =, giving 44 characters, so it fails on
  // both alphabet and length.
  EXPECT_FALSE(RE2::FullMatch(encoding::std_encoding().encode(std::string(32, '\xff')), token_pattern()));
  EXPECT_TRUE(RE2::FullMatch(std::string(43, '~'), code_verifier_pattern()));
  EXPECT_TRUE(RE2::FullMatch(std::string(128, 'a'), code_verifier_pattern()));
  EXPECT_FALSE(RE2::FullMatch(std::string(42, 'a'), code_verifier_pattern()));
  EXPECT_FALSE(RE2::FullMatch(std::string(129, 'a'), code_verifier_pattern()));
  // 44 characters are within range, so the + alone causes the refusal.
  EXPECT_FALSE(RE2::FullMatch(std::string(43, 'a') + "+", code_verifier_pattern()));
}

}  // namespace
}  // namespace korvel::auth
