/*
 * Turns one log call into a single line of key=value text and hands it to a sink. log() drops
 * records below min_, then joins a local-time stamp, the level, the message and the attributes in
 * their given order, passing message and attribute values through value_text. The mutex is held
 * just for the sink call, so threads can format in parallel while lines reach the sink one by one.
 */
#include "internal/syncclient/log.hpp"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>

#include "common/fs.hpp"

namespace korvel::syncclient {
namespace {

// Quoted only when needed, as the text form of the records does.
std::string value_text(const std::string& v) {
  // An empty value is quoted too, so it shows as a pair of quotes and not as nothing after the
  // equals sign.
  bool plain = !v.empty();
  for (unsigned char c : v) {
    if (c <= ' ' || c == '"' || c == '=' || c == 0x7f) plain = false;
  }
  if (plain) return v;
  std::string out = "\"";
  for (unsigned char c : v) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Byte 0x1b comes out as \x1b, while bytes from 0x80 up pass unchanged, which keeps UTF-8
        // text readable.
        if (c < 0x20 || c == 0x7f) {
          static const char* hex = "0123456789abcdef";
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

const char* level_text(Level l) {
  switch (l) {
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
  }
  return "INFO";
}

}  // namespace

// The result of the write is dropped, so a failed write to standard error goes unreported.
std::shared_ptr<Logger> Logger::stderr_logger(Level min) {
  return std::make_shared<Logger>(
      [](const std::string& line) { (void)fs::write_all(2, line); },
      min);
}

void Logger::log(Level level, const std::string& msg, const std::vector<Attr>& attrs) {
  if (static_cast<int>(level) < static_cast<int>(min_)) return;
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  struct tm lt {};
  ::localtime_r(&t, &lt);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &lt);
  char zone[8];
  std::strftime(zone, sizeof zone, "%z", &lt);
  std::string z = zone;
  // strftime gives an offset such as +0530, which becomes +05:30; a zero offset is written as Z.
  if (z == "+0000") z = "Z";
  else if (z.size() == 5) z = z.substr(0, 3) + ":" + z.substr(3);
  char frac[8];
  std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms));
  std::string line = std::string("time=") + stamp + frac + z + " level=" + level_text(level) + " msg=" + value_text(msg);
  for (const auto& [k, v] : attrs) line += " " + k + "=" + value_text(v);
  line += "\n";
  std::lock_guard lock(mu_);
  sink_(line);
}

}  // namespace korvel::syncclient
