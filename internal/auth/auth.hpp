#pragma once
// The sign-in service's named errors and the shapes of its tokens.
#include <re2/re2.h>

#include "internal/errors/errors.hpp"
#include "internal/platform/errs/errs.hpp"

namespace korvel::auth {

namespace errs = cplatform::errs;

struct Errors {
  errs::Error SessionRequired;
  errs::Error InvalidAPIToken;
  errs::Error InvalidToken;  // a bad access token
  errs::Error InvalidHandoff;
  errs::Error InvalidAvatar;
  errs::Error InvalidSignupCode;
  errs::Error InvalidResetCode;
  errs::Error InvalidIDToken;
  errs::Error SSOReplayed;
  errs::Error InvalidLink;  // a bad or expired e-mailed link; shares the code "invalid_token"
  errs::Error InvalidCredentials;
  errs::Error InvalidRefreshToken;
  errs::Error InvalidAccessToken;
  errs::Error SSONotConfigured;
  errs::Error SSONotFound;
  errs::Error NotWorkspaceAdmin;
  errs::Error SSOFailed;
  errs::Error StepUpRequired;
  errs::Error InvalidMFAToken;
  errors::Error PhotoNotFound;
  errors::Error DeviceNotFound;
  errors::Error WorkspaceNotFound;
};
const Errors& errors();

// 43 characters of unpadded base64url: the text form of 32 random bytes.
const RE2& token_pattern();
// The RFC 7636 code-verifier shape.
const RE2& code_verifier_pattern();

// Builds the package's values; the program calls it once at start (first use builds them otherwise).
void init();

}  // namespace korvel::auth
