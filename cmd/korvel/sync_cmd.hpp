#pragma once
// What `korvel sync` hands to the sync engine once its flags, account and vault are settled.
#include <string>

#include "cmd/korvel/account.hpp"
#include "cmd/korvel/cli.hpp"

namespace korvel::companion {

struct SyncJob {
  cancel::Context ctx;
  Account account;
  apiclient::Vault vault;
  std::string dir;         // absolute
  std::string state_path;  // <config>/sync/<id>-<hash>.json
  bool watch = false;
  std::string on_change;   // shell command, may be empty
  Stdio io;
};

// Runs one sync or watch mode for the job.
void sync_vault(const SyncJob& job);

}  // namespace korvel::companion
