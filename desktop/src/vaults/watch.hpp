#pragma once
// Watching an open vault's folder: `vault_watch` starts a recursive folder watcher (or counts one
// more user of a running one), every change that is not only the program's own temporary files
// signals a per-vault channel, and a debounce thread emits `korvel://vault-changed` with the vault
// id once the folder has been quiet for 150 ms.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/watcher.hpp"
#include "desktop/src/lib/command.hpp"
#include "desktop/src/vaults/vaults.hpp"

namespace korvel::desktop {

inline constexpr std::string_view kVaultChangedEvent = "korvel://vault-changed";
inline constexpr std::chrono::milliseconds kVaultQuietPeriod{150};

// The time the debounce thread waits by. The real one is the steady clock; tests drive their own.
class DebounceClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~DebounceClock() = default;
  virtual time_point now() = 0;
  // Waits on `cv` (with `lock` held on entry and on return) until `ready()` holds or, when a
  // deadline is given, this clock has reached it. Gives ready().
  virtual bool wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    std::optional<time_point> deadline, const std::function<bool()>& ready) = 0;
};

std::shared_ptr<DebounceClock> steady_debounce_clock();

// The unbounded channel of empty signals from a watcher's callback to its debounce thread. Signals
// that pile up before the receiver looks count as one: only "something changed since" matters.
class ChangeSignals {
 public:
  enum class Received { Signal, Closed, TimedOut };

  explicit ChangeSignals(std::shared_ptr<DebounceClock> clock);

  void send();
  // Closes the channel: the receiver ends at its next wait, whatever is still pending.
  void close();
  // Waits without a limit, or until the deadline on the channel's clock.
  Received receive(std::optional<DebounceClock::time_point> deadline = std::nullopt);

  DebounceClock& clock() const { return *clock_; }

  // For tests and diagnostics.
  void note_batch(const std::vector<watch::Event>& batch);
  // Watcher batches looked at; a batch is counted after its signal, if any, was sent.
  std::uint64_t batches() const { return batches_.load(); }
  // The path of the last event of the last batch looked at, so a test can tell when the watch has
  // caught up with a change it made.
  std::string last_event_path() const;
  std::uint64_t sent() const;                                // signals sent
  // Nothing pending and the receiver is waiting (so a test knows its signals were taken).
  bool idle() const;
  void mark_finished();
  bool finished() const;

 private:
  std::shared_ptr<DebounceClock> clock_;
  mutable std::mutex mutex_;  // guards the five numbers and flags below, and last_event_path_
  std::condition_variable cv_;
  bool closed_ = false;
  bool waiting_ = false;
  bool finished_ = false;
  std::uint64_t pending_ = 0;
  std::uint64_t sent_ = 0;
  std::atomic<std::uint64_t> batches_{0};
  std::string last_event_path_;
};

// The body of a debounce thread: after a signal, calls `emit` once no further signal has come for
// `quiet`; ends without emitting when the channel closes. A throwing `emit` is ignored.
void vault_change_debouncer(std::shared_ptr<ChangeSignals> signals, std::chrono::milliseconds quiet,
                            std::function<void()> emit);

// True when a batch of watcher events is worth announcing: some event's path is not one of the
// program's temporary files ("~$korvel-..."). An overflow or a vanished root ("" path) counts.
bool is_vault_change(const std::vector<watch::Event>& batch);

// The folder watcher of an open vault, in Vaults::watchers.
class VaultWatcher {
 public:
  VaultWatcher() = default;
  // A watcher dropped without release_watcher (the program ending) still stops and lets its
  // debounce thread go.
  ~VaultWatcher();
  VaultWatcher(const VaultWatcher&) = delete;
  VaultWatcher& operator=(const VaultWatcher&) = delete;

  std::uint64_t users = 1;  // vault_watch calls not yet given back; guarded by Vaults::watchers_mutex
  std::unique_ptr<watch::FolderWatcher> watcher;
  std::shared_ptr<ChangeSignals> signals;
};

// Stops a watcher taken out of the table: the folder watcher ends and the channel closes, so the
// debounce thread ends without announcing a change still waiting out its quiet period.
void release_watcher(const std::shared_ptr<VaultWatcher>& watcher);

// Takes the vault's watcher out of the table whatever its user count and releases it (a vault
// that is forgotten or trashed). An id without a watcher is fine.
void drop_vault_watcher(Vaults& vaults, std::string_view id);

struct VaultWatchTiming {
  std::shared_ptr<DebounceClock> clock = steady_debounce_clock();
  std::chrono::milliseconds quiet = kVaultQuietPeriod;
};

// The work of the two commands; vault_watch throws CommandError with find_vault's texts or the
// watcher's message ("OS file watch limit reached. about [...]").
void watch_vault(Vaults& vaults, const App& app, const std::string& id, const VaultWatchTiming& timing = {});
void unwatch_vault(Vaults& vaults, const std::string& id);

// Deletes the program's temporary files ("~$korvel-" names, regular files) below `folder` whose
// last change lies at least an hour before `now`, leaving .git and .trash folders and symbolic
// links alone. Reports nothing.
void remove_stale_temp_files(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);

Reply vault_watch(const App& app, const CommandCall& call, const Args& args);
Reply vault_unwatch(const App& app, const CommandCall& call, const Args& args);

}  // namespace korvel::desktop
