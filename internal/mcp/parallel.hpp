#pragma once
// Spreading a scan of a vault's notes over a few threads.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace korvel::mcp {

// Runs fn(0) .. fn(n-1) on up to eight threads (the calling one included), fewer for small n:
// full scans read and tokenize every note, and spreading that over the cores keeps a scan of a
// large vault close to what a plain grep costs. fn must not throw and must only touch its own
// slot of any shared output.
template <class Fn>
void ParallelFor(size_t n, Fn fn) {
  const unsigned hw = std::thread::hardware_concurrency();
  const size_t workers = std::min<size_t>({hw == 0 ? 1 : hw, 8, n / 32 + 1});
  if (workers <= 1) {
    for (size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) fn(i);
  };
  std::vector<std::thread> threads;
  for (size_t w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
}

}  // namespace korvel::mcp
