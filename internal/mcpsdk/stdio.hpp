#pragma once
// The standard-input-and-output transport: one session, newline-delimited JSON-RPC messages read
// from one file descriptor and written to another.
#include "internal/mcpsdk/server.hpp"

#include <memory>

namespace korvel::mcpsdk {

struct StdioOptions {
  int in_fd = 0;
  int out_fd = 1;
  unsigned handler_threads = 4;
};

class StdioTransport {
 public:
  StdioTransport(std::shared_ptr<Server> server, StdioOptions options = {});
  ~StdioTransport();
  StdioTransport(const StdioTransport&) = delete;
  StdioTransport& operator=(const StdioTransport&) = delete;

  // Serves until the input ends (then answers the requests still running and returns), stop() is
  // called, or reading or writing fails (thrown as std::system_error). The descriptors are never
  // closed: they belong to the caller. Writes are whole lines, one message at a time. Blank lines
  // are skipped; a last line without its line feed is still read. A write to a closed pipe fails
  // with EPIPE instead of raising SIGPIPE.
  void run();
  // From any thread: run() stops reading and returns once the handlers already running are done.
  void stop();

  // The session, once run() has started.
  std::shared_ptr<Session> session() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvel::mcpsdk
