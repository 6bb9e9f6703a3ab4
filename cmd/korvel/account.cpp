/*
 * Gets the companion from credentials to a working API client, then to a chosen vault, and runs
 * the user's command when files have changed. An Account carries the server, a token source and
 * the client; it comes either from a personal token or from the stored sign-in, and list_vaults
 * needs only its client. choose_vault picks from that list, and the vault's id then helps name a
 * sync state file. Failures are thrown as errors whose text names the step.
 */
#include "cmd/korvel/account.hpp"

#include <fcntl.h>
#include <openssl/sha.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>

#include "cmd/korvel/usage.hpp"
#include "common/ascii.hpp"
#include "common/fs.hpp"
#include "common/random.hpp"
#include "internal/apiclient/paging.hpp"
#include "internal/errors/errors.hpp"
#include "internal/text/fold.hpp"
#include "internal/text/quote.hpp"
#include "common/utf8.hpp"

extern char** environ;

namespace korvel::companion {
namespace {

// An unset variable becomes an empty string, so callers treat unset and empty alike.
std::string getenv_str(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string cut_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

// Uses the stored credentials. The device id is set only on this path; an account made from a
// personal token leaves it at its default.
Account signed_in() {
  std::string path = credentials_path();
  auto creds = syncclient::load_credentials(path);
  auto session = syncclient::Session::new_session(path, creds);
  Account a;
  a.server = creds.server;
  a.tokens = session->source();
  a.device = creds.device_id;
  a.api = session->Client();
  return a;
}

// A named token file takes precedence over KORVEL_TOKEN, which is not consulted even when the file
// is blank. An empty token means the stored sign-in, and then server_flag plays no part.
Account connect(const std::string& server_flag, const std::string& token_file) {
  std::string token;
  if (!token_file.empty()) {
    try {
      token = utf8::trim_white_space(korvel::fs::read_file(token_file));
    } catch (const std::system_error& e) {
      throw errors::path_error("open", token_file, e);
    }
  } else {
    token = utf8::trim_white_space(getenv_str("KORVEL_TOKEN"));
  }
  if (token.empty()) return signed_in();
  // Tests only the start of the token. The message shows the expected prefix, not the value given.
  if (token.rfind(kPersonalTokenPrefix, 0) != 0) {
    throw errors::Error(std::string("the token is not a Korvel personal API token (") + kPersonalTokenPrefix + "...)");
  }
  std::string server = server_flag;
  if (server.empty()) server = getenv_str("KORVEL_SERVER");
  if (server.empty()) server = default_api_server();
  Account a;
  a.server = cut_trailing_slashes(server);
  // The lambda holds its own copy of the token and returns the same one on every call; nothing is
  // refreshed.
  a.tokens = [token](const cancel::Context&) { return token; };
  a.api = apiclient::new_client_with_responses(a.server, {apiclient::with_request_editor_fn(syncclient::bearer_editor(a.tokens))});
  return a;
}

std::vector<apiclient::Vault> list_vaults(const cancel::Context& ctx, const Account& account) {
  std::vector<apiclient::Vault> all;
  std::optional<apiclient::ListVaultsParams> params;
  apiclient::Paging paging("listing vaults");
  for (;;) {
    auto reply = account.api->list_vaults_with_response(ctx, params);
    if (!reply.json200) throw errors::Error("listing vaults: " + reply.http_response.status_line());
    for (auto& v : reply.json200->items) {
      paging.fresh(v.id.str());
      all.push_back(std::move(v));
    }
    const auto& next = reply.json200->next_cursor;
    if (!next || next->empty()) break;
    // Must come before params is replaced, since it compares against the cursor just used, empty
    // for the first page.
    paging.turn(params ? params->cursor.value_or("") : "", *next);
    params = apiclient::ListVaultsParams{};
    params->cursor = *next;
  }
  return all;
}

// The result refers into the caller's vector, which must outlive it and stay unchanged.
const apiclient::Vault& choose_vault(const std::vector<apiclient::Vault>& vaults, const std::string& name) {
  const apiclient::Vault* chosen = nullptr;
  for (const auto& v : vaults) {
    if (v.id.str() == name || text::equal_fold(v.name, name)) chosen = &v;
  }
  if (!chosen) throw errors::Error("no vault named " + text::quote(name) + "; run korvel vault list");
  return *chosen;
}

// Six digest bytes give 12 hex digits, so one vault synced into two folders gets two state files.
// The path is hashed as spelled: a trailing slash leads to another file.
std::string state_file_path(const std::string& config, const apiclient::Uuid& vault, const std::string& abs_dir) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(abs_dir.data()), abs_dir.size(), digest);
  std::string hex = rnd::to_hex(std::string_view(reinterpret_cast<const char*>(digest), 6));
  return config + "/sync/" + vault.str() + "-" + hex + ".json";
}

void run_hook(const cancel::Context& ctx, const std::string& command, const std::string& dir,
              const apiclient::Vault& vault, const Stdio& io, const std::vector<std::string>& changed) {
  std::string joined;
  for (size_t i = 0; i < changed.size(); ++i) joined += (i ? "\n" : "") + changed[i];
  std::vector<std::string> env;
  const std::set<std::string> ours = {"KORVEL_CHANGED", "KORVEL_VAULT", "KORVEL_VAULT_ID", "KORVEL_DIR"};
  // Inherited values of these four names are dropped, so the command sees each name once, with the
  // value set below.
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    if (!ours.count(kv.substr(0, kv.find('=')))) env.push_back(kv);
  }
  env.push_back("KORVEL_CHANGED=" + joined);
  env.push_back("KORVEL_VAULT=" + vault.name);
  env.push_back("KORVEL_VAULT_ID=" + vault.id.str());
  env.push_back("KORVEL_DIR=" + dir);
  // These pointers lead into the strings of env, which must not change from here on. Building them
  // before the fork keeps allocation out of the child.
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string sh = "/bin/sh", dash_c = "-c", cmd = command;
  char* argv[] = {sh.data(), dash_c.data(), cmd.data(), nullptr};

