#pragma once
// A small structured logger in the text form of the companion's log records:
//   time=2026-03-04T09:07:00.000Z level=WARN msg="sync failed; will retry" error="..."
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace korvel::syncclient {

enum class Level { Debug = -4, Info = 0, Warn = 4, Error = 8 };

class Logger {
 public:
  using Attr = std::pair<std::string, std::string>;
  using Sink = std::function<void(const std::string& line)>;

  // Records below min are dropped; each record is one line handed to sink.
  Logger(Sink sink, Level min = Level::Info) : sink_(std::move(sink)), min_(min) {}
  // Writes to standard error.
  static std::shared_ptr<Logger> stderr_logger(Level min = Level::Info);

  void log(Level level, const std::string& msg, const std::vector<Attr>& attrs = {});
  void debug(const std::string& msg, const std::vector<Attr>& attrs = {}) { log(Level::Debug, msg, attrs); }
  void warn(const std::string& msg, const std::vector<Attr>& attrs = {}) { log(Level::Warn, msg, attrs); }

 private:
  Sink sink_;
  Level min_;
  std::mutex mu_;  // one line into sink_ at a time
};

}  // namespace korvel::syncclient
