#include "desktop/src/localmcp/child_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>

namespace korvel::desktop {
namespace {

using namespace std::chrono_literals;

// Blocks until the child has ended without reaping it, so has_ended() then sees it for sure.
void wait_ended(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

std::unique_ptr<ChildProcess> shell(const std::string& script,
                                    const std::vector<std::pair<std::string, std::string>>& env = {}) {
  return ChildProcess::spawn("/bin/sh", {"-c", script}, env);
}

TEST(ChildProcess, AProgramThatCannotStartGivesTheSystemError) {
  try {
    ChildProcess::spawn("/nonexistent/korvel", {}, {});
    FAIL() << "started";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
  }
}

TEST(ChildProcess, TheChildRunsUntilWeCloseItsInput) {
  auto child = shell("cat >/dev/null; echo 'input ended' >&2");
  const pid_t pid = child->pid();
  auto output = child->shared_output();
  EXPECT_FALSE(child->has_ended());
  child.reset();  // closes our end of its input; the child is not ended by us
  EXPECT_TRUE(output->wait_for_text("input ended", 30s));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ChildProcess, TheChildGetsOnlyItsThreeStandardStreamsAndOurVariables) {
  // A descriptor of ours without close-on-exec must not reach the child.
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  ::setenv("KORVEL_MCP_TOKEN", "from the parent", 1);
  // The shell's own descriptors, listed without a redirection of its own in the way.
  auto child = shell("out=$(readlink /proc/$$/fd/1); exec 1>&2; ls /proc/$$/fd; printf 'token=%s out=%s\\n' \"$KORVEL_MCP_TOKEN\" \"$out\"",
                     {{"KORVEL_MCP_TOKEN", "kv_local_test"}});
  ::close(leaky);
  ::unsetenv("KORVEL_MCP_TOKEN");
  wait_ended(child->pid());
  ASSERT_TRUE(child->output().wait_finished(30s));
  EXPECT_EQ(child->output().text(), "0\n1\n2\ntoken=kv_local_test out=/dev/null\n");
  EXPECT_TRUE(child->has_ended());
}

TEST(ChildProcess, ErrorOutputIsDrainedWhileTheChildRuns) {
  // 256 KiB is far more than a pipe holds: without a reader the child would never get to exit.
  auto child = shell("head -c 262144 /dev/zero | tr '\\0' x >&2; echo 'last words' >&2; exit 3");
  wait_ended(child->pid());
  ASSERT_TRUE(child->has_ended());
  ASSERT_TRUE(child->status());
  EXPECT_EQ(WEXITSTATUS(*child->status()), 3);
  ASSERT_TRUE(child->output().wait_finished(30s));
  const std::string text = child->output().text();
  EXPECT_EQ(text.size(), ChildOutput::kMaxKept);
  EXPECT_EQ(text.substr(text.size() - 11), "last words\n");
}

TEST(ChildProcess, TerminateEndsAChildThatIgnoresItsInputAndReapsIt) {
  auto child = shell("trap '' TERM; while :; do sleep 1; done");
  const pid_t pid = child->pid();
  child->terminate_and_wait();
  EXPECT_TRUE(child->has_ended());
  ASSERT_TRUE(child->status());
  EXPECT_TRUE(WIFSIGNALED(*child->status()));
  // Reaped: the process id is gone.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace korvel::desktop
