/*
 * Reads lines and passwords from a descriptor so that a context can interrupt the wait. Both
 * readers go through read_some, which polls before it reads. LineReader keeps bytes beyond the
 * current line for its next call, while read_password takes one byte at a time and leaves later
 * input unread.
 */
#include "internal/platform/console.hpp"

#include <limits.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "common/fs.hpp"
#include "internal/errors/errors.hpp"

namespace korvel::cplatform {
namespace {

// Waits until fd has input or the context ends (then throws Canceled).
void wait_readable(int fd, const cancel::Context& ctx) {
  for (;;) {
    ctx.check();
    pollfd fds[2] = {{fd, POLLIN, 0}, {ctx.fd(), POLLIN, 0}};
    // With no context descriptor to wake it, poll returns every 200 ms so that the loop can check
    // for cancellation again.
    int n = ::poll(fds, ctx.fd() >= 0 ? 2 : 1, ctx.fd() >= 0 ? -1 : 200);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw errors::Error("read: " + errors::errno_text(errno));
    }
    ctx.check();
    // Any event ends the wait, hang-up and error included, so that read can report them.
    if (n > 0 && fds[0].revents) return;
  }
}

ssize_t read_some(int fd, char* buf, size_t n, const cancel::Context& ctx) {
  wait_readable(fd, ctx);
  for (;;) {
    ssize_t r = ::read(fd, buf, n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) throw errors::Error("read /dev/stdin: " + errors::errno_text(errno));
    return r;
  }
}

}  // namespace

bool LineReader::fill() {
  if (eof_) return false;
  char tmp[4096];
  ssize_t n = read_some(fd_, tmp, sizeof tmp, ctx_);
  if (n == 0) {
    eof_ = true;
    return false;
  }
  buf_.append(tmp, static_cast<size_t>(n));
  return true;
}

std::string LineReader::read_line() {
  for (;;) {
    auto nl = buf_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buf_.substr(0, nl + 1);
      buf_.erase(0, nl + 1);
      return line;
    }
    // A last line without a line feed is returned as it is; the next call finds the buffer empty
    // and throws EOF.
    if (!fill()) {
      if (buf_.empty()) throw errors::Error("EOF");
      std::string line;
      line.swap(buf_);
      return line;
    }
  }
}

bool is_terminal(int fd) {
  termios t{};
  return ::tcgetattr(fd, &t) == 0;
}

std::string read_password(int fd, const cancel::Context& ctx, const std::function<void()>& prompt) {
  termios old{};
  if (::tcgetattr(fd, &old) != 0) throw errors::Error("inappropriate ioctl for device");
  termios quiet = old;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  quiet.c_lflag |= ICANON | ISIG;
  quiet.c_iflag |= ICRNL;
  if (::tcsetattr(fd, TCSANOW, &quiet) != 0) throw errors::Error(errors::errno_text(errno));
  struct Restore {
    int fd;
    termios t;
    // Runs on return and on a throw, cancellation included, so echo does not stay off.
    ~Restore() { ::tcsetattr(fd, TCSANOW, &t); }
  } restore{fd, old};
  if (prompt) prompt();
  std::string out;
  for (;;) {
    char c = 0;
    ssize_t n = read_some(fd, &c, 1, ctx);
    if (n == 0) {
      if (!out.empty()) return out;
      throw errors::Error("EOF");
    }
    // Drops one byte, not one character: "ab\bc" gives "ac".
    if (c == '\b') {
      if (!out.empty()) out.pop_back();
    } else if (c == '\n') {
      return out;
    } else if (c != '\r') {
      out += c;
    }
  }
}

std::string host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  // Leaving out the last byte keeps the zeroed buffer terminated even if the name fills it.
  if (::gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

void write_all(int fd, std::string_view text) { (void)fs::write_all(fd, text); }

}  // namespace korvel::cplatform
