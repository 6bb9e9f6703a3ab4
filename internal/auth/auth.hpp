#pragma once
// The sign-in service's named errors and the shapes of its tokens.
#include <re2/re2.h>

#include "internal/errors/errors.hpp"
#include "internal/platform/errs/errs.hpp"

namespace korvel::auth {

namespace errs = cplatform::errs;

struct Errors {
  errs::Error session_required;
  errs::Error invalid_api_token;
  errs::Error invalid_token;  // a bad access token
  errs::Error invalid_handoff;
  errs::Error invalid_avatar;
  errs::Error invalid_signup_code;
  errs::Error invalid_reset_code;
  errs::Error invalid_id_token;
  errs::Error sso_replayed;
  errs::Error invalid_link;  // a bad or expired e-mailed link; shares the code "invalid_token"
  errs::Error invalid_credentials;
  errs::Error invalid_refresh_token;
  errs::Error invalid_access_token;
  errs::Error sso_not_configured;
  errs::Error sso_not_found;
  errs::Error not_workspace_admin;
  errs::Error sso_failed;
  errs::Error step_up_required;
  errs::Error invalid_mfa_token;
  errors::Error photo_not_found;
  errors::Error device_not_found;
  errors::Error workspace_not_found;
};
const Errors& errors();

// 43 characters of unpadded base64url: the text form of 32 random bytes.
const RE2& token_pattern();
// The RFC 7636 code-verifier shape.
const RE2& code_verifier_pattern();

// Builds the package's values; the program calls it once at start (first use builds them otherwise).
void init();

}  // namespace korvel::auth
