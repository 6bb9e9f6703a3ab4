#include "desktop/src/localmcp/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace korvel::desktop {
namespace {

[[noreturn]] void throw_errno(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

// Reads the pipe to its end into `output`, then closes it. Runs on its own detached thread, which
// holds the output alive; it ends when every writer (the child and anything it started) is gone.
void drain(fs::UniqueFd fd, std::shared_ptr<ChildOutput> output) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) {
      output->append(std::string_view(buf, static_cast<size_t>(n)));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  fd.reset();
  output->finish();
}

struct Pipe {
  fs::UniqueFd read_end;
  fs::UniqueFd write_end;
};

Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno(errno, "pipe");
  return {fs::UniqueFd(fds[0]), fs::UniqueFd(fds[1])};
}

}  // namespace

std::string ChildOutput::text() const {
  std::lock_guard lock(mutex_);
  if (text_.size() > kMaxKept) return text_.substr(text_.size() - kMaxKept);
  return text_;
}

bool ChildOutput::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

bool ChildOutput::wait_finished(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return finished_; });
}

bool ChildOutput::wait_for_text(std::string_view needle, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return finished_ || text_.find(needle) != std::string::npos; });
  return text_.find(needle) != std::string::npos;
}

void ChildOutput::append(std::string_view bytes) {
  {
    std::lock_guard lock(mutex_);
    text_.append(bytes);
    // Dropping in large steps keeps the cost of a chatty child linear.
    if (text_.size() > 2 * kMaxKept) text_.erase(0, text_.size() - kMaxKept);
  }
  changed_.notify_all();
}

void ChildOutput::finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

std::unique_ptr<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args,
                                                  const std::vector<std::pair<std::string, std::string>>& extra_env) {
  Pipe in = make_pipe();
  Pipe err = make_pipe();

  std::vector<std::string> env_text;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : extra_env) {
      if (entry.starts_with(name) && entry.size() > name.size() && entry[name.size()] == '=') {
        replaced = true;
      }
    }
    if (!replaced) env_text.emplace_back(entry);
  }
  for (const auto& [name, value] : extra_env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string program_text = program.string();
  std::vector<std::string> argv_text;
  argv_text.push_back(program_text);
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copies; the originals close at exec.
  posix_spawn_file_actions_adddup2(&actions, in.read_end.get(), STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err.write_end.get(), STDERR_FILENO);
  // Descriptors of the desktop program that someone opened without close-on-exec stay with us.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program_text.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw_errno(rc, program_text);

  // The child's ends are the child's now.
  in.read_end.reset();
  err.write_end.reset();

  auto output = std::make_shared<ChildOutput>();
  try {
    std::thread(drain, std::move(err.read_end), output).detach();
  } catch (...) {
    // No reader: the child could block writing; end it rather than keep it half-supervised.
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw;
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, std::move(in.write_end), std::move(output)));
}

ChildProcess::~ChildProcess() = default;

bool ChildProcess::has_ended() {
  if (ended_) return true;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  ended_ = true;
  if (r == pid_) status_ = status;
  return true;
}

void ChildProcess::terminate_and_wait() {
  if (ended_) return;
  // Ends it at once, whatever it is doing; a process that has already ended is no failure.
  ::kill(pid_, SIGKILL);
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  ended_ = true;
  if (r == pid_) status_ = status;
}

}  // namespace korvel::desktop
