/*
 * Starts a child process with fork and execve, feeds its input and gathers its outputs in one poll
 * loop, then collects its exit status. An optional callback runs on a second thread during that
 * time; kill_after builds one that acts as a time limit, and it watches the child without
 * collecting it, since run_program must do that itself. Separately, stand_ins supplies makers of
 * awkward file system objects for tests.
 */
#include "testsupport/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "testsupport/eventually.hpp"

extern char** environ;

namespace korvel::testsupport {

Result run_program(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& input,
                   const std::vector<std::string>& unset, const std::function<void(pid_t)>& during,
                   bool terminal) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the spare ends out of the program, while the copies dup2 makes on 0, 1 and
  // 2 stay open. Otherwise the child would hold its own input's write end and never see end of
  // file.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) {
    throw std::runtime_error("pipe failed");
  }
  if (terminal) {
    // The terminal stands in for the output pipe: its master side is read as standard output.
    struct termios raw {};
    ::cfmakeraw(&raw);
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    ::close(out[0]);
    ::close(out[1]);
    // The error pipe stays in place but nobody writes to it in this mode, so it reaches end of
    // file and r.err remains empty.
    out[0] = master;
    out[1] = slave;
  }
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // Removal comes before the overrides, so a key in both unset and env ends up with the value from
  // env.
  for (const auto& k : unset) vars.erase(k);
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : vars) env_strings.push_back(k + "=" + v);
  // These arrays point into the strings, so each string list is complete before its pointers are
  // taken; growing it later could leave them dangling.
  std::vector<char*> envp, argv;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string prog = program;
  argv.push_back(prog.data());
  std::vector<std::string> args_copy = args;
  for (auto& a : args_copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Everything is prepared before the fork, leaving the child only dup2, execve and _exit, which
  // are allowed even if other threads held locks. A failed execve shows up as exit code 127.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(terminal ? out[1] : err[1], 2);
    ::execve(prog.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  std::thread side;
  if (during) side = std::thread([&] { during(pid); });
  // Feed the input and collect both outputs without blocking on either side.
  size_t written = 0;
  // Closing at once gives the program end of file on its input; -1 marks the end as closed from
  // here on.
  if (input.empty()) ::close(in[1]), in[1] = -1;
  Result r;
  bool out_open = true, err_open = true;
  // The loop lasts until both outputs end, not until the child exits, so a descendant that keeps
  // an output open prolongs it.
  while (out_open || err_open) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    int nfds = in[1] >= 0 ? 3 : 2;
    // poll skips negative descriptors and reports no events for them.
    if (!out_open) fds[0].fd = -1;
    if (!err_open) fds[1].fd = -1;
    if (::poll(fds, nfds, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd >= 0 && fds[i].revents) {
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        // Zero is end of file; a terminal's master side reports an error instead once its other
        // side is closed.
        if (n <= 0) {
          (i == 0 ? out_open : err_open) = false;
        } else {
          (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
        }
      }
    }
    if (nfds == 3 && fds[2].revents) {
      ssize_t n = ::write(in[1], input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == input.size()) ::close(in[1]), in[1] = -1;
    }
  }
  if (in[1] >= 0) ::close(in[1]);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (side.joinable()) side.join();
  // A child killed by SIGKILL, signal 9, gives 137.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

std::function<void(pid_t)> kill_after(std::chrono::milliseconds limit) {
  return [limit](pid_t pid) {
    const bool ended = eventually(
        [&] {
          // WNOWAIT leaves the ended child for run_program to collect; an error means it already did.
          siginfo_t info{};
          // While the child runs, waitid returns 0 and leaves si_pid at 0, so the zeroed info
          // tells "still running" from "ended".
          return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid;
        },
        limit);
    if (!ended) ::kill(pid, SIGKILL);
  };
}

std::vector<StandIn> stand_ins(std::int64_t huge_bytes) {
  auto check = [](bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
  };
  // The makers capture by value, so they stay usable after this function returns.
  return {
      {"fifo", [=](const std::string& p) { check(::mkfifo(p.c_str(), 0600) == 0, "mkfifo " + p); }},
      {"device", [=](const std::string& p) { check(::symlink("/dev/zero", p.c_str()) == 0, "symlink " + p); }},
      {"folder", [=](const std::string& p) { check(::mkdir(p.c_str(), 0700) == 0, "mkdir " + p); }},
      {"huge", [=](const std::string& p) {
         // O_EXCL makes an existing file an error instead of resizing it.
         const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
         check(fd >= 0, "create " + p);
         // The result is kept so that the descriptor is closed before check can throw.
         const bool sized = ::ftruncate(fd, static_cast<off_t>(huge_bytes)) == 0;
         ::close(fd);
         check(sized, "truncate " + p);
       }},
  };
}

}  // namespace korvel::testsupport
