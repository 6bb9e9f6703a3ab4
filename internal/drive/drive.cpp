/*
 * Holds the Drive errors in one shared object built on first use; not_connected and reconnect are
 * both Conflict, so the code, not the kind, tells them apart.
 */
#include "internal/drive/drive.hpp"

namespace korvel::drive {

const Errors& errors() {
  using K = errs::Kind;
  static const Errors e{
      .unavailable = {K::Unavailable, "drive_unavailable", "Google Drive is not set up on this server"},
      .not_connected = {K::Conflict, "drive_not_connected", "connect your Google account first"},
      .reconnect = {K::Conflict, "drive_reconnect", "Google no longer accepts this Drive connection; connect it again"},
      .no_access = {K::NotFound, "drive_no_access", "Google Drive no longer gives access to this file"},
  };
  return e;
}

void init() { errors(); }

}  // namespace korvel::drive
