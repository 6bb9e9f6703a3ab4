#pragma once
// One child program with its standard input a pipe that we hold (nothing is written to it; the
// child sees its end when we close it or when we end), standard output on the null device and
// standard error read by a thread of its own for as long as the child writes, so the child never
// blocks on a full pipe. Every pipe end we keep is close-on-exec and the child inherits no other
// descriptor of ours.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fs.hpp"

namespace korvel::desktop {

// The child's standard error as read so far. The reading thread owns the pipe and ends at its end.
class ChildOutput {
 public:
  // Keeps the last this many bytes (the failure that ends a child comes last); older ones are dropped.
  static constexpr std::size_t kMaxKept = 64 * 1024;

  std::string text() const;
  bool finished() const;
  // Waits until the pipe reached its end or the time is up; gives whether it ended.
  bool wait_finished(std::chrono::milliseconds limit) const;
  // Waits until the text holds `needle` or the pipe ended or the time is up; gives whether it holds it.
  bool wait_for_text(std::string_view needle, std::chrono::milliseconds limit) const;

  // Used by the reading thread.
  void append(std::string_view bytes);
  void finish();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::string text_;       // guarded by mutex_
  bool finished_ = false;  // guarded by mutex_
};

class ChildProcess {
 public:
  // Starts `program` with `args` (not counting the program itself) and the environment of this
  // process with the `extra_env` variables set (replacing ones of the same name). Throws
  // std::system_error with the system's error when the program cannot be started.
  static std::unique_ptr<ChildProcess> spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                                             const std::vector<std::pair<std::string, std::string>>& extra_env);

  // Closes our end of the input pipe; does not end the process (it sees the end of its input).
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  const ChildOutput& output() const { return *output_; }
  std::shared_ptr<const ChildOutput> shared_output() const { return output_; }

  // Without waiting: whether the process has ended (it is then reaped). A failed question counts
  // as ended.
  bool has_ended();
  // Ends the process at once and waits until it has ended (reaping it). Nothing when it had ended.
  void terminate_and_wait();
  // The exit status after it ended (waitpid form), when known.
  std::optional<int> status() const { return status_; }

 private:
  ChildProcess(pid_t pid, fs::UniqueFd input, std::shared_ptr<ChildOutput> output)
      : pid_(pid), input_(std::move(input)), output_(std::move(output)) {}

  pid_t pid_;
  fs::UniqueFd input_;  // held open: the child ends when its standard input closes
  std::shared_ptr<ChildOutput> output_;
  bool ended_ = false;
  std::optional<int> status_;
};

}  // namespace korvel::desktop
