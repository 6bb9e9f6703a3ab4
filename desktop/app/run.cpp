#include "desktop/app/run.hpp"

#include <gtk/gtk.h>
#include <pthread.h>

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

#include "desktop/app/lifecycle.hpp"
#include "desktop/app/local_mcp.hpp"
#include "desktop/app/plugins.hpp"
#include "desktop/src/lib/dispatcher.hpp"
#include "desktop/src/lib/settings.hpp"
#include "desktop/src/platform/linux_platform.hpp"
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
                               j->context = std::make_unique<context::AppContext>(context::build_app_context());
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

// Set-up steps whose contents arrive with the menus, tray contents and deep links; they keep
// their place in the order now.
void register_deep_link_schemes(const std::vector<std::string>& /*schemes*/) {}
void listen_for_deep_links(const App& /*app*/) {}
std::optional<std::string> build_app_menu(const App& /*app*/) { return std::nullopt; }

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

  // The platform services, in their fixed order; they start once the application exists.
  const std::vector<PlatformPlugin> plugins = platform_plugins();

  // Managed state, looked up by type by commands and threads.
  auto inner = std::make_shared<App::Inner>();
  const App app(inner);
  app.manage(std::make_shared<Vaults>());
  app.manage(std::make_shared<LocalMcp>());

  // The built-in context, never on the main thread.
  const std::unique_ptr<context::AppContext> context = build_context_on_thread();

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

  // Start: the configured windows, the services, then the set-up; then the event loop owns the
  // main thread until an exit is requested.
  shell->create_configured_windows();
  for (const auto& plugin : plugins) plugin.start(app);
  if (auto error = setup_app(app, *shell, *context)) {
    fatal("Failed to setup app: error encountered during setup hook: " + *error);
  }

  const int code = shell->run();
  on_run_event(app, RunEvent::Exit);
  return code;
}

std::optional<std::string> setup_app(const App& app, GtkShell& shell, const context::AppContext& context) {
  register_deep_link_schemes(context.deep_link_schemes);
  listen_for_deep_links(app);
  if (auto error = build_app_menu(app)) return error;

  if (!context.default_window_icon) return std::string("missing window icon");
  if (!shell.create_tray(*context.default_window_icon, context.product_name)) {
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
