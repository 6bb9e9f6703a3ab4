#pragma once
// Console input for the companion's prompts: a buffered line reader over a descriptor and a
// password read without echo. Both stop with cancel::Canceled when the context ends.
#include <functional>
#include <string>

#include "internal/cancel/context.hpp"

namespace korvel::cplatform {

class LineReader {
 public:
  LineReader(int fd, cancel::Context ctx) : fd_(fd), ctx_(std::move(ctx)) {}
  // Reads up to and including the next line feed. Gives what was read; at end of input gives
  // what was read before it, and throws errors::Error("EOF") only when nothing was read.
  std::string read_line();
  int fd() const { return fd_; }

 private:
  bool fill();
  int fd_;
  cancel::Context ctx_;
  std::string buf_;
  bool eof_ = false;
};

// True when fd is a terminal whose mode can be read.
bool is_terminal(int fd);

// Reads one line from the terminal fd with echo off (restored on every path, also on
// cancellation). Backspace removes the last byte; carriage returns are dropped; the line feed
// ends the line and is not returned. prompt runs once echo is off, so nothing typed after the
// prompt appears can be echoed.
std::string read_password(int fd, const cancel::Context& ctx, const std::function<void()>& prompt = nullptr);

// The machine's host name, or empty when it cannot be read.
std::string host_name();

// Writes every byte to fd (retrying on EINTR); errors are ignored as they are for a console.
void write_all(int fd, std::string_view text);

}  // namespace korvel::cplatform
