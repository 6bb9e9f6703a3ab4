#pragma once
// Test helper: runs testserver/main.js on loopback for one test and talks to its control API.
#include <string>
#include <sys/types.h>

#include <nlohmann/json.hpp>

namespace korvel::testsupport {

class TestServerProcess {
 public:
  // Starts the server with the given state; throws when node or the server cannot start.
  explicit TestServerProcess(const nlohmann::json& state = nlohmann::json::object());
  ~TestServerProcess();
  TestServerProcess(const TestServerProcess&) = delete;
  TestServerProcess& operator=(const TestServerProcess&) = delete;

  const std::string& url() const { return url_; }  // http://127.0.0.1:PORT
  void set_state(const nlohmann::json& state);
  nlohmann::json state();
  // Every logged API request: {method, path, query, headers, body}.
  nlohmann::json requests();
  void clear_requests();
  void add_fault(const nlohmann::json& fault);

  // Whether node and the server script are there (tests skip otherwise).
  static bool available();

 private:
  nlohmann::json control(const std::string& method, const std::string& path, const std::string& body = "");
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::string url_;
};

}  // namespace korvel::testsupport