  ctx.check();
  // The child reports a failed chdir or exec through a close-on-exec pipe.
  int report[2];
  // A successful exec closes the child's write end, so the parent reads end of file. Otherwise it
  // reads one letter for the failed step, then the errno.
  if (::pipe2(report, O_CLOEXEC) != 0) throw errors::Error("pipe: " + errors::errno_text(errno));
  fs::UniqueFd report_read(report[0]), report_write(report[1]);
  pid_t pid = ::fork();
  if (pid < 0) {
    int err = errno;
    throw errors::Error("fork/exec /bin/sh: " + errors::errno_text(err));
  }
  if (pid == 0) {
    auto die = [&](const char* op) {
      // Saved first, because write may change errno. _exit skips the exit handlers and stdio
      // buffers copied from the parent.
      int err = errno;
      [[maybe_unused]] auto n = ::write(report_write.get(), op, 1);
      n = ::write(report_write.get(), &err, sizeof err);
      ::_exit(127);
    };
    // Like any command started without input: standard input is the null device.
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, 0);
    if (io.out != 1) ::dup2(io.out, 1);
    if (io.err != 2) ::dup2(io.err, 2);
    // Exec resets caught signals but leaves ignored ones ignored, so both are set to default
    // explicitly.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGINT, &dfl, nullptr);
    ::sigaction(SIGTERM, &dfl, nullptr);
    // Its own process group, so that cancellation ends everything the command started.
    ::setpgid(0, 0);
    if (::chdir(dir.c_str()) != 0) die("c");
    ::execve(sh.c_str(), argv, envp.data());
    die("e");
  }
  ::setpgid(pid, pid);
  // While the parent held this end open, the read below would never see end of file.
  report_write.reset();
  char op = 0;
  int child_err = 0;
  ssize_t n = ::read(report_read.get(), &op, 1);
  if (n == 1 && ::read(report_read.get(), &child_err, sizeof child_err) != sizeof child_err) child_err = EIO;
  report_read.reset();

  int status = 0;
  bool killed = false;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) throw errors::Error("wait: " + errors::errno_text(errno));
    // After the kill the loop goes on until waitpid has collected the child, so no zombie remains.
    if (!killed && ctx.wait_for(std::chrono::milliseconds(20))) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      killed = true;
    }
  }
  // Checked before the exit status: the child's 127 would otherwise look like the shell's own
  // "command not found".
  if (n == 1) {
    if (op == 'c') throw errors::Error("chdir " + dir + ": " + errors::errno_text(child_err));
    throw errors::Error("fork/exec /bin/sh: " + errors::errno_text(child_err));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  if (WIFEXITED(status)) throw errors::Error("exit status " + std::to_string(WEXITSTATUS(status)));
  // Without WUNTRACED, waitpid reports only ended children, so anything but an exit is a signal.
  std::string sig = WTERMSIG(status) == SIGKILL ? "killed" : strsignal(WTERMSIG(status));
  throw errors::Error("signal: " + ascii::to_lower(sig));
}

}  // namespace korvel::companion
