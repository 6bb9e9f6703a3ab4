#include "internal/platform/signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace korvel::cplatform {
namespace {

// The write end of the live instance's pipe, or -1: a signal handler may read a lock-free atomic.
std::atomic<int> g_signal_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_signal(int sig) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  const int fd = g_signal_fd.load();
  if (fd >= 0) {
    [[maybe_unused]] auto n = ::write(fd, &b, 1);
  }
  errno = saved;
}

}  // namespace

SignalCancel::SignalCancel(cancel::Context ctx) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  read_end_.reset(ends[0]);
  write_end_.reset(ends[1]);
  reader_ = std::thread([ctx, fd = read_end_.get()] {
    for (;;) {
      unsigned char b = 0;
      ssize_t n = ::read(fd, &b, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || b == 0) return;
      // First signal: end the context and let the next one take its default action.
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigemptyset(&dfl.sa_mask);
      ::sigaction(SIGINT, &dfl, nullptr);
      ::sigaction(SIGTERM, &dfl, nullptr);
      ctx.cancel();
    }
  });
  g_signal_fd.store(write_end_.get());
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, &old_int_);
  ::sigaction(SIGTERM, &sa, &old_term_);
}

SignalCancel::~SignalCancel() {
  if (!write_end_) return;
  ::sigaction(SIGINT, &old_int_, nullptr);
  ::sigaction(SIGTERM, &old_term_, nullptr);
  g_signal_fd.store(-1);
  // A zero byte tells the reader to stop; the pipe's ends close after it has.
  const unsigned char stop = 0;
  [[maybe_unused]] auto n = ::write(write_end_.get(), &stop, 1);
  if (reader_.joinable()) reader_.join();
}

}  // namespace korvel::cplatform
