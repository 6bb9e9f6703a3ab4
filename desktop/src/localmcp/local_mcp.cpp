#include "desktop/src/localmcp/local_mcp.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "common/fs.hpp"
#include "common/random.hpp"
#include "desktop/src/cli/cli.hpp"
#include "desktop/src/lib/app_folders.hpp"
#include "desktop/src/lib/settings.hpp"
#include "desktop/src/localmcp/mcp_plan.hpp"
#include "common/utf8.hpp"
#include "desktop/src/vaults/managed.hpp"
#include "desktop/src/vaults/paths.hpp"

namespace korvel::desktop {
namespace {

namespace stdfs = std::filesystem;

// Serialises token reads and writes: two threads that both find no token must not each make one,
// or the companion would be started with a token the file no longer holds.
std::mutex& token_mutex() {
  static std::mutex m;
  return m;
}

std::vector<LocalVault> list_vaults(const App& app, LocalMcp& mcp) {
  if (mcp.list_vaults) return mcp.list_vaults(app);
  return sync_managed_vaults(app.state<Vaults>(), app);
}

// A token file is 73 bytes; one far past that is not read (and is replaced).
constexpr std::size_t kMaxTokenFileBytes = 64 << 10;

}  // namespace

LocalMcp& local_mcp_state(const App& app) { return app.state<LocalMcp>(); }

std::string new_mcp_token() {
  return std::string(kMcpTokenPrefix) + rnd::uuid_v4_simple() + rnd::uuid_v4_simple();
}

std::string mcp_token(const App& app, bool regenerate) {
  std::lock_guard lock(token_mutex());
  const stdfs::path file = app_folder(app) / kMcpTokenFile;
  if (!regenerate) {
    if (auto bytes = fs::try_read_small_file(file, kMaxTokenFileBytes); bytes && utf8::is_valid(*bytes)) {
      const std::string_view token = utf8::trim_white_space(*bytes);
      if (token.size() >= kMinMcpTokenBytes) {
        // A secret: keep the file private even when something else made it readable.
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
          ::chmod(file.c_str(), 0600);
        }
        return std::string(token);
      }
    }
  }
  std::string token = new_mcp_token();
  // A new private file renamed into place: whatever stands there now (a FIFO, a link, a file of
  // someone else's mode) is never opened, so nothing can block while the lock is held.
  try {
    fs::write_atomic(file, token, new_temp_file_name(), fs::AtomicWriteOptions{.mode = 0600});
  } catch (const std::exception& e) {
    throw CommandError(fs::os_error_text(e));
  }
  return token;
}

void set_mcp_error(LocalMcp& mcp, std::optional<std::string> error) {
  std::lock_guard lock(mcp.error_mutex);
  mcp.error = std::move(error);
}

void stop_mcp_server(LocalMcp& mcp) {
  std::unique_ptr<McpChild> child;
  std::lock_guard lock(mcp.child_mutex);
  child = std::move(mcp.child);
  if (!child) return;
  child->process->terminate_and_wait();
  // The record goes (closing our end of its input) while the lock is still held.
  child.reset();
}

