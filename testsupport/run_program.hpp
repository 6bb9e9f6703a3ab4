#pragma once
// Test helper: runs a program with arguments, extra environment and standard input, and gives
// its exit code and both outputs.
#include <sys/types.h>

#include <chrono>
#include <cstdint>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace korvel::testsupport {

struct Result {
  int code = -1;  // exit code; 128 + signal number when killed
  std::string out, err;
};

// env entries override the inherited environment; an entry with an empty value removes it
// when its key is in unset. With terminal, standard output and error are one pseudo-terminal (raw:
// no line-ending translation) and out holds what both wrote.
Result run_program(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {}, const std::string& input = "",
                   const std::vector<std::string>& unset = {},
                   const std::function<void(pid_t)>& during = nullptr, bool terminal = false);

// A `during` for run_program that kills the program (SIGKILL) when it has not ended within limit,
// so that a program that hangs fails its test instead of holding up the whole run.
std::function<void(pid_t)> kill_after(std::chrono::milliseconds limit);

// Things that may stand where a program expects one of its own small files, each made at a path:
// "fifo" (mode 0600), "device" (a link to /dev/zero), "folder" (mode 0700) and "huge" (a sparse
// regular file of huge_bytes, mode 0600).
struct StandIn {
  std::string name;
  std::function<void(const std::string& path)> make;
};
std::vector<StandIn> stand_ins(std::int64_t huge_bytes);

}  // namespace korvel::testsupport
