#include "cmd/korvel/sync_cmd.hpp"

#include <optional>

#include "internal/gofmt/errors.hpp"
#include "internal/gofmt/quote.hpp"
#include "internal/platform/console.hpp"
#include "internal/syncclient/engine.hpp"
#include "internal/syncclient/log.hpp"
#include "internal/syncclient/remote.hpp"
#include "internal/syncclient/watch.hpp"

namespace korvel::companion {

void sync_vault(const SyncJob& job) {
  auto remote = syncclient::Remote::NewRemote(job.account.server, job.account.tokens, nullptr, job.vault.id);
  auto client = syncclient::Client::New(remote, job.dir, job.state_path, cplatform::host_name(), job.account.device);
  int err_fd = job.io.err;
  auto log = std::make_shared<syncclient::Logger>(
      [err_fd](const std::string& line) { cplatform::write_all(err_fd, line); }, syncclient::Level::Info);
  client->setLogger(log);

  // Files the vault rules leave out have ordinary names here: say so, or a person takes them for
  // synced. Watch mode repeats it only when the list changes.
  std::optional<std::vector<std::string>> told;
  auto tell_refused = [&] {
    if (told && *told == client->Refused()) return;
    told = client->Refused();
    for (const auto& line : syncclient::describeRefused(*told)) cplatform::write_all(err_fd, line + "\n");
  };

  auto hook = [&](const std::vector<std::string>& changed) {
    if (job.on_change.empty() || changed.empty()) return;
    try {
      run_hook(job.ctx, job.on_change, job.dir, job.vault, job.io, changed);
    } catch (const std::exception& e) {
      log->warn("on-change command failed", {{"error", e.what()}});
    }
  };

  if (job.watch) {
    cplatform::write_all(job.io.out, "Watching " + job.dir + " for " + gofmt::quote(job.vault.name) +
                                         ". Press Ctrl+C to stop.\n");
    syncclient::WatchOptions opts;
    opts.Server = job.account.server;
    opts.Tokens = job.account.tokens;
    opts.Log = log;
    opts.OnSynced = [&](std::exception_ptr err) {
      if (err) return;
      tell_refused();
      hook(client->Changed());
    };
    client->Watch(job.ctx, opts);
    return;
  }
  client->Sync(job.ctx);
  tell_refused();
  hook(client->Changed());
  cplatform::write_all(job.io.out, "Synced " + job.dir + " with " + gofmt::quote(job.vault.name) + ".\n");
}

}  // namespace korvel::companion