void run_mcp_server(const App& app, LocalMcp& mcp) {
  std::lock_guard run(mcp.run_mutex);
  stop_mcp_server(mcp);

  AppSettings settings = load_app_settings(app);
  if (!settings.mcp.enabled) {
    set_mcp_error(mcp, std::nullopt);
    return;
  }

  // Ports for served vaults that have none yet. The settings are read again under the settings lock
  // so that a change made meanwhile is not lost by the save.
  try {
    const std::vector<LocalVault> vaults = list_vaults(app, mcp);
    SettingsLock settings_lock;
    settings = load_app_settings(app, settings_lock);
    const auto port_free = mcp.port_free ? mcp.port_free : loopback_port_free;
    if (assign_vault_ports(settings.mcp, vaults, port_free)) {
      // A failed save is no reason not to start: the ports are used for this start all the same.
      (void)save_app_settings(app, settings, settings_lock);
    }
  } catch (const CommandError&) {
    // Without a vault list no ports are given now; the next step reports the list's failure.
  }

  std::vector<LocalVault> vaults;
  try {
    vaults = list_vaults(app, mcp);
  } catch (const CommandError& e) {
    set_mcp_error(mcp, std::string(e.what()));
    return;
  }

  stdfs::path program;
  try {
    program = cli_tool_path(app);
  } catch (const CommandError& e) {
    set_mcp_error(mcp, std::string(e.what()));
    return;
  }

  const McpCommandLine command = mcp_command_line(settings.mcp, vaults);

  std::string token;
  try {
    token = mcp_token(app, false);
  } catch (const CommandError& e) {
    set_mcp_error(mcp, std::string(e.what()));
    return;
  }

  std::unique_ptr<ChildProcess> process;
  try {
    process = ChildProcess::spawn(program, command.args, {{std::string(kMcpTokenVariable), token}});
  } catch (const std::exception& e) {
    set_mcp_error(mcp, fs::os_error_text(e));
    return;
  }

  if (mcp.start_wait) {
    mcp.start_wait(*process);
  } else {
    std::this_thread::sleep_for(kMcpStartCheckDelay);
  }

  if (process->has_ended()) {
    // Its last words are on their way through the pipe; anything that still holds the pipe open
    // after the child ended does not keep us waiting long.
    process->output().wait_finished(std::chrono::milliseconds(250));
    set_mcp_error(mcp, mcp_error_from_output(process->output().text()));
    return;
  }

  set_mcp_error(mcp, std::nullopt);
  auto child = std::make_unique<McpChild>();
  child->process = std::move(process);
  child->vault_ports = command.vault_ports;
  child->port = settings.mcp.port;
  std::lock_guard lock(mcp.child_mutex);
  // Runs are serialised, so nothing else has stored a child since the stop above; if something
  // did, it is ended properly rather than left running unsupervised.
  if (mcp.child) mcp.child->process->terminate_and_wait();
  mcp.child = std::move(child);
}

void spawn_mcp_restart(const App& app) {
  std::thread([app] { run_mcp_server(app, local_mcp_state(app)); }).detach();
}

void restart_mcp_after_registry_save(const App& app) {
  if (load_app_settings(app).mcp.enabled) spawn_mcp_restart(app);
}

McpStatus read_mcp_status(LocalMcp& mcp, const App& app) {
  McpStatus status;
  const AppSettings settings = load_app_settings(app);
  status.port = settings.mcp.port;
  {
    std::lock_guard lock(mcp.child_mutex);
    if (mcp.child) {
      if (!mcp.child->process->has_ended()) {
        status.running = mcp.child->port == settings.mcp.port;
        status.vault_ports = mcp.child->vault_ports;
      } else {
        mcp.child.reset();
        set_mcp_error(mcp, std::string(kMcpStoppedText));
      }
    }
  }
  status.token = mcp_token(app, false);
  {
    std::lock_guard lock(mcp.error_mutex);
    status.error = mcp.error;
  }
  return status;
}

Json write_mcp_status(const McpStatus& status) {
  Json ports = Json::object();
  for (const auto& [id, port] : status.vault_ports) ports[id] = port;
  Json out = Json::object();
  out["running"] = status.running;
  out["port"] = status.port;
  out["vaultPorts"] = std::move(ports);
  out["token"] = status.token;
  out["error"] = status.error ? Json(*status.error) : Json(nullptr);
  return out;
}

std::optional<pid_t> mcp_child_pid(LocalMcp& mcp) {
  std::lock_guard lock(mcp.child_mutex);
  if (!mcp.child) return std::nullopt;
  return mcp.child->process->pid();
}

Reply mcp_status(const App& app, const CommandCall&, const Args&) {
  return Reply::json(write_mcp_status(read_mcp_status(local_mcp_state(app), app)));
}

Reply mcp_new_token(const App& app, const CommandCall&, const Args&) {
  mcp_token(app, true);
  LocalMcp& mcp = local_mcp_state(app);
  run_mcp_server(app, mcp);
  return Reply::json(write_mcp_status(read_mcp_status(mcp, app)));
}

}  // namespace korvel::desktop
