#include "internal/mcpsdk/stdio.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

#include <condition_variable>

#include "common/fs.hpp"

namespace korvel::mcpsdk {

namespace {

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Writes all of text. SIGPIPE is blocked on this thread for the write and a pending one is taken
// back afterwards, so a reader that went away shows up as EPIPE rather than ending the process.
int write_without_sigpipe(int fd, std::string_view text) {
  sigset_t pipe_set, old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  const int err = fs::write_all(fd, text);
  if (err == EPIPE) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  return err;
}

}  // namespace

struct StdioTransport::Impl {
  std::shared_ptr<Server> server;
  StdioOptions options;
  fs::UniqueFd wake_fd;
  boost::asio::thread_pool pool;

  // Answers and notifications come from the handler threads; one writes standard output at a
  // time, so lines never interleave. The two locks are never held together.
  std::mutex write_mu;
  int write_error = 0;  // guarded by write_mu: the first failed write; later writes are dropped

  mutable std::mutex mu;
  std::condition_variable idle;  // signalled under mu when pending falls to zero
  size_t pending = 0;            // guarded by mu: requests handed to the pool and not yet answered
  std::shared_ptr<Session> session;  // guarded by mu: set once the session opens

  Impl(std::shared_ptr<Server> s, StdioOptions o)
      : server(std::move(s)), options(o), pool(o.handler_threads == 0 ? 1 : o.handler_threads) {
    wake_fd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake_fd) throw_errno("eventfd");
  }
  ~Impl() { pool.join(); }

  void write_message(const Json& message) {
    std::string line = to_text(message);
    line.push_back('\n');
    std::lock_guard lock(write_mu);
    if (write_error != 0) return;
    if (int err = write_without_sigpipe(options.out_fd, line); err != 0) {
      write_error = err;
      wake();
    }
  }

  void wake() {
    const uint64_t one = 1;
    (void)!::write(wake_fd.get(), &one, sizeof one);
  }

  void handle_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) return;
    {
      std::lock_guard lock(mu);
      ++pending;
    }
    session->handle_text(line, [this](std::optional<Json> answer) {
      if (answer) write_message(*answer);
      std::lock_guard lock(mu);
      if (--pending == 0) idle.notify_all();
    });
  }

  void wait_idle() {
    std::unique_lock lock(mu);
    idle.wait(lock, [this] { return pending == 0; });
  }

  int take_write_error() {
    std::lock_guard lock(write_mu);
    return write_error;
  }
};

StdioTransport::StdioTransport(std::shared_ptr<Server> server, StdioOptions options)
    : impl_(std::make_unique<Impl>(std::move(server), options)) {}

StdioTransport::~StdioTransport() = default;

std::shared_ptr<Session> StdioTransport::session() const {
  std::lock_guard lock(impl_->mu);
  return impl_->session;
}

void StdioTransport::stop() { impl_->wake(); }

void StdioTransport::run() {
  Impl& im = *impl_;
  {
    auto session = im.server->open_session(
        [&im](std::function<void()> job) { boost::asio::post(im.pool, std::move(job)); },
        [&im](const Json& message) { im.write_message(message); });
    std::lock_guard lock(im.mu);
    im.session = std::move(session);
  }
  struct CloseAtEnd {
    Impl& im;
    ~CloseAtEnd() {
      im.wait_idle();
      im.session->close();
    }
  } close_at_end{im};

  std::string buffer;
  char chunk[64 * 1024];
  for (;;) {
    pollfd fds[2] = {{im.options.in_fd, POLLIN, 0}, {im.wake_fd.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw_errno("poll");
    }
    if (fds[1].revents != 0) {
      if (int err = im.take_write_error(); err != 0)
        throw std::system_error(err, std::generic_category(), "writing standard output");
      return;  // stop()
    }
    if (fds[0].revents == 0) continue;
    ssize_t n = ::read(im.options.in_fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      throw_errno("reading standard input");
    }
    if (n == 0) {
      if (!buffer.empty()) im.handle_line(buffer);
      im.wait_idle();
      if (int err = im.take_write_error(); err != 0)
        throw std::system_error(err, std::generic_category(), "writing standard output");
      return;
    }
    buffer.append(chunk, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1)
      im.handle_line(std::string_view(buffer).substr(start, nl - start));
    buffer.erase(0, start);
  }
}

}  // namespace korvel::mcpsdk
