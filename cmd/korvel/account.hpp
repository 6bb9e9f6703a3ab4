#pragma once
// The account connection of the commands that talk to the server, the vault list and choice,
// the sync state-file name and the change hook.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmd/korvel/cli.hpp"
#include "internal/apiclient/client.hpp"
#include "internal/cancel/context.hpp"
#include "internal/syncclient/session.hpp"

namespace korvel::companion {

struct Account {
  std::string server;                         // without trailing "/"
  syncclient::TokenSource tokens;             // bearer tokens
  std::optional<apiclient::Uuid> device;      // the saved sign-in's device; none for a personal token
  std::shared_ptr<const apiclient::ClientWithResponses> api;
};

// From -server and -token-file: a personal token (file, else $KORVEL_TOKEN) or the saved sign-in.
Account connect(const std::string& server_flag, const std::string& token_file);
Account signed_in();

// Every page of the vault list, in the order received. A cursor the server repeats ends the walk
// with an error instead of looping.
std::vector<apiclient::Vault> list_vaults(const cancel::Context& ctx, const Account& account);

// The last vault whose id (lower-case) equals name, or whose name equals it under simple case
// folding; none: "no vault named %q; run korvel vault list".
const apiclient::Vault& choose_vault(const std::vector<apiclient::Vault>& vaults, const std::string& name);

// <config>/sync/<vault id>-<first 6 bytes of SHA-256 of abs_dir as hex>.json
std::string state_file_path(const std::string& config, const apiclient::Uuid& vault, const std::string& abs_dir);

// Runs command through /bin/sh -c in dir with KORVEL_CHANGED, KORVEL_VAULT, KORVEL_VAULT_ID and
// KORVEL_DIR added to the environment, its output on the program's; waits for it. Cancellation
// kills it and every process it started (it runs in a process group of its own). A start
// failure or a non-zero exit throws ("exit status 3").
void run_hook(const cancel::Context& ctx, const std::string& command, const std::string& dir,
              const apiclient::Vault& vault, const Stdio& io, const std::vector<std::string>& changed);

}  // namespace korvel::companion
