#pragma once
// The OAuth service's redirect-scheme shape and its one error value.
#include <re2/re2.h>

#include <string>

#include "internal/errors/errors.hpp"

namespace korvel::oauth {

// An error answered to an OAuth client as {"error": Code, "error_description": Description}.
class OAuthError : public errors::Error {
 public:
  OAuthError(std::string code, std::string description, int status)
      : errors::Error(code + ": " + description), code(std::move(code)), description(std::move(description)),
        status(status) {}
  const std::string code;
  const std::string description;
  const int status;
};

// The scheme of a redirect address: a lower-case letter, then lower-case letters, digits, "+", "."
// or "-".
const RE2& redirect_scheme_pattern();
// "invalid_grant": the code or refresh token is invalid, expired, or already used (status 400).
const OAuthError& invalid_grant();

// Builds the package's values; the program calls it once at start (first use builds them otherwise).
void init();

}  // namespace korvel::oauth
