#pragma once
// The vault service's named errors.
#include "internal/errors/errors.hpp"
#include "internal/platform/errs/errs.hpp"

namespace korvel::vault {

namespace errs = cplatform::errs;

struct Errors {
  errs::Error BlobNotFound;
  errs::Error Forbidden;
  errs::Error VaultNameTaken;
  errors::Error RestrictionNotFound;
  errors::Error VaultNotFound;
};
const Errors& errors();

// Builds the package's values; the program calls it once at start (first use builds them otherwise).
void init();

}  // namespace korvel::vault
