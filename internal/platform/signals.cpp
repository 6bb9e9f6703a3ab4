#include "internal/platform/signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace korvel::cplatform {
namespace {

int g_pipe[2] = {-1, -1};
std::thread g_thread;
struct sigaction g_old_int {}, g_old_term {};

extern "C" void on_signal(int sig) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  [[maybe_unused]] auto n = ::write(g_pipe[1], &b, 1);
  errno = saved;
}

}  // namespace

SignalCancel::SignalCancel(cancel::Context ctx) {
  if (::pipe2(g_pipe, O_CLOEXEC) != 0) return;
  g_thread = std::thread([ctx] {
    for (;;) {
      unsigned char b = 0;
      ssize_t n = ::read(g_pipe[0], &b, 1);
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
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, &g_old_int);
  ::sigaction(SIGTERM, &sa, &g_old_term);
}

SignalCancel::~SignalCancel() {
  if (g_pipe[1] < 0) return;
  ::sigaction(SIGINT, &g_old_int, nullptr);
  ::sigaction(SIGTERM, &g_old_term, nullptr);
  unsigned char stop = 0;
  [[maybe_unused]] auto n = ::write(g_pipe[1], &stop, 1);
  if (g_thread.joinable()) g_thread.join();
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace korvel::cplatform
