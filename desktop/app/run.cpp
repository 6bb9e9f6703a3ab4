#include "desktop/app/run.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "desktop/app/deep_link.hpp"
#include "desktop/app/deep_link_xdg.hpp"
#include "desktop/app/lifecycle.hpp"
#include "desktop/src/localmcp/local_mcp.hpp"
#include "desktop/app/menus.hpp"
#include "desktop/app/menus_gtk.hpp"
#include "desktop/app/plugins.hpp"
#include "desktop/app/single_instance.hpp"
#include "desktop/app/updater.hpp"
#include "desktop/src/lib/command_table.hpp"
#include "desktop/src/lib/settings.hpp"
#include "desktop/src/platform/install_layout.hpp"
#include "desktop/src/platform/linux_platform.hpp"
#include "desktop/src/vaults/managed.hpp"
#include "desktop/src/vaults/vaults.hpp"

namespace korvel::desktop {
namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "korvel-desktop: %s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
std::unique_ptr<context::AppContext> build_context_on_thread() {
  struct Job {
    std::unique_ptr<context::AppContext> context;
    std::string error;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_t thread;
  const bool created = pthread_attr_setstacksize(&attr, kContextStackSize) == 0 &&
                       pthread_create(
                           &thread, &attr,
                           [](void* data) -> void* {
                             auto* j = static_cast<Job*>(data);
                             try {
                               j->context = std::make_unique<context::AppContext>(
                                   context::build_app_context(command_names()));
                             } catch (const std::exception& e) {
                               j->error = e.what();
                             } catch (...) {
                               j->error = "unknown error";
                             }
                             return nullptr;
                           },
                           &job) == 0;
  pthread_attr_destroy(&attr);
  if (!created) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.context) fatal("the generated context panicked during creation: " + job.error);
  return std::move(job.context);
}

// KORVEL_SERVER points the interface at another server than the built-in one (the test server,
// a self-hosted server) without a rebuild. A value that is no server address is not used.
void apply_server_setting(context::AppContext& context) {
  const char* value = std::getenv("KORVEL_SERVER");
  if (value == nullptr || *value == '\0') return;
  if (auto server = context::parse_api_server(value)) {
    context::use_api_server(context, std::move(*server));
    return;
  }
  std::fprintf(stderr, "korvel-desktop: KORVEL_SERVER: %s is not a server address (http or https, a host and a port); using %s\n",
               value, context.api_server.origin.c_str());
}

// The application menu on every window; its events go to both menu handlers.
std::optional<std::string> build_app_menu(const App& app, GtkShell& shell) {
  GtkShell* raw = &shell;
  AppMenuActions actions;
  actions.menu = [app, raw](const std::string& id) { dispatch_menu_event(app, *raw, id); };
  actions.quit = [app] { app.request_exit(0); };
  if (!shell.set_window_menu([actions](GtkWidget* window, WebKitWebView* view) {
        return install_app_menu(window, view, actions);
      })) {
    return std::string("failed to build the application menu");
  }
  return std::nullopt;
}

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// The single-instance service, first of the platform services and before any window: a launch
// while another instance runs hands its arguments over and ends here with the code given.
std::optional<int> claim_single_instance(const std::vector<std::string>& args, std::unique_ptr<SingleInstance>& out) {
  const auto dir = single_instance_dir(env_value, KORVEL_APP_IDENTIFIER);
  if (!dir) {
    std::fprintf(stderr, "korvel-desktop: single instance: no folder for its socket\n");
    return std::nullopt;
  }
  SingleInstance::Options options;
  options.dir = *dir;
  options.name = KORVEL_APP_IDENTIFIER;
  char cwd[PATH_MAX];
  LaunchMessage launch{args, ::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string()};
  auto outcome = SingleInstance::acquire(options, launch);
  switch (outcome.role) {
    case SingleInstance::Role::Primary:
      out = std::move(outcome.instance);
      return std::nullopt;
    case SingleInstance::Role::Forwarded:
      std::fprintf(stderr, "korvel-desktop: already running: its window was brought to the front\n");
      return 0;
    case SingleInstance::Role::Failed:
      std::fprintf(stderr, "korvel-desktop: another instance is running but did not take this launch: %s\n",
                   outcome.error.c_str());
      return 1;
    case SingleInstance::Role::Unavailable:
      std::fprintf(stderr, "korvel-desktop: single instance: %s\n", outcome.error.c_str());
      return std::nullopt;
  }
  return std::nullopt;
}

// Tells whoever started the program from a terminal what runs, where its notes are and how to end
// it: under a virtual display there is no window to say any of this.
void announce_start(const App& app) {
  const long pid = static_cast<long>(::getpid());
  const gchar* display = gdk_display_get_name(gdk_display_get_default());
  std::fprintf(stderr, "korvel-desktop: running as process %ld on display %s\n", pid, display != nullptr ? display : "?");
  // A folder that cannot be named is left to the start-up's own "vaults folder: " line, which says
  // why; that line means a failure and stands alone.
  try {
    std::fprintf(stderr, "korvel-desktop: vaults are kept in %s\n", managed_vaults_root(app).c_str());
  } catch (const std::exception&) {
  }
  std::fprintf(stderr,
               "korvel-desktop: to stop it, choose Quit in its menu, press Ctrl+C where it was started, or run: kill %ld\n",
               pid);
  std::fflush(stderr);
}

struct Options {
  bool automation = false;
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--automation") options.automation = true;
  }
  return options;
}

}  // namespace

