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

// Watches the sync folder (but skip, absolute, and what lies under it) and puts what it sees into
// the inbox: a change that asks for a sync, or an error to report.
std::unique_ptr<watch::FolderWatcher> watch_folder(const std::string& dir, const std::string& skip,
                                                   const std::shared_ptr<Inbox>& inbox, const WatchOptions& o) {
  watch::Options wo;
  wo.fail_on_watch_limit = false;
  if (!skip.empty()) {
    wo.skip_dir = [skip_rel = skip.substr(dir.size() + 1)](std::string_view rel) {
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
  auto on_batch = [inbox, on_event = o.on_file_event_for_tests](const std::vector<watch::Event>& batch) {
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
  };
  try {
    return std::make_unique<watch::FolderWatcher>(dir, std::move(on_batch), wo);
  } catch (const watch::WatchError& e) {
    throw errors::Error(e.what());
  }
}

// A wake-up of the watch loop when its context ends, for as long as this lives.
class WakeOnCancel {
 public:
  WakeOnCancel(const cancel::Context& ctx, std::shared_ptr<Inbox> inbox)
      : ctx_(ctx), id_(ctx.on_cancel([inbox = std::move(inbox)] { inbox->notify(); })) {}
  ~WakeOnCancel() { ctx_.remove_callback(id_); }
  WakeOnCancel(const WakeOnCancel&) = delete;
  WakeOnCancel& operator=(const WakeOnCancel&) = delete;

 private:
  const cancel::Context& ctx_;
  cancel::Context::CallbackId id_;
};

// The realtime channel's task of one watch, turning the server's news into signals. It is told to
// stop and waited for on every way out of the watch, an exception included (a thread left running
// at its end would end the whole process).
class RealtimeTask {
 public:
  RealtimeTask(const cancel::Context& ctx, Signal& signal, RealtimeOptions ro)
      : ctx_(ctx.with_cancel()), thread_([c = ctx_, &signal, ro = std::move(ro)] { listen(c, signal, ro); }) {}
  ~RealtimeTask() {
    ctx_.cancel();
    thread_.join();
  }
  RealtimeTask(const RealtimeTask&) = delete;
  RealtimeTask& operator=(const RealtimeTask&) = delete;

 private:
  cancel::Context ctx_;
  std::thread thread_;
};

}  // namespace

void Client::watch(const cancel::Context& ctx, const WatchOptions& in) {
  using Clock = std::chrono::steady_clock;
  WatchOptions o = in;
  if (o.debounce.count() <= 0) o.debounce = kDefaultDebounce;
  if (o.fallback.count() <= 0) o.fallback = kDefaultFallback;
  if (!o.log) o.log = Logger::stderr_logger();

  // Declared in the order they may be taken down: the realtime task (which uses the signal) stops
  // first, the folder watcher (which uses the inbox) last.
  auto inbox = std::make_shared<Inbox>();
  const auto watcher = watch_folder(opt_.dir, skip_, inbox, o);
  Signal signal;
  signal.set_notify([inbox] {
    {
      std::lock_guard lock(inbox->mu);
      inbox->signalled = true;
    }
    inbox->cv.notify_all();
  });
  const WakeOnCancel wake(ctx, inbox);
  std::optional<RealtimeTask> realtime;
  if (!o.server.empty() && o.tokens) {
    RealtimeOptions ro;
    ro.server = o.server;
    ro.tokens = o.tokens;
    ro.vault = st_.vault_id;
    ro.log = o.log;
    if (o.tune_realtime) o.tune_realtime(ro);
    realtime.emplace(ctx, signal, std::move(ro));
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
}

}  // namespace korvel::syncclient
