#pragma once
// The Google Drive connection's named errors.
#include "internal/platform/errs/errs.hpp"

namespace korvel::drive {

namespace errs = cplatform::errs;

struct Errors {
  errs::Error unavailable;
  errs::Error not_connected;
  errs::Error reconnect;
  errs::Error no_access;
};
const Errors& errors();

// Builds the package's values; the program calls it once at start (first use builds them otherwise).
void init();

}  // namespace korvel::drive
