/*
 * Lets one process per user and folder run as the primary instance and passes later launches to
 * it. An exclusive lock on a file decides the role in acquire: the holder binds a Unix socket
 * beside the lock, while a launch that finds the lock taken sends its arguments and folder there
 * as one length-prefixed frame and waits for a one-byte answer. The primary reads frames on a
 * thread started by serve and stopped by the destructor through a pipe. Launches that connect
 * between acquire and serve wait in the socket's queue, and both ends check the other's user id
 * before exchanging data.
 */
#include "desktop/app/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/fs.hpp"
#include "desktop/app/deep_link.hpp"
#include "desktop/app/menus.hpp"

namespace korvel::desktop {
namespace {

constexpr char kMagic[4] = {'K', 'V', 'S', 'I'};
constexpr char kAck = 'K';

// Most significant byte first, so 258 goes out as 0, 0, 1, 2.
void put_u32(std::string& out, std::uint32_t v) {
  out += static_cast<char>((v >> 24) & 0xFF);
  out += static_cast<char>((v >> 16) & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

// The caller makes sure that four bytes exist from at onwards. The step through unsigned char
// matters where char is signed: a byte of 0x80 would otherwise widen to 0xFFFFFF80 and spoil the
// higher bytes.
std::uint32_t get_u32(std::string_view in, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(in[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + 3]));
}

void put_text(std::string& out, std::string_view text) {
  put_u32(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

// A peer_uid of -1 stands for the user this process runs as.
uid_t wanted_uid(const SingleInstance::Options& options) {
  return options.peer_uid == static_cast<uid_t>(-1) ? ::getuid() : options.peer_uid;
}

// The kernel supplies these credentials, so the peer cannot choose what it reports. If they can't
// be read, the answer is no.
bool peer_is(int fd, uid_t uid) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  return cred.uid == uid;
}

// The limit applies to each blocking send or receive, not to the whole exchange. 1500 ms becomes 1
// s and 500000 µs; 0 would mean waiting without limit.
void set_timeouts(int fd, int ms) {
  struct timeval tv {};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A stream may deliver a frame in pieces, so this collects until n bytes are there. A closed
// connection or an expired timeout gives false; a signal merely repeats the call.
bool read_exact(int fd, char* data, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd, data + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// The path must fit with its closing zero: Linux has 108 bytes for it, so 107 characters pass and
// 108 give nullopt.
std::optional<sockaddr_un> unix_address(const std::filesystem::path& path) {
  sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

// One attempt to hand the launch over; an error text on failure.
std::optional<std::string> forward_once(const SingleInstance::Options& options, const sockaddr_un& addr,
                                        const std::string& frame, bool& retry) {
  // Only a failed connect may set this. Once connected, a failure is final, since the other side
  // may already have taken the launch and a second try could deliver it twice.
  retry = false;
  const fs::UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return fs::errno_text(errno);
  const int fd = socket.get();
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    // The running instance may still be setting its socket up.
    retry = err == ENOENT || err == ECONNREFUSED || err == EAGAIN;
    return fs::errno_text(err);
  }
  if (!peer_is(fd, wanted_uid(options))) return std::string("the socket belongs to another user");
  set_timeouts(fd, options.forward_timeout_ms);
  char ack = 0;
  // A running instance that closes on us (it refused us as a peer) may do so before or after the
  // frame went out: either way it did not take the launch.
  if (fs::write_all(fd, frame) != 0) return std::string("the running instance did not take the launch");
  if (!read_exact(fd, &ack, 1) || ack != kAck) return std::string("the running instance did not take the launch");
  return std::nullopt;
}

}  // namespace

// The body holds the argument count, each argument and then the folder, every text behind its own
// length. One argument "a" with folder "/" makes 4 + 5 + 5 = 14 bytes, and 22 with the magic and
// body length in front.
std::string encode_launch(const LaunchMessage& launch) {
  std::string body;
  put_u32(body, static_cast<std::uint32_t>(launch.args.size()));
  for (const auto& arg : launch.args) put_text(body, arg);
  put_text(body, launch.cwd);
  std::string frame(kMagic, sizeof kMagic);
  put_u32(frame, static_cast<std::uint32_t>(body.size()));
  return frame + body;
}

// The length is checked here, before take_connection allocates a body of that size.
std::optional<std::size_t> read_launch_header(std::string_view header) {
  if (header.size() != kLaunchHeaderSize || header.substr(0, 4) != std::string_view(kMagic, 4)) return std::nullopt;
  const std::size_t length = get_u32(header, 4);
  if (length > kMaxLaunchBody) return std::nullopt;
  return length;
}

std::optional<LaunchMessage> decode_launch_body(std::string_view body) {
  std::size_t at = 0;
  auto text = [&]() -> std::optional<std::string> {
    // at never passes the end of body, so this subtraction cannot wrap; comparing what is left
    // with n also avoids an overflowing at + n.
    if (body.size() - at < 4) return std::nullopt;
    const std::size_t n = get_u32(body, at);
    at += 4;
    if (body.size() - at < n) return std::nullopt;
    std::string out(body.substr(at, n));
    at += n;
    return out;
  };
  if (body.size() < 4) return std::nullopt;
  const std::size_t count = get_u32(body, 0);
  at = 4;
  if (count > kMaxLaunchArgs) return std::nullopt;
  LaunchMessage launch;
  for (std::size_t i = 0; i < count; ++i) {
    auto arg = text();
    if (!arg) return std::nullopt;
    launch.args.push_back(std::move(*arg));
  }
  auto cwd = text();
  // Bytes left over after the folder make the whole message invalid, just as missing ones do.
  if (!cwd || at != body.size()) return std::nullopt;
  launch.cwd = std::move(*cwd);
  return launch;
}

// Relative or empty values count as unset. The runtime folder is returned as it is, while the
// cache fallback gets a subfolder named after the identifier.
std::optional<std::filesystem::path> single_instance_dir(const EnvLookup& env, std::string_view identifier) {
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && runtime->front() == '/') {
    return std::filesystem::path(*runtime);
  }
  std::filesystem::path cache;
  if (auto xdg = env("XDG_CACHE_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    cache = *xdg;
  } else if (auto home = env("HOME"); home && !home->empty() && home->front() == '/') {
    cache = std::filesystem::path(*home) / ".cache";
  } else {
    return std::nullopt;
  }
  return cache / std::string(identifier);
}

SingleInstance::Outcome SingleInstance::acquire(const Options& options, const LaunchMessage& launch) {
  Outcome outcome;
  const std::filesystem::path socket_path = options.dir / (options.name + ".sock");
  const std::filesystem::path lock_path = options.dir / (options.name + ".lock");
  try {
    fs::create_dirs(options.dir, 0700);
  } catch (const std::exception& e) {
    outcome.error = e.what();
    return outcome;
  }
  // Held while this call binds or connects: a socket path past the system's limit is reached
  // through this descriptor, and it is the folder that was checked, whatever its name leads to later.
  const fs::UniqueFd dir_fd(::open(options.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // A folder others may write to could hold someone else's socket or lock.
  struct stat dir_stat {};
  // Write permission for group or others is refused: 0755 & 022 is 0 and passes, 0775 leaves 020
  // and fails.
  if (!dir_fd || ::fstat(dir_fd.get(), &dir_stat) != 0 || dir_stat.st_uid != ::getuid() || (dir_stat.st_mode & 022) != 0) {
    outcome.error = "the folder " + options.dir.string() + " is not private to this user";
    return outcome;
  }
  auto addr = unix_address(socket_path);
  if (!addr) addr = unix_address(std::filesystem::path("/proc/self/fd") / std::to_string(dir_fd.get()) / socket_path.filename());
  if (!addr) {
    outcome.error = "the socket path is too long: " + socket_path.string();
    return outcome;
  }

  fs::UniqueFd lock_fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock_fd) {
    outcome.error = lock_path.string() + ": " + fs::errno_text(errno);
    return outcome;
  }
  // The kernel drops this lock when its holder ends, even after a crash, so a leftover lock file
  // does not block the next start.
  if (::flock(lock_fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    lock_fd.reset();
    if (err != EWOULDBLOCK) {
      outcome.error = lock_path.string() + ": " + fs::errno_text(err);
      return outcome;
    }
    // Another instance runs: hand the launch over, waiting a little while it sets its socket up.
    const std::string frame = encode_launch(launch);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.forward_timeout_ms);
    for (;;) {
      bool retry = false;
      auto error = forward_once(options, *addr, frame, retry);
      if (!error) {
        outcome.role = Role::Forwarded;
        return outcome;
      }
      // The deadline is looked at after an attempt, so at least one is made even with a timeout of
      // 0.
      if (!retry || std::chrono::steady_clock::now() >= deadline) {
        outcome.role = Role::Failed;
        outcome.error = *error;
        return outcome;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // This is the running instance: a socket left by one that ended is replaced.
  std::unique_ptr<SingleInstance> instance(new SingleInstance());
  instance->options_ = options;
  instance->socket_path_ = socket_path;
  // The lock moves into the instance and is held for its lifetime; holding it is what makes
  // removing the old socket file right.
  instance->lock_fd_ = std::move(lock_fd);
  ::unlink(socket_path.c_str());
  instance->listen_fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int listen_fd = instance->listen_fd_.get();
  // The pipe is made last in the chain below, so a failure there leaves no pipe ends to close.
  int wake[2] = {-1, -1};
  if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
      ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(listen_fd, 16) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
    outcome.error = socket_path.string() + ": " + fs::errno_text(errno);
    return outcome;  // the instance's destructor releases what was made
  }
  instance->wake_read_.reset(wake[0]);
  instance->wake_write_.reset(wake[1]);
  outcome.role = Role::Primary;
  outcome.instance = std::move(instance);
  return outcome;
}

// The thread is joined before the listening socket closes, because its loop still polls that
// descriptor. The socket file is removed while lock_fd_ is still held, so a successor's new socket
// can't be deleted by mistake.
SingleInstance::~SingleInstance() {
  if (thread_.joinable()) {
    const char stop = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_write_.get(), &stop, 1);
    thread_.join();
  }
  if (listen_fd_) {
    listen_fd_.reset();
    ::unlink(socket_path_.c_str());
  }
}

// Does nothing when already serving. The handler is stored before the thread starts and runs on
// that thread, so work for the main thread must be posted there, as run_app does.
void SingleInstance::serve(std::function<void(LaunchMessage)> handler) {
  if (thread_.joinable() || !listen_fd_) return;
  handler_ = std::move(handler);
  thread_ = std::thread([this] { serve_loop(); });
}

void SingleInstance::serve_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the listener, so a stop request wins over launches still queued.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const fs::UniqueFd connection(::accept4(listen_fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) continue;
    take_connection(connection.get());
  }
}

void SingleInstance::take_connection(int fd) {
  // Another user's process gets nothing: no read, no answer.
  if (!peer_is(fd, wanted_uid(options_))) return;
  // Connections are served one after another; the timeout keeps a silent client from holding up
  // the rest for good.
  set_timeouts(fd, options_.read_timeout_ms);
  std::string header(kLaunchHeaderSize, '\0');
  if (!read_exact(fd, header.data(), header.size())) return;
  const auto length = read_launch_header(header);
  if (!length) return;
  std::string body(*length, '\0');
  if (!read_exact(fd, body.data(), body.size())) return;
  auto launch = decode_launch_body(body);
  if (!launch) return;
  // The answer goes out once the message is decoded and before the handler runs, so the launching
  // process need not wait for the handler's work.
  fs::write_all(fd, std::string_view(&kAck, 1));
  if (handler_) handler_(std::move(*launch));
}

// Run_app posts this to the main thread for each launch received. The link steps before and after
// the focus call both get the full argument list.
void on_second_instance(const App& app, WindowHost& windows, const std::vector<std::string>& args,
                        const std::string& /*cwd*/) {
  handle_deep_link_launch(app, windows, args);
  focus_main_window(windows);
  forward_deep_links(app, windows, args);
}

}  // namespace korvel::desktop
