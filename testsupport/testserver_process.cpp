/*
 * Forks a Node child running the test server script, learns its address from the child's stdout,
 * then drives it over HTTP. The constructor returns only after the initial state has been posted,
 * so the URL is ready to use from then on. State, request log and fault calls all go through one
 * helper that builds on that URL. The destructor ends the child and reaps it.
 */
#include "testsupport/testserver_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "internal/apiclient/http.hpp"

namespace korvel::testsupport {

bool TestServerProcess::available() {
  return ::access(KORVEL_NODE, X_OK) == 0 && ::access(KORVEL_TESTSERVER_MAIN, R_OK) == 0;
}

TestServerProcess::TestServerProcess(const nlohmann::json& state) {
  int in[2], out[2];
  // Close-on-exec keeps the child from inheriting the write end of its own stdin, which would stop
  // it from ever seeing end-of-file there. The dup2 copies on 0 and 1 lack the flag and survive
  // exec.
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    const char* argv[] = {KORVEL_NODE, KORVEL_TESTSERVER_MAIN, nullptr};
    ::execv(KORVEL_NODE, const_cast<char**>(argv));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  stdin_fd_ = in[1];
  // The first line names the port.
  std::string line;
  // One deadline covers the whole loop, so output arriving in pieces cannot extend the wait beyond
  // 20 seconds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos) {
    pollfd p{out[0], POLLIN, 0};
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0 || ::poll(&p, 1, left) <= 0) break;
    char buf[256];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  auto at = line.find("http://");
  if (at == std::string::npos) {
    this->~TestServerProcess();
    throw std::runtime_error("the test server did not start: " + line);
  }
  url_ = line.substr(at, line.find('\n') - at);
  set_state(state);
}

TestServerProcess::~TestServerProcess() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  stdin_fd_ = -1;
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    // A signal can interrupt the wait, so it is retried until the child is reaped.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
}

nlohmann::json TestServerProcess::control(const std::string& method, const std::string& path, const std::string& body) {
  static auto doer = apiclient::new_curl_doer();
  apiclient::Request req;
  req.method = method;
  req.url = url_ + path;
  // An empty JSON object still counts as a body, since it dumps to the two characters "{}".
  if (!body.empty()) {
    req.body = body;
    req.set_header("Content-Type", "application/json");
  }
  auto resp = doer->send(req);
  if (resp.status != 200) throw std::runtime_error("control " + path + ": " + resp.status_line());
  // The reply must be valid JSON even for callers that drop the result, as parse throws otherwise.
  return nlohmann::json::parse(resp.body);
}

void TestServerProcess::set_state(const nlohmann::json& state) { control("POST", "/_test/state", state.dump()); }
nlohmann::json TestServerProcess::state() { return control("GET", "/_test/state"); }
nlohmann::json TestServerProcess::requests() { return control("GET", "/_test/requests"); }
void TestServerProcess::clear_requests() { control("DELETE", "/_test/requests"); }
void TestServerProcess::add_fault(const nlohmann::json& fault) { control("POST", "/_test/faults", fault.dump()); }

}  // namespace korvel::testsupport
