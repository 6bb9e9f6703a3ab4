#pragma once
// A cancellation context in the manner of Go's context.Context: a handle that long-running work
// polls or waits on, ended once by cancel() (or by its parent ending). Copies share one state.
#include <chrono>
#include <functional>
#include <memory>

#include "internal/errors/errors.hpp"

namespace korvel::cancel {

// The error of work stopped because its context ended.
class Canceled : public errors::Error {
 public:
  Canceled() : errors::Error("context canceled") {}
};

class Context {
 public:
  // A context that never ends unless cancelled.
  static Context background();
  // A child that ends when this one ends or when it is cancelled itself.
  Context with_cancel() const;

  void cancel() const;
  bool done() const;
  // Throws Canceled when the context has ended.
  void check() const;
  // Waits up to d; true when the context ended (at once or during the wait).
  bool wait_for(std::chrono::nanoseconds d) const;
  // Blocks until the context ends.
  void wait() const;
  // A descriptor that becomes readable once the context has ended (for poll loops); owned here.
  int fd() const;

  // Runs fn once when the context ends (at once when it already has). The id removes it again.
  using CallbackId = unsigned long;
  CallbackId on_cancel(std::function<void()> fn) const;
  void remove_callback(CallbackId id) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

}  // namespace korvel::cancel
