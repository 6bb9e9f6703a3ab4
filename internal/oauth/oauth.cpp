/*
 * Each accessor builds its value once, in a function-local static on first call, and init triggers
 * both early.
 */
#include "internal/oauth/oauth.hpp"

namespace korvel::oauth {

const RE2& redirect_scheme_pattern() {
  static const RE2 re("^[a-z][a-z0-9+.-]*$");
  return re;
}

const OAuthError& invalid_grant() {
  static const OAuthError e("invalid_grant", "the code or refresh token is invalid, expired, or already used", 400);
  return e;
}

void init() {
  redirect_scheme_pattern();
  invalid_grant();
}

}  // namespace korvel::oauth
