#pragma once
// The vault service's named errors.
#include "internal/errors/errors.hpp"
#include "internal/platform/errs/errs.hpp"

namespace korvel::vault {

namespace errs = cplatform::errs;

struct Errors {
  errs::Error blob_not_found;
  errs::Error forbidden;
  errs::Error vault_name_taken;
  errors::Error restriction_not_found;
  errors::Error vault_not_found;
};
const Errors& errors();

// Builds the package's values; the program calls it once at start (first use builds them otherwise).
void init();

}  // namespace korvel::vault
