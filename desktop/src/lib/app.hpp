#pragma once
// The application handle: a cheap, copyable reference to the running application through which
// code on any thread looks up managed state, the platform services, the settings folder, and
// talks to the shell (events to the page, exit requests). Tests build one over fakes.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace korvel::desktop {

struct Platform;

// What native code needs of the window system. The GTK shell implements it; tests use a fake.
// Every member may be called from any thread.
class Shell {
 public:
  virtual ~Shell() = default;
  // Send an event to every web view: detail = {event, payload}; payload_json is compact JSON.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Ask the event loop to stop and the process to end with this code.
  virtual void request_exit(int code) = 0;
  // Run fn on the main thread (soon, not now) - GTK is only touched there.
  virtual void run_on_main(std::function<void()> fn) = 0;
  // The embedded web view's version ("2.44.3"), or nothing when it cannot be read.
  virtual std::optional<std::string> webview_version() = 0;
  // Show or hide the tray icon with the id "main"; nothing when there is none. Called on the main
  // thread; a failure to change it is ignored.
  virtual void set_tray_visible(bool /*visible*/) {}
};

// Fixed identity and folders of this run.
struct AppPaths {
  // $XDG_CONFIG_HOME/<application identifier> (or ~/.config/...); nothing when no home is known.
  std::optional<std::filesystem::path> config_dir;
  // The user's Documents folder (XDG_DOCUMENTS_DIR, else ~/Documents); nothing when no home is known.
  std::optional<std::filesystem::path> documents_dir;
  // The folder the program starts from, the companion beside it: the running executable's, or for
  // an installed copy the `current` link that names its version.
  std::filesystem::path exe_dir;
};

class App {
 public:
  struct Inner {
    std::string identifier;  // application identifier (reverse-domain)
    std::string version;     // semantic version of the program
    AppPaths paths;
    std::shared_ptr<Shell> shell;
    std::shared_ptr<Platform> platform;
    std::mutex state_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states;  // guarded by state_mutex
  };

  explicit App(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}

  const std::string& identifier() const { return inner_->identifier; }
  const std::string& version() const { return inner_->version; }
  const AppPaths& paths() const { return inner_->paths; }
  Shell& shell() const { return *inner_->shell; }
  Platform& platform() const { return *inner_->platform; }

  // Managed state, one value per type, added before the application runs.
  template <class T>
  void manage(std::shared_ptr<T> value) const {
    std::lock_guard lock(inner_->state_mutex);
    inner_->states[std::type_index(typeid(T))] = std::move(value);
  }
  template <class T>
  T& state() const {
    std::lock_guard lock(inner_->state_mutex);
    auto it = inner_->states.find(std::type_index(typeid(T)));
    if (it == inner_->states.end()) throw std::logic_error(std::string("state not managed: ") + typeid(T).name());
    return *static_cast<T*>(it->second.get());
  }

  void emit(std::string_view event, std::string payload_json) const { shell().emit(event, std::move(payload_json)); }
  void request_exit(int code) const { shell().request_exit(code); }

 private:
  std::shared_ptr<Inner> inner_;
};

// Folders of this user for an application identifier, from the environment (XDG rules).
AppPaths resolve_app_paths(std::string_view identifier);
// The same with the environment given as a lookup (nothing for an unset variable), for tests.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
AppPaths resolve_app_paths(std::string_view identifier, const EnvLookup& env);

}  // namespace korvel::desktop
