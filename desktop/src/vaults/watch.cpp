/*
 * Turns raw folder events into one announcement per burst. The folder watcher's callback filters
 * each batch and signals a ChangeSignals channel; a detached thread takes the signals, waits for
 * quiet and then emits the vault id. The channel is shared by the table entry, the callback and
 * the thread, so it outlives whichever of them ends first. Entries are counted per user under
 * watchers_mutex, and closing the channel is what ends the thread.
 */
#include "desktop/src/vaults/watch.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <utility>

#include "common/ascii.hpp"
#include "common/fs.hpp"
#include "common/json_text.hpp"
#include "common/vault_names.hpp"
#include "desktop/src/vaults/paths.hpp"

namespace korvel::desktop {
namespace stdfs = std::filesystem;

namespace {

class SteadyClock : public DebounceClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  // Without a deadline the result is true, because the wait returns only once ready() holds. With
  // one, wait_until gives ready() as it stands at the timeout.
  bool wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::optional<time_point> deadline,
            const std::function<bool()>& ready) override {
    if (deadline) return cv.wait_until(lock, *deadline, ready);
    cv.wait(lock, ready);
    return true;
  }
};

// Gives "a.md" for "notes/a.md", the whole text when there is no slash, and an empty string for an
// empty path.
std::string last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::shared_ptr<DebounceClock> steady_debounce_clock() {
  static const auto clock = std::make_shared<SteadyClock>();
  return clock;
}

ChangeSignals::ChangeSignals(std::shared_ptr<DebounceClock> clock) : clock_(std::move(clock)) {}

// A send after close changes neither counter, so a late watcher callback can call this without
// reviving the channel.
void ChangeSignals::send() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    ++pending_;
    ++sent_;
  }
  cv_.notify_all();
}

void ChangeSignals::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  cv_.notify_all();
}

// Closed is tested before pending_, so a close wins over signals not yet taken. Three sends before
// the receiver looks give pending_ 3, which is reset to 0 and reported as a single Signal.
ChangeSignals::Received ChangeSignals::receive(std::optional<DebounceClock::time_point> deadline) {
  std::unique_lock lock(mutex_);
  waiting_ = true;
  clock_->wait(lock, cv_, deadline, [this] { return closed_ || pending_ > 0; });
  waiting_ = false;
  if (closed_) return Received::Closed;
  if (pending_ > 0) {
    pending_ = 0;
    return Received::Signal;
  }
  return Received::TimedOut;
}

std::uint64_t ChangeSignals::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

// After a send this stays false until the receiver has zeroed pending_ and entered its next wait.
// A deadline that has passed but has not yet been noticed still reads as idle.
bool ChangeSignals::idle() const {
  std::lock_guard lock(mutex_);
  return pending_ == 0 && waiting_;
}

void ChangeSignals::mark_finished() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  cv_.notify_all();
}

// The path is stored before the counter rises, so whoever sees the new count also finds that
// batch's path. An empty batch is counted but leaves the path as it was.
void ChangeSignals::note_batch(const std::vector<watch::Event>& batch) {
  if (!batch.empty()) {
    std::lock_guard lock(mutex_);
    last_event_path_ = batch.back().path;
  }
  batches_.fetch_add(1);
}

std::string ChangeSignals::last_event_path() const {
  std::lock_guard lock(mutex_);
  return last_event_path_;
}

bool ChangeSignals::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

// The outer wait has no limit and the inner one ends `quiet` after the latest signal. With 150 ms,
// signals at 0 and 100 ms give one emit at 250 ms. The channel is held by value because the thread
// may outlive the entry that started it.
void vault_change_debouncer(std::shared_ptr<ChangeSignals> signals, std::chrono::milliseconds quiet,
                            std::function<void()> emit) {
  DebounceClock& clock = signals->clock();
  bool closed = false;
  while (!closed) {
    if (signals->receive() == ChangeSignals::Received::Closed) break;
    auto t0 = clock.now();
    for (;;) {
      const auto got = signals->receive(t0 + quiet);
      if (got == ChangeSignals::Received::Signal) {
        t0 = clock.now();  // the quiet period starts again
        continue;
      }
      if (got == ChangeSignals::Received::Closed) {
        closed = true;  // a change still waiting out its quiet period is not announced
        break;
      }
      // An early wake-up never shortens the quiet period.
      if (clock.now() - t0 >= quiet) break;
    }
    // The inner loop is left both on quiet and on close; only quiet may go on to emit.
    if (closed) break;
    try {
      emit();
    } catch (...) {
      // The page may be gone; watching goes on.
    }
  }
  signals->mark_finished();
}

bool is_vault_change(const std::vector<watch::Event>& batch) {
  for (const auto& event : batch) {
    if (!last_component(event.path).starts_with(fs::kTempFilePrefix)) return true;
  }
  return false;
}

// Also runs after release_watcher, so stop and close are then called a second time on the same
// objects.
VaultWatcher::~VaultWatcher() {
  if (watcher) watcher->stop();
  if (signals) signals->close();
}

void release_watcher(const std::shared_ptr<VaultWatcher>& watcher) {
  if (!watcher) return;
  if (watcher->watcher) watcher->watcher->stop();
  if (watcher->signals) watcher->signals->close();
}

