#pragma once
// Test helper for code on a GTK main thread: plays the default main context (what the GTK main
// loop runs) until a condition holds, so a test sees what its callbacks bring about without
// running a loop of its own.
#include <glib.h>

#include <chrono>

#include "testsupport/eventually.hpp"

namespace korvel::testsupport {

// True as soon as `done()` holds after the pending main-context work has run; false when it
// still does not after `limit`.
template <class F>
bool main_loop_until(F done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return eventually(
      [&] {
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
        return done();
      },
      limit);
}

}  // namespace korvel::testsupport
