#pragma once
// The companion's signal handling: the interrupt (Ctrl+C) and termination signals end a context.
#include <signal.h>

#include <thread>

#include "common/fs.hpp"
#include "internal/cancel/context.hpp"

namespace korvel::cplatform {

// While it lives, SIGINT and SIGTERM cancel ctx. After the first such signal the default action is
// back in place, so a second Ctrl+C ends a program that does not stop by itself. Destruction
// releases the handling. One instance at a time: the signal handler finds the pipe's write end
// through one process-wide slot.
class SignalCancel {
 public:
  explicit SignalCancel(cancel::Context ctx);
  ~SignalCancel();
  SignalCancel(const SignalCancel&) = delete;
  SignalCancel& operator=(const SignalCancel&) = delete;

 private:
  // The self-pipe: the handler writes the signal's number, the reader thread cancels the context.
  fs::UniqueFd read_end_;
  fs::UniqueFd write_end_;
  std::thread reader_;
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

}  // namespace korvel::cplatform
