#include "internal/syncclient/watch.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "common/fs.hpp"
#include "common/watcher.hpp"
#include "internal/errors/errors.hpp"

namespace korvel::syncclient {
namespace {

struct Inbox {
  std::mutex mu;  // guards the three members after cv
  std::condition_variable cv;
  bool event = false;
  bool signalled = false;
  std::vector<std::string> errors;
  void notify() {
    { std::lock_guard lock(mu); }
    cv.notify_all();
  }
};

bool is_temp(const std::string& path) {
  auto slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return base.starts_with(fs::kTempFilePrefix);
}

}  // namespace

void Client::watch(const cancel::Context& ctx, const WatchOptions& in) {
  using Clock = std::chrono::steady_clock;
  WatchOptions o = in;
  if (o.debounce.count() <= 0) o.debounce = kDefaultDebounce;
  if (o.fallback.count() <= 0) o.fallback = kDefaultFallback;
  if (!o.log) o.log = Logger::stderr_logger();

  auto inbox = std::make_shared<Inbox>();
  std::string skip_rel;
  if (!skip_.empty()) skip_rel = skip_.substr(opt_.dir.size() + 1);
  watch::Options wo;
  wo.fail_on_watch_limit = false;
  if (!skip_rel.empty()) {
    wo.skip_dir = [skip_rel](std::string_view rel) {
      return rel == skip_rel || (rel.size() > skip_rel.size() && rel.starts_with(skip_rel) &&
                                 rel[skip_rel.size()] == '/');
    };
  }
  wo.on_error = [inbox](const std::string& message) {
    {
      std::lock_guard lock(inbox->mu);
      inbox->errors.push_back(message);
    }
    inbox->cv.notify_all();
  };
  std::unique_ptr<watch::FolderWatcher> watcher;
  try {
    watcher = std::make_unique<watch::FolderWatcher>(
        opt_.dir,
        [inbox, on_event = o.on_file_event_for_tests](const std::vector<watch::Event>& batch) {
          bool any = false;
          std::vector<std::string> errors;
          for (const auto& ev : batch) {
            if (ev.kind == watch::EventKind::Overflow) {
              // Anything may have changed: report it and sync as after a change.
              errors.push_back("event queue overflow");
              any = true;
            } else if (ev.kind == watch::EventKind::RootGone) {
              errors.push_back("the sync folder is gone");
            } else {
              const bool counts = !is_temp(ev.path);
              any |= counts;
              if (on_event) on_event(ev.path, counts);
            }
          }
          if (!any && errors.empty()) return;
          {
            std::lock_guard lock(inbox->mu);
            if (any) inbox->event = true;
            for (auto& e : errors) inbox->errors.push_back(std::move(e));
          }
          inbox->cv.notify_all();
        },
        wo);
  } catch (const watch::WatchError& e) {
    throw errors::Error(e.what());
  }

  Signal signal;
  signal.set_notify([inbox] {
    {
      std::lock_guard lock(inbox->mu);
      inbox->signalled = true;
    }
    inbox->cv.notify_all();
  });
  auto cancel_id = ctx.on_cancel([inbox] { inbox->notify(); });
  std::thread realtime;
  cancel::Context rt_ctx = ctx.with_cancel();
  if (!o.server.empty() && o.tokens) {
    RealtimeOptions ro;
    ro.server = o.server;
    ro.tokens = o.tokens;
    ro.vault = st_.vault_id;
    ro.log = o.log;
    if (o.tune_realtime) o.tune_realtime(ro);
    realtime = std::thread([rt_ctx, &signal, ro] { listen(rt_ctx, signal, ro); });
  }

  auto one_sync = [&] {
    std::exception_ptr err;
    try {
      sync(ctx);
    } catch (const std::exception& e) {
      err = std::current_exception();
      if (!ctx.done()) o.log->warn("sync failed; will retry", {{"error", e.what()}});
    }
    if (o.on_synced) o.on_synced(err);
  };

  one_sync();
  auto next_fallback = Clock::now() + std::chrono::duration_cast<Clock::duration>(o.fallback);
  bool quiet_armed = false;
  Clock::time_point quiet_until = Clock::time_point::max();
  while (!ctx.done()) {
    bool run = false;
    {
      std::unique_lock lock(inbox->mu);
      auto deadline = next_fallback;
      if (quiet_armed && quiet_until < deadline) deadline = quiet_until;
      inbox->cv.wait_until(lock, deadline, [&] {
        return ctx.done() || inbox->event || inbox->signalled || !inbox->errors.empty() ||
               Clock::now() >= deadline;
      });
    }
    // Drain what arrived, in the order the loop cares about.
    std::vector<std::string> errors;
    bool event = false;
    {
      std::lock_guard lock(inbox->mu);
      errors.swap(inbox->errors);
      event = inbox->event;
      inbox->event = false;
      inbox->signalled = false;
    }
    if (ctx.done()) break;
    for (const auto& e : errors) o.log->warn("file watcher error", {{"error", e}});
    auto now = Clock::now();
    if (event) {
      quiet_armed = true;
      quiet_until = now + std::chrono::duration_cast<Clock::duration>(o.debounce);
    }
    if (quiet_armed && now >= quiet_until) {
      quiet_armed = false;
      run = true;
    }
    if (signal.take()) run = true;
    if (now >= next_fallback) {
      next_fallback = now + std::chrono::duration_cast<Clock::duration>(o.fallback);
      run = true;
    }
    if (run) one_sync();
  }

  ctx.remove_callback(cancel_id);
  rt_ctx.cancel();
  if (realtime.joinable()) realtime.join();
  watcher->stop();
}

}  // namespace korvel::syncclient
