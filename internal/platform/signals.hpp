#pragma once
// The companion's signal handling: the interrupt (Ctrl+C) and termination signals end a context.
#include "internal/cancel/context.hpp"

namespace korvel::cplatform {

// While it lives, SIGINT and SIGTERM cancel ctx. After the first such signal the default action is
// back in place, so a second Ctrl+C ends a program that does not stop by itself. Destruction
// releases the handling. One instance at a time.
class SignalCancel {
 public:
  explicit SignalCancel(cancel::Context ctx);
  ~SignalCancel();
  SignalCancel(const SignalCancel&) = delete;
  SignalCancel& operator=(const SignalCancel&) = delete;
};

}  // namespace korvel::cplatform
