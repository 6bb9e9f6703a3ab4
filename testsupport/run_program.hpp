#pragma once
// Test helper: runs a program with arguments, extra environment and standard input, and gives
// its exit code and both outputs.
#include <sys/types.h>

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
// when its key is in unset.
Result run_program(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {}, const std::string& input = "",
                   const std::vector<std::string>& unset = {},
                   const std::function<void(pid_t)>& during = nullptr);

}  // namespace korvel::testsupport
