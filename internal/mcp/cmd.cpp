/*
 * Runs the mcp command: cmd_mcp parses the flags, then either hands over to serve_mcphttp when
 * -listen is given or serves over the standard streams. The vaults come from the flags or, with
 * -app-vaults, from the desktop program's vaults.json less the ids excluded in settings.json. A
 * broken vault list stops the command, whereas broken settings merely exclude nothing. In both
 * modes cancellation reaches the running server through a callback that refers to a local object,
 * so it is removed before that object goes away.
 */
#include "internal/mcp/cmd.hpp"

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <system_error>
#include <thread>

#include "common/ascii.hpp"
#include "common/fs.hpp"
#include "internal/errors/errors.hpp"
#include "internal/flags/flags.hpp"
#include "internal/mcp/localhttp.hpp"
#include "internal/mcp/localmulti.hpp"
#include "internal/mcp/server.hpp"
#include "internal/mcp/watch.hpp"
#include "internal/mcpsdk/http.hpp"
#include "internal/mcpsdk/stdio.hpp"
#include "internal/platform/paths.hpp"
#include "internal/text/quote.hpp"

namespace korvel::mcp {

namespace {

using errors::Error;

std::string getenv_str(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// As large as the desktop program itself reads these files back.
constexpr size_t kMaxVaultListBytes = 16 << 20;
constexpr size_t kMaxSettingsBytes = 1 << 20;

// One of the desktop program's files whole, or its failure worded as Go words a path error. Only
// a regular file (or a link to one) is read, so a FIFO or a device in its place can neither hang
// the command nor feed it without end.
std::string read_app_file(const std::string& path, size_t max_bytes) {
  try {
    return fs::read_small_file(path, max_bytes);
  } catch (const std::system_error& e) {
    // The code decides the wording: EINVAL stands for something other than a regular file, the
    // three codes below count as failures after opening, and the rest, such as ENOENT, are
    // reported as "open PATH: ...".
    const int err = e.code().value();
    if (err == EINVAL) throw Error("read " + path + ": not a regular file", std::current_exception());
    const bool opened = err == EISDIR || err == EFBIG || err == EIO;
    throw errors::path_error(opened ? "read" : "open", path, e);
  }
}

// Null would come out as "number", so callers deal with null before asking for a name.
const char* kind_name(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::object: return "object";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::boolean: return "bool";
    default: return "number";
  }
}

nlohmann::json parse_json(const std::string& text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // Blank text, or an error at or past the last byte, is reported as input that ended too early.
    // Other errors keep just the part after the last ": " of the library's message, dropping its
    // prefix and position.
    bool blank = text.find_first_not_of(" \t\r\n") == std::string::npos;
    if (blank || e.byte >= text.size()) throw Error("unexpected end of JSON input");
    std::string what = e.what();
    auto colon = what.rfind(": ");
    throw Error(colon == std::string::npos ? what : what.substr(colon + 2));
  }
}

// The excluded vault ids of settings.json; nothing when it is missing or malformed.
std::vector<std::string> excluded_vaults(const std::string& path) {
  std::vector<std::string> out;
  try {
    auto j = nlohmann::json::parse(read_app_file(path, kMaxSettingsBytes), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return {};
    const nlohmann::json* mcp = nullptr;
    for (auto it = j.begin(); it != j.end(); ++it) {
      // Keys match without regard to case. The loop runs on after a match, so with both "MCP" and
      // "mcp" present the last in the object's sorted order, "mcp", wins.
      if (ascii::iequals(it.key(), "mcp")) mcp = &it.value();
    }
    if (!mcp || mcp->is_null()) return {};
    if (!mcp->is_object()) return {};
    const nlohmann::json* list = nullptr;
    for (auto it = mcp->begin(); it != mcp->end(); ++it) {
      if (ascii::iequals(it.key(), "excludedVaults")) list = &it.value();
    }
    if (!list || list->is_null()) return {};
    if (!list->is_array()) return {};
    for (const auto& v : *list) {
      if (v.is_null()) {
        // A null entry counts as an empty id, which matches a listed vault that has no id.
        out.emplace_back();
      } else if (v.is_string()) {
        out.push_back(v.get<std::string>());
      } else {
        // One entry of another type discards the whole list, including ids already collected.
        return {};
      }
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

bool is_dir(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint16_t parse_port(const std::string& addr, const std::string& port) {
  // The length and digit checks come first so that stoul can neither throw nor overflow: "70000"
  // reaches the range check and fails there, "123456" is refused by length. Port "0" passes.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoul(port) > 65535) {
    throw Error("listen tcp " + addr + ": invalid port " + text::quote(port));
  }
  return static_cast<uint16_t>(std::stoul(port));
}

}  // namespace

std::string desktop_data_dir() {
  return cplatform::user_config_dir() + "/" + KORVEL_APP_IDENTIFIER;
}

std::vector<LocalVault> desktop_vaults() {
  // dir lives outside the try block because settings.json is looked up in the same folder later.
  std::string text, dir;
  try {
    dir = desktop_data_dir();
    text = read_app_file(dir + "/vaults.json", kMaxVaultListBytes);
  } catch (const std::exception&) {
    throw wrap("the Korvel desktop app has no vaults here yet", std::current_exception());
  }
  std::vector<LocalVault> listed;
  try {
    auto j = parse_json(text);
    // A null document is accepted as an empty list and ends in the "no vault folders" error below.
    if (!j.is_null() && !j.is_array()) {
      throw Error(std::string("json: cannot unmarshal ") + kind_name(j) + " into a list of vaults");
    }
    if (j.is_array()) {
      for (const auto& e : j) {
        // Fields that are absent or null stay empty. A null entry therefore gives a vault without
        // a folder, which is_dir drops later.
        LocalVault v;
        if (!e.is_null() && !e.is_object()) {
          throw Error(std::string("json: cannot unmarshal ") + kind_name(e) + " into a vault");
        }
        if (e.is_object()) {
          for (auto it = e.begin(); it != e.end(); ++it) {
            // Keys are matched without regard to case and unknown ones are skipped, so extra
            // fields in the file do no harm. A known field with a value that is neither string nor
            // null fails the whole list.
            std::string* field = ascii::iequals(it.key(), "id")     ? &v.id
                                 : ascii::iequals(it.key(), "name") ? &v.name
                                 : ascii::iequals(it.key(), "path") ? &v.dir
                                                                    : nullptr;
            if (!field || it.value().is_null()) continue;
            if (!it.value().is_string()) {
              throw Error(std::string("json: cannot unmarshal ") + kind_name(it.value()) + " into the vault field " +
                          it.key() + " of type string");
            }
            *field = it.value().get<std::string>();
          }
        }
        listed.push_back(std::move(v));
      }
    }
  } catch (const std::exception&) {
    throw wrap("reading the desktop app's vault list", std::current_exception());
  }
  auto excluded = excluded_vaults(dir + "/settings.json");
  std::vector<LocalVault> out;
  for (auto& v : listed) {
    // Ids, unlike keys, are compared exactly: excluding "A" leaves vault "a" in place.
    if (std::find(excluded.begin(), excluded.end(), v.id) != excluded.end()) continue;
    // A folder that has gone missing is passed over silently, so one stale entry does not keep the
    // others from being served.
    if (!is_dir(v.dir)) continue;
    out.push_back(std::move(v));
  }
  if (out.empty()) throw Error("the Korvel desktop app has no vault folders for AI tools yet");
  return out;
}

void serve_mcphttp(const cancel::Context& ctx, const std::string& listen, const std::vector<std::string>& vault_items,
                  bool read_only, const std::vector<std::string>& vault_listen, const CommandIO& io,
                  const std::string& version) {
  std::vector<std::string> hosts;
  try {
    // The address is checked before the token and the vaults, and before any thread or socket
    // exists, so a bad argument fails without anything to undo.
    hosts = loopback_hosts(listen);
  } catch (const std::exception&) {
    throw wrap("-listen", std::current_exception());
  }
  std::string token = getenv_str("KORVEL_MCP_TOKEN");
  if (token.empty()) throw Error("set KORVEL_MCP_TOKEN to the token clients must send");
  std::vector<LocalVault> vaults;
  for (const auto& item : vault_items) {
    // The split is at the first '=', so "w=/data/a=b" gives id "w" and folder "/data/a=b".
    auto eq = item.find('=');
    if (eq == std::string::npos) throw Error("-vault " + text::quote(item) + ": with -listen, give ID=DIR");
    vaults.push_back({item.substr(0, eq), item.substr(eq + 1), ""});
  }
  std::vector<std::string> addresses{listen};
  std::vector<std::pair<std::string, std::vector<std::string>>> vault_hosts;
  for (const auto& item : vault_listen) {
    auto eq = item.find('=');
    if (eq == std::string::npos) throw Error("-vault-listen " + text::quote(item) + ": give ID=ADDR");
    std::string id = item.substr(0, eq), addr = item.substr(eq + 1);
    try {
      // These host names are kept per vault id, apart from the main address's hosts, and both sets
      // go to the handler.
      vault_hosts.emplace_back(id, loopback_hosts(addr));
    } catch (const std::exception&) {
      throw wrap("-vault-listen " + id, std::current_exception());
    }
    addresses.push_back(addr);
  }

  // Standard input is the parent's lifeline: when it ends, the server ends.
  auto serving = ctx.with_cancel();
  // This thread discards whatever arrives and cancels serving at end of input or on a read error.
  // It works on its own copies of the descriptor and the context.
  std::thread drain([in = io.in, serving] {
    char buf[4096];
    for (;;) {
      // Polling the context's descriptor next to the input lets a cancellation wake the thread. A
      // plain blocking read would leave the join below waiting for as long as the parent keeps the
      // pipe open.
      pollfd fds[2] = {{in, POLLIN, 0}, {serving.fd(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) return;
      ssize_t n = ::read(in, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
    }
    serving.cancel();
  });
  // Ends the thread on every way out, exceptions included, since destroying a std::thread that is
  // still joinable terminates the process. It must cancel before joining, or the thread could stay
  // in poll. Being declared before the server, it is destroyed after it.
  struct Join {
    cancel::Context c;
    std::thread& t;
    ~Join() {
      c.cancel();
      t.join();
    }
  } join{serving, drain};

  mcpsdk::HttpServerOptions server_opts;
  server_opts.header_timeout = std::chrono::seconds(10);
  mcpsdk::HttpServer server(server_opts);
  std::shared_ptr<LocalHTTPHandler> handler =
      LocalHTTPHandler::create(server, serving, vaults, token, hosts, vault_hosts, read_only, version);
  // The router keeps a weak pointer so that the server's callback does not itself keep the handler
  // alive; a request that comes after the handler is gone gets a 503.
  std::weak_ptr<LocalHTTPHandler> weak = handler;
  server.set_router([weak](const mcpsdk::RequestHead& head) -> mcpsdk::Route {
    if (auto h = weak.lock()) return h->route(head);
    return mcpsdk::HttpReply::text(503, "shutting down");
  });
  std::vector<mcpsdk::Endpoint> endpoints;
  for (const auto& addr : addresses) {
    // Every address is bound before the server starts, so one that cannot be bound fails the
    // command before the serving line is printed. The main address was put first in the list,
    // which is why endpoints.front() below is the one shown.
    auto [host, port] = split_host_port(addr);
    try {
      endpoints.push_back(server.listen(host, parse_port(addr, port)));
    } catch (const std::system_error& e) {
      std::string why = e.code().message();
      // The system's text starts with a capital; lowering it turns "Address already in use" into
      // "address already in use", which reads on after "bind: ".
      if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
      throw Error("listen tcp " + addr + ": bind: " + why, std::current_exception());
    }
  }
  server.start();
  // The end of input and the caller's own cancellation both arrive through serving, so this one
  // callback covers them; shutdown then lets wait return.
  auto closer = serving.on_cancel([&server] { server.shutdown(); });
  fs::write_all(io.err, "korvel mcp: serving " + std::to_string(vaults.size()) + " vault(s) on http://" +
                            endpoints.front().host_port() + "\n");
  std::error_code ec = server.wait();
  // The callback refers to the local server, so it has to go before this function returns.
  serving.remove_callback(closer);
  handler->stop();
  // An error after cancellation is taken as part of the shutdown and not reported.
  if (ec && !serving.done()) throw Error(ec.message());
}

void cmd_mcp(const cancel::Context& ctx, const std::vector<std::string>& args, const CommandIO& io,
            const std::string& version) {
  flags::FlagSet flags("mcp", flags::ErrorHandling::ContinueOnError);
  auto* vault_dirs = flags.add_strings("vault", "the vault folder (with -listen: ID=DIR, repeated)");
  auto* read_only = flags.add_bool("read-only", false, "only offer tools that read notes");
  auto* listen = flags.add_string("listen", "", "serve over HTTP on this loopback address (127.0.0.1:PORT)");
  auto* vault_listen = flags.add_strings("vault-listen", "with -listen: ID=ADDR, a vault alone at http://ADDR/mcp (repeated)");
  auto* app_vaults = flags.add_bool("app-vaults", false, "serve every vault of the Korvel desktop app");
  // The parser's output is collected here and written to io.err whether parsing succeeds or
  // throws, so usage text goes to the caller's descriptor.
  std::ostringstream msg;
  flags.set_output(&msg);
  try {
    flags.parse(args);
  } catch (...) {
    fs::write_all(io.err, msg.str());
    throw;
  }
  fs::write_all(io.err, msg.str());

  if (!listen->empty()) {
    serve_mcphttp(ctx, *listen, *vault_dirs, *read_only, *vault_listen, io, version);
    return;
  }

  std::shared_ptr<mcpsdk::Server> server;
  // Held until the function returns, so the watches last as long as the transport runs.
  std::vector<std::unique_ptr<FolderWatch>> watches;
  ServerOptions opts{version, *read_only, nullptr};
  // An explicit -vault takes precedence over -app-vaults. Without either flag the count is zero,
  // so the usage error below covers that case as well as a repeated -vault.
  if (!*app_vaults || !vault_dirs->empty()) {
    if (vault_dirs->size() != 1) throw Error("usage: korvel mcp -vault DIR [-read-only], or korvel mcp -app-vaults");
    auto local = Local::new_local(vault_dirs->front());
    server = new_server(local, opts);
    // A folder served alone is watched under the fixed id "local", as the user gives no id in this
    // mode.
    watches.push_back(watch_folder_as(ctx, server, vault_dirs->front(), "local"));
  } else {
    auto vaults = desktop_vaults();
    server = new_server(new_multi_local(vaults), opts);
    watches = watch_folders(ctx, server, vaults);
  }

  mcpsdk::StdioOptions so;
  so.in_fd = io.in;
  so.out_fd = io.out;
  mcpsdk::StdioTransport transport(server, so);
  // The callback refers to the local transport, so both the normal and the failing path remove it
  // before leaving.
  auto stopper = ctx.on_cancel([&transport] { transport.stop(); });
  try {
    transport.run();
  } catch (const std::exception&) {
    ctx.remove_callback(stopper);
    // A failure once ctx has ended counts as a normal stop; any other goes on to the caller.
    if (ctx.done()) return;
    throw;
  }
  ctx.remove_callback(stopper);
}

}  // namespace korvel::mcp
