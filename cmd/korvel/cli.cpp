/*
 * Turns the argument list into one command: run() matches the first word and passes the remaining
 * ones to a handler, which parses its own flags and then calls the sign-in, account, sync or MCP
 * code. Text goes out through the descriptors in Stdio, and failures leave as exceptions for the
 * caller of run() to report. Listing and syncing both connect first and then fetch the vault list.
 * Sign-in and sign-out work on the same credentials path, which follows the configuration folder.
 */
#include "cmd/korvel/cli.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "cmd/korvel/account.hpp"
#include "cmd/korvel/sync_cmd.hpp"
#include "cmd/korvel/usage.hpp"
#include "common/fs.hpp"
#include "internal/errors/errors.hpp"
#include "internal/flags/flags.hpp"
#include "internal/mcp/cmd.hpp"
#include "internal/platform/console.hpp"
#include "internal/platform/paths.hpp"
#include "internal/syncclient/credentials.hpp"
#include "internal/text/quote.hpp"
#include "common/utf8.hpp"

namespace korvel::companion {
namespace {

using errors::Error;

// An unset variable and an empty one look the same to callers; building a string from the null
// pointer would be undefined.
std::string getenv_str(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void print(const Stdio& io, const std::string& text) { cplatform::write_all(io.out, text); }

// Parses a command's flags; the parser's messages and usage go to standard error.
void parse_flags(flags::FlagSet& fs, const std::vector<std::string>& args, const Stdio& io) {
  std::ostringstream msg;
  fs.set_output(&msg);
  try {
    fs.parse(args);
  } catch (...) {
    // Written before the exception goes on, so the usage text appears ahead of the error line the
    // caller prints.
    cplatform::write_all(io.err, msg.str());
    throw;
  }
  cplatform::write_all(io.err, msg.str());
}

// Parsing fills the strings behind these pointers, so read them after parse_flags; before that
// they hold the defaults.
struct AuthFlags {
  std::string* server;
  std::string* token_file;
};

AuthFlags auth_flags(flags::FlagSet& fs) {
  AuthFlags f;
  f.server = fs.add_string("server", "",
                       "API server for a token (default $KORVEL_SERVER or " + default_api_server() + ")");
  f.token_file = fs.add_string("token-file", "", "file holding a personal API token (instead of $KORVEL_TOKEN)");
  return f;
}

void cmd_login(const cancel::Context& ctx, const std::vector<std::string>& args, const Stdio& io) {
  flags::FlagSet fs("login", flags::ErrorHandling::ContinueOnError);
  auto* server = fs.add_string("server", default_api_server(), "API server");
  auto* email = fs.add_string("email", "", "account email");
  parse_flags(fs, args, io);

  // One reader serves the email, password and code prompts, so piped input supplies them as
  // successive lines.
  cplatform::LineReader in(io.in, ctx);
  auto prompt = [&](const std::string& label) {
    print(io, label);
    return std::string(utf8::trim_white_space(in.read_line()));
  };
  std::string address = *email;
  if (address.empty()) address = prompt("Email: ");
  std::string password;
  // A password typed at a console is used exactly as typed; one from a pipe or file loses its
  // surrounding white space like the other answers.
  if (cplatform::is_terminal(io.in)) {
    password = cplatform::read_password(io.in, ctx, [&] { print(io, "Password: "); });
    // The user's Enter is not echoed, so the line has to be ended here.
    print(io, "\n");
  } else {
    password = prompt("Password: ");
  }
  std::string device = "korvel CLI on " + cplatform::host_name();
  // Drops each trailing slash, so "host//" becomes "host" and paths can be appended with a single
  // slash.
  std::string base = *server;
  while (!base.empty() && base.back() == '/') base.pop_back();

  // The code prompt is passed as a callback, so it appears just when the sign-in asks for a second
  // factor.
  auto creds = syncclient::login(ctx, base, address, password, [&] { return prompt("Authenticator code: "); }, device);
  std::string dir = config_dir();
  try {
    // Reached after a successful sign-in, so a refused one creates no folder.
    korvel::fs::create_dirs(dir, 0700);
  } catch (const std::system_error& e) {
    throw errors::path_error("mkdir", dir, e);
  }
  creds.save(credentials_path());
  print(io, "Signed in as " + address + "\n");
}

void cmd_logout(const Stdio& io) {
  std::string path = credentials_path();
  // A missing file counts as signed out, which lets the command be repeated. The file is removed
  // locally; no request goes to the server.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw Error(errors::path_error_text("remove", path, errno));
  }
  print(io, "Signed out.\n");
}

void cmd_vault_list(const cancel::Context& ctx, const std::vector<std::string>& args, const Stdio& io) {
  flags::FlagSet fs("vault list", flags::ErrorHandling::ContinueOnError);
  auto auth = auth_flags(fs);
  parse_flags(fs, args, io);
  auto account = connect(*auth.server, *auth.token_file);
  auto vaults = list_vaults(ctx, account);
  if (vaults.empty()) {
    print(io, "No vaults yet.\n");
    return;
  }
  std::string out;
  for (const auto& v : vaults) out += v.id.str() + "  " + v.name + "\n";
  print(io, out);
}

void cmd_sync(const cancel::Context& ctx, const std::vector<std::string>& args, const Stdio& io) {
  flags::FlagSet fs("sync", flags::ErrorHandling::ContinueOnError);
  auto* watch = fs.add_bool("watch", false, "keep syncing as files change");
  auto* on_change = fs.add_string("on-change", "", "shell command to run in DIR after a sync changed files there");
  auto auth = auth_flags(fs);
  parse_flags(fs, args, io);
  // Flag parsing stops at the first operand, so "sync Work d -watch" leaves three operands and
  // ends here.
  if (fs.args().size() != 2) throw Error("usage: korvel sync [-watch] [-on-change CMD] VAULT DIR");
  const std::string& name = fs.args()[0];
  const std::string& dir = fs.args()[1];

  auto account = connect(*auth.server, *auth.token_file);
  auto vaults = list_vaults(ctx, account);
  // The result refers into vaults, so the list must stay alive while vault is in use.
  const auto& vault = choose_vault(vaults, name);
  SyncJob job{ctx, account, vault, cplatform::abs_path(dir), "", *watch, *on_change, io};
  // Filled in after the job is built, because the file name is derived from the absolute folder
  // path stored in job.dir, not from the spelling the user typed.
  job.state_path = state_file_path(config_dir(), vault.id, job.dir);
  sync_vault(job);
}

// The single place where "mcp" is dispatched.
void cmd_mcp(const cancel::Context& ctx, const std::vector<std::string>& args, const Stdio& io) {
  mcp::cmd_mcp(ctx, args, mcp::CommandIO{io.in, io.out, io.err}, build_revision());
}

}  // namespace

std::string config_dir() {
  std::string dir = getenv_str("KORVEL_CONFIG_DIR");
  if (!dir.empty()) return dir;
  return cplatform::user_config_dir() + "/korvel";
}

std::string credentials_path() { return config_dir() + "/credentials.json"; }

void run(const cancel::Context& ctx, const std::vector<std::string>& args, const Stdio& io) {
  // The empty check must come first, since the other comparisons read args[0].
  if (args.empty() || args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
    print(io, usage_text());
    return;
  }
  const std::string& cmd = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (cmd == "version" || cmd == "--version") {
    print(io, "korvel " + build_revision() + "\n");
    return;
  }
  if (cmd == "login") return cmd_login(ctx, rest, io);
  // The remaining words are not passed on, so "logout extra words" still signs out.
  if (cmd == "logout") return cmd_logout(io);
  if (cmd == "vault") {
    if (rest.empty() || rest[0] != "list") throw Error("usage: korvel vault list");
    // The check above guarantees a first element, so begin() + 1 is valid; it drops the word
    // "list".
    return cmd_vault_list(ctx, std::vector<std::string>(rest.begin() + 1, rest.end()), io);
  }
  if (cmd == "sync") return cmd_sync(ctx, rest, io);
  if (cmd == "mcp") return cmd_mcp(ctx, rest, io);
  throw Error("unknown command " + text::quote(cmd) + "; run korvel --help");
}

}  // namespace korvel::companion
