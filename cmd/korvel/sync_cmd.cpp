#include "cmd/korvel/sync_cmd.hpp"

#include "internal/gofmt/errors.hpp"

namespace korvel::companion {

// The sync engine arrives with its own change; until then the command stops here, after its
// flags, the sign-in and the vault choice have been checked.
void sync_vault(const SyncJob&) { throw gofmt::Error("sync: not available in this build yet"); }

}  // namespace korvel::companion
