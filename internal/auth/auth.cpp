#include "internal/auth/auth.hpp"

#include "internal/auth/encoding.hpp"

namespace korvel::auth {

const Errors& errors() {
  using K = errs::Kind;
  static const Errors e{
      .SessionRequired = {K::Forbidden, "session_required", "API tokens cannot manage the account; sign in instead"},
      .InvalidAPIToken = {K::Unauthenticated, "invalid_api_token", "the API token is invalid, expired, or revoked"},
      .InvalidToken = {K::Unauthenticated, "invalid_token", "the access token is invalid, expired, or revoked"},
      .InvalidHandoff = {K::Unauthenticated, "invalid_handoff", "this sign-in link is not valid; start again in the app"},
      .InvalidAvatar = {K::InvalidRequest, "invalid_avatar",
                        "upload a PNG or JPEG image up to 512 KB and 2048 pixels on a side"},
      .InvalidSignupCode = {K::InvalidRequest, "invalid_signup_code", "the code is wrong or has expired"},
      .InvalidResetCode = {K::InvalidRequest, "invalid_reset_code", "the code is wrong or has expired"},
      .InvalidIDToken = {K::Unauthenticated, "invalid_id_token", "sign-in with the provider failed; try again"},
      .SSOReplayed = {K::Unauthenticated, "sso_replayed", "this sign-in was already used; start again"},
      .InvalidLink = {K::InvalidRequest, "invalid_token", "the link is invalid or has expired"},
      .InvalidCredentials = {K::Unauthenticated, "invalid_credentials", "email or password is incorrect"},
      .InvalidRefreshToken = {K::Unauthenticated, "invalid_refresh_token", "the session has ended; sign in again"},
      .InvalidAccessToken = {K::Unauthenticated, "invalid_access_token", "sign in to continue"},
      .SSONotConfigured = {K::Unavailable, "sso_not_configured", "single sign-on is not configured"},
      .SSONotFound = {K::NotFound, "sso_not_found", "no single sign-on is set up for this email address"},
      .NotWorkspaceAdmin = {K::Forbidden, "forbidden", "only workspace owners and admins can do this"},
      .SSOFailed = {K::Unauthenticated, "sso_failed", "single sign-on failed; try again"},
      .StepUpRequired = {K::Forbidden, "step_up_required", "confirm your password to continue"},
      .InvalidMFAToken = {K::Unauthenticated, "invalid_mfa_token", "the sign-in attempt expired; start again"},
      .PhotoNotFound = errors::Error("photo not found"),
      .DeviceNotFound = errors::Error("device not found"),
      .WorkspaceNotFound = errors::Error("workspace not found"),
  };
  return e;
}

const RE2& token_pattern() {
  static const RE2 re("^[A-Za-z0-9_-]{43}$");
  return re;
}

const RE2& code_verifier_pattern() {
  static const RE2 re("^[A-Za-z0-9._~-]{43,128}$");
  return re;
}

void init() {
  errors();
  token_pattern();
  code_verifier_pattern();
  std_encoding();
  raw_url_encoding();
  base32_no_padding();
}

}  // namespace korvel::auth
