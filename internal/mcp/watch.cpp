/*
 * Turns file changes in a served folder into resource-updated notices, grouped by burst. The
 * watcher's callback collects changed paths and moves a deadline forward; a separate thread waits
 * for that deadline, takes the collected set and sends it through notify. The two share their
 * state under one mutex. A watch is started once after construction, and stopping it drops paths
 * that have not been sent yet.
 */
#include "internal/mcp/watch.hpp"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "common/watcher.hpp"
#include "internal/errors/errors.hpp"
#include "internal/mcp/local.hpp"
#include "internal/mcp/resources.hpp"
#include "internal/vaultpath/vaultpath.hpp"

namespace korvel::mcp {

void notify(const std::vector<std::shared_ptr<mcpsdk::Server>>& servers, const std::string& vault_id,
            const std::set<std::string>& paths) {
  for (const auto& p : paths) {
    std::string uri = URI(vault_id, p);
    for (const auto& s : servers) s->resource_updated(uri);
  }
}

namespace {

class Watch : public FolderWatch {
 public:
  Watch(const cancel::Context& ctx, std::shared_ptr<mcpsdk::Server> server, std::string vault_id,
        std::chrono::milliseconds delay)
      : ctx_(ctx), server_(std::move(server)), vault_id_(std::move(vault_id)), delay_(delay) {}

  // Must stop before the members are destroyed: the callbacks and the thread use this object, and
  // destroying a joinable std::thread terminates the process.
  ~Watch() override { stop(); }

  void start(const std::filesystem::path& root) {
    watch::Options opts;
    opts.skip_dir = skip_watch_dir;
    opts.fail_on_watch_limit = false;
    // Created first, so that if it throws there is no thread or cancel callback yet. Events that
    // come before the thread runs stay in changed_, which flush_loop checks before it sleeps.
    watcher_ = std::make_unique<watch::FolderWatcher>(
        root, [this](const std::vector<watch::Event>& batch) { on_events(batch); }, opts);
    flusher_ = std::thread([this] { flush_loop(); });
    // Cancelling just sets the flag and wakes the thread; the watcher is stopped and the thread
    // joined in stop().
    cancel_id_ = ctx_.on_cancel([this] {
      std::lock_guard lock(mu_);
      stopping_ = true;
      cv_.notify_all();
    });
  }

  void stop() override {
    // An explicit stop() is followed by the destructor's, so the work is done once. The callback
    // and the watcher go first, then the thread is told to end. The join is outside the lock
    // because flush_loop needs mu_ to wake and return.
    std::call_once(stopped_, [this] {
      ctx_.remove_callback(cancel_id_);
      if (watcher_) watcher_->stop();
      {
        std::lock_guard lock(mu_);
        stopping_ = true;
        cv_.notify_all();
      }
      if (flusher_.joinable()) flusher_.join();
    });
  }

 private:
  void on_events(const std::vector<watch::Event>& batch) {
    std::lock_guard lock(mu_);
    bool any = false;
    for (const auto& e : batch) {
      if (e.path.empty()) continue;  // the root itself (overflow, root gone): no note to name
      auto slash = e.path.rfind('/');
      std::string_view last = slash == std::string::npos ? std::string_view(e.path)
                                                         : std::string_view(e.path).substr(slash + 1);
      if (last.substr(0, 2) == "~$") continue;  // temporary file of an atomic write
      changed_.insert(e.path);
      any = true;
    }
    // A batch of skipped events leaves the deadline alone. Otherwise the wait starts again: with a
    // 150 ms delay, changes at 0, 20 and 40 ms are announced at about 190 ms.
    if (any) {
      deadline_ = std::chrono::steady_clock::now() + delay_;
      cv_.notify_all();
    }
  }

  void flush_loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return stopping_ || !changed_.empty(); });
      if (stopping_) return;
      // Only the newest event's deadline counts: a burst is announced once it has gone quiet.
      while (!stopping_ && std::chrono::steady_clock::now() < deadline_) cv_.wait_until(lock, deadline_);
      if (stopping_) return;
      std::set<std::string> paths;
      // Swapping leaves changed_ empty for the next burst. The lock is dropped while sending so
      // that on_events is not held up; paths that arrive meanwhile start a new round.
      paths.swap(changed_);
      lock.unlock();
      notify({server_}, vault_id_, paths);
      lock.lock();
    }
  }

  cancel::Context ctx_;
  std::shared_ptr<mcpsdk::Server> server_;
  std::string vault_id_;
  std::chrono::milliseconds delay_;
  std::unique_ptr<watch::FolderWatcher> watcher_;
  std::thread flusher_;
  cancel::Context::CallbackId cancel_id_ = 0;
  std::once_flag stopped_;
  std::mutex mu_;  // guards the three members after cv_
  std::condition_variable cv_;
  bool stopping_ = false;
  std::set<std::string> changed_;
  // Has meaning only while changed_ is not empty.
  std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace

std::unique_ptr<FolderWatch> watch_folder_as(const cancel::Context& ctx, std::shared_ptr<mcpsdk::Server> server,
                                           const std::string& dir, const std::string& vault_id,
                                           std::chrono::milliseconds delay) {
  std::error_code ec;
  auto root = std::filesystem::canonical(dir, ec);
  // A missing folder is reported here, with the path as the caller gave it, before a watch is
  // built.
  if (ec) throw errors::Error(errors::path_error_text("lstat", dir, ec.value()));
  auto w = std::make_unique<Watch>(ctx, std::move(server), vault_id, delay);
  try {
    w->start(root);
  } catch (const watch::WatchError& e) {
    throw errors::Error(e.what());
  }
  return w;
}

std::vector<std::unique_ptr<FolderWatch>> watch_folders(const cancel::Context& ctx,
                                                       const std::shared_ptr<mcpsdk::Server>& server,
                                                       const std::vector<LocalVault>& vaults) {
  std::vector<std::unique_ptr<FolderWatch>> out;
  for (const auto& v : vaults) {
    try {
      out.push_back(watch_folder_as(ctx, server, v.dir, v.id));
    } catch (const std::exception&) {
      throw wrap("mcp: watching vault " + v.id, std::current_exception());
    }
  }
  return out;
}

}  // namespace korvel::mcp
