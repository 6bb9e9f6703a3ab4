#pragma once
// The cancellation of the tool call that the calling thread works for, for code too deep to be
// handed one (the scans inside a backend call): set by a CancelScope for the call's length,
// carried into parallel_for's threads, and polled between the items of long work. Threads that work
// for no call (watchers, start-up) have none and are never cancelled.
#include "internal/cancel/context.hpp"
#include "internal/errors/errors.hpp"

namespace korvel::mcp {

namespace detail {
inline thread_local const cancel::Context* current_cancel = nullptr;
}  // namespace detail

// Makes ctx (which must outlive the scope; null for none) the calling thread's cancellation.
class CancelScope {
 public:
  explicit CancelScope(const cancel::Context* ctx) : previous_(detail::current_cancel) {
    detail::current_cancel = ctx;
  }
  ~CancelScope() { detail::current_cancel = previous_; }
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  const cancel::Context* previous_;
};

inline const cancel::Context* current_cancel() { return detail::current_cancel; }
inline bool cancelled() { return detail::current_cancel && detail::current_cancel->done(); }
// Throws cancel::Canceled once the call this thread works for was cancelled.
inline void check_cancelled() {
  if (cancelled()) throw cancel::Canceled();
}

}  // namespace korvel::mcp
