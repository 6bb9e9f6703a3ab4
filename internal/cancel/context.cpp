/*
 * Spreads one cancellation from a shared state to its waiters, its descriptor, its callbacks and,
 * through those callbacks, to child states. cancel() sets the flag under the mutex and runs the
 * callbacks after releasing it. A child holds its parent strongly while the parent knows the child
 * only by a weak pointer, so the two form no ownership cycle.
 */
#include "internal/cancel/context.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "common/fs.hpp"

namespace korvel::cancel {

struct Context::State {
  std::mutex mu;  // guards done, next_id and callbacks
  std::condition_variable cv;
  bool done = false;
  fs::UniqueFd efd{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};  // readable once cancelled
  Context::CallbackId next_id = 1;
  std::map<Context::CallbackId, std::function<void()>> callbacks;
  // The parent's registration of this child, removed when this state goes away.
  std::shared_ptr<State> parent;
  Context::CallbackId parent_cb = 0;

  ~State() {
    if (parent) {
      std::lock_guard lock(parent->mu);
      parent->callbacks.erase(parent_cb);
    }
  }

  void cancel() {
    std::map<Context::CallbackId, std::function<void()>> fns;
    {
      std::lock_guard lock(mu);
      // Later calls stop here, so the callbacks run once.
      if (done) return;
      done = true;
      // Taking the callbacks out under the lock lets them run without it, so one may call done()
      // or remove_callback() on this same context without deadlock.
      fns.swap(callbacks);
      if (efd) {
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(efd.get(), &one, sizeof one);
      }
    }
    cv.notify_all();
    for (auto& [id, fn] : fns) fn();
  }
};

Context Context::background() { return Context(std::make_shared<State>()); }

Context Context::with_cancel() const {
  auto child = std::make_shared<State>();
  std::weak_ptr<State> weak = child;
  child->parent = s_;
  auto id = on_cancel([weak] {
    if (auto c = weak.lock()) c->cancel();
  });
  {
    std::lock_guard lock(s_->mu);
    // If the parent had already ended, on_cancel() cancelled the child at once and returned 0.
    // Real ids start at 1, so the destructor's erase then finds nothing.
    child->parent_cb = id;
  }
  return Context(child);
}

void Context::cancel() const { s_->cancel(); }

bool Context::done() const {
  std::lock_guard lock(s_->mu);
  return s_->done;
}

void Context::check() const {
  if (done()) throw Canceled();
}

bool Context::wait_for(std::chrono::nanoseconds d) const {
  std::unique_lock lock(s_->mu);
  return s_->cv.wait_for(lock, d, [&] { return s_->done; });
}

void Context::wait() const {
  std::unique_lock lock(s_->mu);
  s_->cv.wait(lock, [&] { return s_->done; });
}

int Context::fd() const { return s_->efd.get(); }

Context::CallbackId Context::on_cancel(std::function<void()> fn) const {
  {
    std::lock_guard lock(s_->mu);
    if (!s_->done) {
      auto id = s_->next_id++;
      s_->callbacks.emplace(id, std::move(fn));
      return id;
    }
  }
  fn();
  return 0;
}

void Context::remove_callback(CallbackId id) const {
  std::lock_guard lock(s_->mu);
  s_->callbacks.erase(id);
}

}  // namespace korvel::cancel