// The entry is moved out under the lock but released after it, so stopping the folder watcher does
// not hold up other users of the table.
void drop_vault_watcher(Vaults& vaults, std::string_view id) {
  std::shared_ptr<VaultWatcher> taken;
  {
    std::lock_guard lock(vaults.watchers_mutex);
    auto it = vaults.watchers.find(std::string(id));
    if (it == vaults.watchers.end()) return;
    taken = std::move(it->second);
    vaults.watchers.erase(it);
  }
  release_watcher(taken);
}

// Walks the tree with an explicit stack instead of recursion. A file last changed exactly one hour
// before `now` is deleted, one of 59 minutes is kept.
void remove_stale_temp_files(const stdfs::path& folder, std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  const auto now_ns = duration_cast<nanoseconds>(now.time_since_epoch()).count();
  constexpr long long kHourNs = 3600LL * 1000 * 1000 * 1000;

  std::vector<stdfs::path> stack{folder};
  while (!stack.empty()) {
    const stdfs::path dir_path = std::move(stack.back());
    stack.pop_back();
    // Never through a link: a folder swapped for one is not entered.
    fs::DirListing listing{fs::UniqueFd(::open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))};
    const int fd = listing.fd();
    while (const auto ent = listing.next()) {
      const std::string name(ent->name);
      struct stat st {};
      // Looked up relative to the open folder and without following links, so a link counts as
      // neither folder nor regular file. An entry that has vanished meanwhile is skipped.
      if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        // ASCII case is enough: no other character lower-cases to a letter of ".git" or ".trash".
        if (vault_names::is_skipped_folder(ascii::to_lower(name))) continue;
        stack.push_back(dir_path / name);
        continue;
      }
      if (!S_ISREG(st.st_mode) || !name.starts_with(fs::kTempFilePrefix)) continue;
      const long long mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
      // A last change in the future is never stale.
      if (mtime_ns > now_ns || now_ns - mtime_ns < kHourNs) continue;
      ::unlinkat(fd, name.c_str(), 0);  // a failure leaves the file for next time
    }
  }
}

// The lookup and the cleaning come before the lock and run on every call, even for a vault already
// watched. The lock is then held until the entry is in the table, so two calls for one id cannot
// both start a watcher.
void watch_vault(Vaults& vaults, const App& app, const std::string& id, const VaultWatchTiming& timing) {
  const stdfs::path folder = find_vault(vaults, app, id);
  remove_stale_temp_files(folder, std::chrono::system_clock::now());

  std::lock_guard lock(vaults.watchers_mutex);
  if (auto it = vaults.watchers.find(id); it != vaults.watchers.end()) {
    ++it->second->users;
    return;
  }
  auto signals = std::make_shared<ChangeSignals>(timing.clock);
  auto entry = std::make_shared<VaultWatcher>();
  entry->signals = signals;
  watch::Options options;
  options.on_error = [](const std::string&) {};  // failures while watching are dropped; watching goes on
  try {
    // The callback holds the channel and not the entry: the entry owns the watcher, so capturing
    // it would form an ownership cycle.
    entry->watcher = std::make_unique<watch::FolderWatcher>(
        folder,
        [signals](const std::vector<watch::Event>& batch) {
          if (is_vault_change(batch)) signals->send();
          signals->note_batch(batch);
        },
        options);
  } catch (const watch::WatchError& e) {
    throw CommandError(e.what());
  }
  // App and id are captured by copy because the detached thread can run on after this call
  // returns.
  std::function<void()> emit = [app, id] { app.emit(kVaultChangedEvent, json_text::quoted(id)); };
  try {
    std::thread(vault_change_debouncer, signals, timing.quiet, std::move(emit)).detach();
  } catch (const std::exception& e) {
    // Without a debounce thread nothing would take the signals, so the watcher already running is
    // stopped before the error goes out.
    release_watcher(entry);
    throw CommandError(error_text(e));
  }
  // Inserted last, with users at 1, so a failed start leaves nothing in the table.
  vaults.watchers.emplace(id, std::move(entry));
}

// With two users the first call lowers the count to 1 and returns; the second reaches 0 and takes
// the entry out. An id without an entry is ignored.
void unwatch_vault(Vaults& vaults, const std::string& id) {
  std::shared_ptr<VaultWatcher> taken;
  {
    std::lock_guard lock(vaults.watchers_mutex);
    auto it = vaults.watchers.find(id);
    if (it == vaults.watchers.end()) return;
    if (--it->second->users > 0) return;
    taken = std::move(it->second);
    vaults.watchers.erase(it);
  }
  release_watcher(taken);
}

Reply vault_watch(const App& app, const CommandCall&, const Args& args) {
  const std::string id = args.text("id");
  watch_vault(app.state<Vaults>(), app, id);
  return Reply::null();
}

// The registry is not consulted, so a vault that has since been forgotten can still be given back.
Reply vault_unwatch(const App& app, const CommandCall&, const Args& args) {
  const std::string id = args.text("id");
  unwatch_vault(app.state<Vaults>(), id);
  return Reply::null();
}

}  // namespace korvel::desktop