int desktop_main(int argc, char** argv) {
  const int code = run_app(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker and start-up threads may still run; nothing of theirs needs tearing down.
  std::_Exit(code);
}

int run_app(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  const std::vector<std::string> args(argv, argv + argc);
  std::unique_ptr<SingleInstance> single_instance;
  if (auto code = claim_single_instance(args, single_instance)) return *code;

  // The platform services, in their fixed order; they start once the application exists.
  const std::vector<PlatformPlugin> plugins = platform_plugins();

  // Managed state, looked up by type by commands and threads.
  auto inner = std::make_shared<App::Inner>();
  const App app(inner);
  auto vaults = std::make_shared<Vaults>();
  // A change of the vault list restarts the MCP service so that it serves the new list.
  vaults->on_registry_saved = restart_mcp_after_registry_save;
  app.manage(vaults);
  app.manage(std::make_shared<LocalMcp>());

  // The built-in context, never on the main thread.
  const std::unique_ptr<context::AppContext> context = build_context_on_thread();
  apply_server_setting(*context);
  updater::apply_update_settings_for_tests(*context, own_executable());

  // The deep-link service's state: its schemes and the link this launch carries, if any.
  auto deep_links = std::make_shared<DeepLinks>();
  deep_links->schemes = context->deep_link_schemes;
  if (auto url = launch_url(args, deep_links->schemes)) deep_links->current = std::vector<std::string>{*url};
  app.manage(deep_links);

  // The application on the shell.
  if (!gtk_init_check(&argc, &argv)) fatal("error while building Korvel: cannot open the display");
  g_set_prgname("korvel_desktop");
  g_set_application_name(context->product_name.c_str());
  inner->identifier = context->identifier;
  inner->version = context->version;
  inner->paths = resolve_app_paths(context->identifier);
  inner->platform = make_linux_platform();
  auto shell = std::make_shared<GtkShell>(*context, GtkShell::Options{options.automation});
  inner->shell = shell;

  // Command calls go to the dispatcher; window events to the close handling.
  shell->init([app](CommandCall call, std::function<void(Reply)> answer) {
    return dispatch_app_command(app, std::move(call), std::move(answer));
  },
              [app, raw = shell.get()](const std::string& label, WindowEvent event) {
                return on_main_window_event(app, *raw, label, event);
              });

  if (options.automation) {
    // A driver that asks for a second window gets the about window, opened as its menu item does.
    shell->set_automation_window([app, raw = shell.get()] {
      const std::string about = about_window_config().label;
      dispatch_menu_event(app, *raw, about);
      return about;
    });
  }

  // Start: the configured windows, the services, then the set-up; then the event loop owns the
  // main thread until an exit is requested.
  shell->create_configured_windows();
  for (const auto& plugin : plugins) plugin.start(app);
  if (auto error = setup_app(app, *shell, *context)) {
    fatal("Failed to setup app: error encountered during setup hook: " + *error);
  }

  // Later launches reach this instance from now on (they wait while it starts).
  if (single_instance) {
    single_instance->serve([app, raw = shell.get()](LaunchMessage launch) {
      raw->run_on_main([app, raw, launch = std::move(launch)] { on_second_instance(app, *raw, launch.args, launch.cwd); });
    });
  }
  // Ctrl+C and kill end the program as its Quit does, so the MCP service stops with it.
  for (const int signal : {SIGINT, SIGTERM}) {
    g_unix_signal_add_full(
        G_PRIORITY_DEFAULT, signal,
        +[](gpointer data) -> gboolean {
          static_cast<const App*>(data)->request_exit(0);
          return G_SOURCE_CONTINUE;
        },
        new App(app), +[](gpointer data) { delete static_cast<App*>(data); });
  }
  announce_start(app);

  const int code = shell->run();
  single_instance.reset();
  on_run_event(app, RunEvent::Exit);
  return code;
}

std::optional<std::string> setup_app(const App& app, GtkShell& shell, const context::AppContext& context) {
  // A registration that fails leaves links unregistered; the program runs on.
  register_deep_link_schemes(context);
  // The deep-link service hands new links straight to on_deep_link_event (see on_second_instance).
  if (auto error = build_app_menu(app, shell)) return error;

  if (!context.default_window_icon) return std::string("missing window icon");
  GtkShell* raw = &shell;
  TrayHandlers tray;
  tray.menu = [app, raw](const std::string& id) { dispatch_menu_event(app, *raw, id); };
  tray.icon = [app, raw](TrayIconEvent event) { on_tray_icon_event(app, *raw, event); };
  tray.quit = [app] { app.request_exit(0); };
  if (!shell.create_tray(*context.default_window_icon, context.product_name, std::move(tray))) {
    return std::string("failed to create the tray icon");
  }

  shell.set_tray_visible(load_app_settings(app).tray_icon);

  try {
    std::thread(start_up_task, app).detach();
    if (std::getenv("KORVEL_DESKTOP_SMOKE") != nullptr) std::thread(smoke_test, app, &shell).detach();
  } catch (const std::exception&) {
    fatal("failed to spawn thread");
  }
  return std::nullopt;
}

void smoke_test(App app, GtkShell* shell) {
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const bool ok = shell->has_window("main");
  std::printf("korvel-desktop smoke: window %s\n", ok ? "ok" : "missing");
  std::fflush(stdout);
  app.request_exit(ok ? 0 : 1);
}

}  // namespace korvel::desktop
