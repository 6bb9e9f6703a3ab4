#include "desktop/src/lib/worker_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace korvel::desktop {
namespace {

constexpr unsigned kWorkers = 4;

class WorkerPool {
 public:
  WorkerPool() {
    unsigned started = 0;
    for (unsigned i = 0; i < kWorkers; ++i) {
      try {
        std::thread([this] { work(); }).detach();
        ++started;
      } catch (const std::system_error&) {
        // Fewer workers still run every task; only a pool without any is unusable.
      }
    }
    if (started == 0) throw std::runtime_error("no worker thread could be started");
  }

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      try {
        task();
      } catch (...) {
        // A task answers its own call; nothing more can be done with a stray exception here.
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
};

WorkerPool& pool() {
  // Never destroyed: detached workers may still wait on it while the process exits.
  static WorkerPool* instance = new WorkerPool();
  return *instance;
}

}  // namespace

void run_on_workers(std::function<void()> task) { pool().post(std::move(task)); }

}  // namespace korvel::desktop
