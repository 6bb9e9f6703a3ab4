#pragma once
// The worker threads of the asynchronous commands: a small fixed pool started on first use. Tasks
// are detached: nobody waits for them. The pool lives until the process ends.
#include <functional>

namespace korvel::desktop {

// Queue a task; it runs on one of the workers. A task that throws is caught and dropped, so tasks
// must report their own outcome.
void run_on_workers(std::function<void()> task);

}  // namespace korvel::desktop
