#pragma once
// Spreading a scan of a vault's notes over a few threads.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <type_traits>
#include <vector>

#include "internal/mcp/cancel.hpp"

namespace korvel::mcp {

// How many threads parallel_for(n, ...) runs on: up to eight (the calling one included), and no
// more than one per `per_worker` items (notes are cheap one by one; folders are not).
inline size_t parallel_workers(size_t n, size_t per_worker = 32) {
  const unsigned hw = std::thread::hardware_concurrency();
  return std::max<size_t>(1, std::min<size_t>({hw == 0 ? 1 : hw, 8, n / per_worker + 1}));
}

// Runs fn(i) for i from 0 to n-1, or fn(i, worker) with the worker's number below
// parallel_workers(n), spread over a few threads: full scans read and tokenize every note, and
// spreading that over the cores keeps a scan of a large vault close to what a plain grep costs.
// fn must not throw and must only touch its own slot (or its worker's) of any shared output.
// Once the calling thread's call is cancelled no further item starts, and parallel_for throws
// cancel::Canceled after the items already running are done.
template <class Fn>
void parallel_for(size_t n, Fn fn, size_t per_worker = 32) {
  auto call = [&](size_t i, size_t worker) {
    if constexpr (std::is_invocable_v<Fn&, size_t, size_t>) {
      fn(i, worker);
    } else {
      (void)worker;
      fn(i);
    }
  };
  const size_t workers = parallel_workers(n, per_worker);
  std::atomic<size_t> next{0};
  const cancel::Context* cancel = current_cancel();
  auto work = [&](size_t worker) {
    CancelScope scope(cancel);
    for (size_t i; !cancelled() && (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) call(i, worker);
  };
  std::vector<std::thread> threads;
  for (size_t w = 1; w < workers; ++w) threads.emplace_back(work, w);
  work(0);
  for (auto& t : threads) t.join();
  check_cancelled();
}

}  // namespace korvel::mcp
