#include "cmd/korvel/sync_cmd.hpp"

#include <chrono>
#include <cstdio>
#include <optional>

#include "internal/errors/errors.hpp"
#include "internal/platform/console.hpp"
#include "internal/syncclient/engine.hpp"
#include "internal/syncclient/log.hpp"
#include "internal/syncclient/remote.hpp"
#include "internal/syncclient/watch.hpp"
#include "internal/text/quote.hpp"

namespace korvel::companion {
namespace {

// "0 B", "999 B", "1.5 KB", "12.3 MB": decimal units, as file managers show sizes.
std::string bytes_text(int64_t n) {
  if (n < 1000) return std::to_string(n) + " B";
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double v = static_cast<double>(n);
  int u = -1;
  while (v >= 1000 && u < 3) v /= 1000, ++u;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f %s", v, units[u]);
  return buf;
}

// One line of progress on a terminal, redrawn in place: at a new stage at once, otherwise at most
// ten times a second so that drawing never slows the sync.
class ProgressLine {
 public:
  ProgressLine(int fd, bool on) : fd_(fd), on_(on) {}
  bool on() const { return on_; }

  void show(const syncclient::Progress& p) {
    using Stage = syncclient::Progress::Stage;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && p.stage == stage_ && !p.last && now - last_ < std::chrono::milliseconds(100)) return;
    stage_ = p.stage;
    last_ = now;
    drawn_ = true;
    std::string text;
    if (p.stage == Stage::Reading) {
      text = "Reading the folder: " + std::to_string(p.files) + (p.files == 1 ? " file" : " files");
    } else {
      text = std::string(p.stage == Stage::Downloading ? "Downloading: " : "Uploading: ") + std::to_string(p.files) +
             (p.files == 1 ? " file" : " files") + " to go, " + bytes_text(p.bytes) + " moved";
    }
    cplatform::write_all(fd_, "\r\x1b[K" + text);
  }

  void clear() {
    if (drawn_) cplatform::write_all(fd_, "\r\x1b[K");
    drawn_ = false;
  }

 private:
  int fd_;
  bool on_;
  bool drawn_ = false;
  syncclient::Progress::Stage stage_{};
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace

void sync_vault(const SyncJob& job) {
  auto remote = syncclient::Remote::new_remote(job.account.server, job.account.tokens, nullptr, job.vault.id);
  auto client = syncclient::Client::create(remote, job.dir, job.state_path, cplatform::host_name(), job.account.device);
  int err_fd = job.io.err;
  auto log = std::make_shared<syncclient::Logger>(
      [err_fd](const std::string& line) { cplatform::write_all(err_fd, line); }, syncclient::Level::Info);
  client->set_logger(log);

  // Progress goes to a terminal only, drawn over one line and wiped when the sync ends.
  ProgressLine progress(err_fd, cplatform::is_terminal(err_fd));
  if (progress.on()) client->set_progress([&](const syncclient::Progress& p) { progress.show(p); });
  auto tell_conflicts = [&] {
    for (const auto& c : client->conflict_copies()) {
      cplatform::write_all(err_fd, "Conflict copy: " + text::quote(c.copy) + " keeps this device's version of " +
                                       text::quote(c.of) + ".\n");
    }
  };
  // After every sync, whatever its outcome: the progress line wiped, the copies it made named.
  auto after_sync = [&] {
    progress.clear();
    tell_conflicts();
  };

  // Files the vault rules leave out have ordinary names here: say so, or a person takes them for
  // synced. Watch mode repeats it only when the list changes.
  std::optional<std::vector<std::string>> told;
  auto tell_refused = [&] {
    if (told && *told == client->refused()) return;
    told = client->refused();
    for (const auto& line : syncclient::describe_refused(*told)) cplatform::write_all(err_fd, line + "\n");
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
    cplatform::write_all(job.io.out, "Watching " + job.dir + " for " + text::quote(job.vault.name) +
                                         ". Press Ctrl+C to stop.\n");
    syncclient::WatchOptions opts;
    opts.server = job.account.server;
    opts.tokens = job.account.tokens;
    opts.log = log;
    opts.on_synced = [&](std::exception_ptr err) {
      after_sync();
      if (err) return;
      tell_refused();
      hook(client->changed());
    };
    client->watch(job.ctx, opts);
    return;
  }
  try {
    client->sync(job.ctx);
  } catch (...) {
    after_sync();
    throw;
  }
  after_sync();
  tell_refused();
  hook(client->changed());
  cplatform::write_all(job.io.out, "Synced " + job.dir + " with " + text::quote(job.vault.name) + ".\n");
}

}  // namespace korvel::companion
