/*
 * Supplies the sign-in service's shared constants: a table of named errors and two token patterns.
 * Each accessor holds a function-local static, so its object is built on the first call, once even
 * when threads race, and the returned reference stays the same afterwards. init() makes those
 * first calls early, for the shared encodings as well.
 */
#include "internal/auth/auth.hpp"

#include "common/encoding.hpp"

namespace korvel::auth {

const Errors& errors() {
  using K = errs::Kind;
  // Designated initialisers must follow the order of the fields in Errors, so a new error goes to
  // the same place in both. invalid_token and invalid_link carry the same code string and differ
  // in kind and message. The last three are plain errors::Error values with a text but no kind or
  // code.
  static const Errors e{
      .session_required = {K::Forbidden, "session_required", "API tokens cannot manage the account; sign in instead"},
      .invalid_api_token = {K::Unauthenticated, "invalid_api_token", "the API token is invalid, expired, or revoked"},
      .invalid_token = {K::Unauthenticated, "invalid_token", "the access token is invalid, expired, or revoked"},
      .invalid_handoff = {K::Unauthenticated, "invalid_handoff", "this sign-in link is not valid; start again in the app"},
      .invalid_avatar = {K::InvalidRequest, "invalid_avatar",
                        "upload a PNG or JPEG image up to 512 KB and 2048 pixels on a side"},
      .invalid_signup_code = {K::InvalidRequest, "invalid_signup_code", "the code is wrong or has expired"},
      .invalid_reset_code = {K::InvalidRequest, "invalid_reset_code", "the code is wrong or has expired"},
      .invalid_id_token = {K::Unauthenticated, "invalid_id_token", "sign-in with the provider failed; try again"},
      .sso_replayed = {K::Unauthenticated, "sso_replayed", "this sign-in was already used; start again"},
      .invalid_link = {K::InvalidRequest, "invalid_token", "the link is invalid or has expired"},
      .invalid_credentials = {K::Unauthenticated, "invalid_credentials", "email or password is incorrect"},
      .invalid_refresh_token = {K::Unauthenticated, "invalid_refresh_token", "the session has ended; sign in again"},
      .invalid_access_token = {K::Unauthenticated, "invalid_access_token", "sign in to continue"},
      .sso_not_configured = {K::Unavailable, "sso_not_configured", "single sign-on is not configured"},
      .sso_not_found = {K::NotFound, "sso_not_found", "no single sign-on is set up for this email address"},
      .not_workspace_admin = {K::Forbidden, "forbidden", "only workspace owners and admins can do this"},
      .sso_failed = {K::Unauthenticated, "sso_failed", "single sign-on failed; try again"},
      .step_up_required = {K::Forbidden, "step_up_required", "confirm your password to continue"},
      .invalid_mfa_token = {K::Unauthenticated, "invalid_mfa_token", "the sign-in attempt expired; start again"},
      .photo_not_found = errors::Error("photo not found"),
      .device_not_found = errors::Error("device not found"),
      .workspace_not_found = errors::Error("workspace not found"),
  };
  return e;
}

const RE2& token_pattern() {
  // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters, the last carrying 4
  // bits.
  static const RE2 re("^[A-Za-z0-9_-]{43}$");
  return re;
}

const RE2& code_verifier_pattern() {
  static const RE2 re("^[A-Za-z0-9._~-]{43,128}$");
  return re;
}

void init() {
  // Only the building matters here, so the results are dropped.
  errors();
  token_pattern();
  code_verifier_pattern();
  encoding::std_encoding();
  encoding::raw_url_encoding();
  encoding::base32_no_padding();
}

}  // namespace korvel::auth
