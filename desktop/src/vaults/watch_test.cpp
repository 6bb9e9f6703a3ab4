/*
 * Checks the debounce thread alone, the temporary-file filter, the stale-file cleaning and then
 * the whole watch on real folders. Most timing runs on a fake clock: a test makes changes, waits
 * until the channel is idle, and only then moves time. That order matters, because the debounce
 * thread reads the clock as it takes a signal, and moving time earlier would shift its deadline.
 * Checks that something happened poll with eventually, since watcher and debounce work run on
 * other threads.
 */
#include "desktop/src/vaults/watch.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/fs.hpp"
#include "common/json_text.hpp"
#include "desktop/src/platform/fake_trash.hpp"
#include "desktop/src/vaults/paths.hpp"
#include "desktop/src/vaults/registry.hpp"
#include "desktop/testing/vaults.hpp"
#include "testsupport/eventually.hpp"

namespace korvel::desktop::testing {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// Time moves only when the test says so; waits poll briefly so that a moved clock is seen.
class FakeClock : public DebounceClock {
 public:
  time_point now() override { return time_point(std::chrono::nanoseconds(ns_.load())); }
  // ready() is tested before the deadline, so a signal present when time runs out still counts as
  // a signal. wait_for gives up the lock for up to 1 ms per round, which lets senders in and lets
  // the loop notice a clock moved without any notification.
  bool wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::optional<time_point> deadline,
            const std::function<bool()>& ready) override {
    while (!ready()) {
      if (deadline && now() >= *deadline) return false;
      cv.wait_for(lock, 1ms);
    }
    return true;
  }
  void advance(std::chrono::milliseconds d) { ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count(); }

 private:
  // Atomic because the test thread advances it while the debounce thread reads it. The starting
  // value does not matter to the tests, which use only differences.
  std::atomic<long long> ns_{1'000'000'000};
};

using korvel::testsupport::eventually;

// Waits until the watch has taken every change made in `folder` so far, before the test moves the
// fake clock. A barrier moved in from outside (one event, and a temporary file, so never
// announced) queues behind those changes, and the kernel reports in order: once the watch has seen
// it, every earlier change has been signalled; then the debounce thread has taken the signals.
bool settled(ChangeSignals& signals, const stdfs::path& folder) {
  // The running number gives each barrier a new name, so the path left by an earlier barrier
  // cannot be taken for this one.
  static int barriers = 0;
  const std::string name = std::string(fs::kTempFilePrefix) + "barrier-" + std::to_string(++barriers);
  // Created beside the watched folder and then renamed into it, so that the watch sees one arrival
  // rather than a create and a write. Both places have to be on the same file system for the
  // rename to work.
  put(folder.parent_path() / name, "");
  stdfs::rename(folder.parent_path() / name, folder / name);
  return eventually([&] { return signals.last_event_path() == name && signals.idle(); });
}

// The same for a folder that is gone: its end is the watch's last event.
bool settled_after_removal(ChangeSignals& signals) {
  // last_event_path() is also empty before the first batch, so sent() has to be at least 1 to tell
  // a vanished root from a watch that has seen nothing.
  return eventually([&] { return signals.sent() >= 1 && signals.last_event_path().empty() && signals.idle(); });
}

// A debounce thread over a fake clock that counts its emissions and when they happened.
struct DebounceRig {
  // Declared before signals, whose initialiser uses it.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<ChangeSignals> signals = std::make_shared<ChangeSignals>(clock);
  std::mutex mutex;
  std::vector<DebounceClock::time_point> emitted;

  // The thread keeps a pointer to this rig. Waiting for idle means it is already in its first,
  // unlimited wait when a test begins.
  DebounceRig() {
    std::thread(vault_change_debouncer, signals, kVaultQuietPeriod, [this] {
      std::lock_guard lock(mutex);
      emitted.push_back(clock->now());
    }).detach();
    EXPECT_TRUE(eventually([&] { return signals->idle(); }));
  }
  // The thread is detached and cannot be joined, so finished() stands in for a join: after it,
  // emit no longer touches the mutex or the vector being destroyed.
  ~DebounceRig() {
    signals->close();
    EXPECT_TRUE(eventually([&] { return signals->finished(); }));
  }
  // Sends one signal and waits until the debounce thread has taken it.
  void signal() {
    // Once idle holds again, the debounce thread has read its new starting time and entered the
    // next wait, so the caller may advance the clock.
    signals->send();
    EXPECT_TRUE(eventually([&] { return signals->idle(); }));
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return emitted.size();
  }
};

// Signals fall at 0, 100, up to 1900 ms, and the loop leaves the clock at 2000. Adding 49 gives
// 2049, one short of the deadline at 1900 + 150 = 2050; the last millisecond reaches it.
TEST(VaultChangeDebouncer, ABurstGivesOneEventAfterTheLastChange) {
  DebounceRig rig;
  const auto start = rig.clock->now();
  // A change every 100 ms for two seconds.
  for (int i = 0; i < 20; ++i) {
    rig.signal();
    rig.clock->advance(100ms);
  }
  EXPECT_EQ(rig.count(), 0u);
  rig.clock->advance(49ms);  // 149 ms after the last change
  EXPECT_TRUE(eventually([&] { return rig.signals->idle(); }));
  EXPECT_EQ(rig.count(), 0u);
  rig.clock->advance(1ms);
  ASSERT_TRUE(eventually([&] { return rig.count() == 1; }));
  // An exact comparison is possible because the fake clock stands still between the test's own
  // moves.
  EXPECT_EQ(rig.emitted[0] - start, 1900ms + 150ms);
  // Quiet from then on: no more events.
  rig.clock->advance(10s);
  EXPECT_TRUE(eventually([&] { return rig.signals->idle(); }));
  EXPECT_EQ(rig.count(), 1u);
  // A later change is announced again.
  rig.signal();
  rig.clock->advance(150ms);
  EXPECT_TRUE(eventually([&] { return rig.count() == 2; }));
}

// The close comes 100 ms into a 150 ms quiet period. Time moves past the deadline only after the
// thread has finished, so a count of 0 shows that the pending change was dropped and not merely
// delayed.
TEST(VaultChangeDebouncer, ClosingDropsAPendingChangeAndEndsTheThread) {
  auto rig = std::make_unique<DebounceRig>();
  rig->signal();
  rig->clock->advance(100ms);
  rig->signals->close();
  EXPECT_TRUE(eventually([&] { return rig->signals->finished(); }));
  rig->clock->advance(1s);
  EXPECT_EQ(rig->count(), 0u);
  // Sending after the close is harmless.
  rig->signals->send();
  // Still 1, from the signal before the close: send() returns on a closed channel before it
  // counts.
  EXPECT_EQ(rig->signals->sent(), 1u);
}

// An exception leaving the thread's function would end the whole process. The second round shows
// that the loop also takes and announces a new signal after the throw.
TEST(VaultChangeDebouncer, AThrowingEmitterDoesNotEndTheThread) {
  auto clock = std::make_shared<FakeClock>();
  auto signals = std::make_shared<ChangeSignals>(clock);
  std::atomic<int> calls{0};
  std::thread(vault_change_debouncer, signals, kVaultQuietPeriod, [&calls] {
    ++calls;
    throw std::runtime_error("no window");
  }).detach();
  for (int i = 1; i <= 2; ++i) {
    signals->send();
    ASSERT_TRUE(eventually([&] { return signals->idle(); }));
    clock->advance(150ms);
    ASSERT_TRUE(eventually([&] { return calls.load() == i; }));
  }
  signals->close();
  // The emitter refers to the local `calls`, so the thread has to be finished before this test
  // returns.
  EXPECT_TRUE(eventually([&] { return signals->finished(); }));
}

// One path outside the temporary names is enough to make a batch count, and a batch without events
// does not. The last two cases carry an empty path, which lacks the prefix and so counts as a
// change.
TEST(VaultChangeFilter, TemporaryFilesAloneAreNoChange) {
  using watch::Event;
  using watch::EventKind;
  const auto batch = [](std::initializer_list<std::string> paths) {
    std::vector<Event> out;
    for (const auto& p : paths) out.push_back({p, EventKind::Modified, false});
    return out;
  };
  EXPECT_FALSE(is_vault_change({}));
  EXPECT_FALSE(is_vault_change(batch({"~$korvel-0123abcd", "notes/~$korvel-ffff"})));
  EXPECT_TRUE(is_vault_change(batch({"~$korvel-0123abcd", "notes/a.md"})));
  EXPECT_TRUE(is_vault_change(batch({"~$KORVEL-0123abcd"})));  // the prefix is case-sensitive
  EXPECT_TRUE(is_vault_change(batch({"~$korvel-dir/a.md"})));  // only the last component counts
  EXPECT_TRUE(is_vault_change(batch({"~$other"})));
  EXPECT_TRUE(is_vault_change({{"", EventKind::Overflow, true}}));
  EXPECT_TRUE(is_vault_change({{"", EventKind::RootGone, true}}));
}

// Sets a file's last change to `age` before now (negative: in the future).
void age_file(const stdfs::path& file, std::chrono::seconds age) {
  const auto t = std::chrono::system_clock::now() - age;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  timespec times[2];
  for (auto& ts : times) {
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  }
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
}

TEST(StaleTempFiles, OnlyOldTemporaryFilesOutsideGitAndTrashGo) {
  TempDir dir;
  const stdfs::path v = dir.path() / "vault";
  const stdfs::path outside = dir.path() / "outside";
  struct Case {
    stdfs::path file;
    std::chrono::seconds age;
    bool removed;
  };
  // The rows pair each reason to keep a file with an otherwise old one: too young, dated ahead,
  // inside a skipped folder in mixed case, a name without the exact prefix, or a place reachable
  // only through a link.
  const std::vector<Case> cases = {
      {v / "~$korvel-0123abcd", 2h, true},
      {v / "deep/er/~$korvel-0123abcd", 2h, true},
      {v / "~$korvel-exactly-an-hour", 1h, true},
      {v / "~$korvel-half-an-hour", 30min, false},
      {v / "~$korvel-future", -2h, false},
      {v / ".git/~$korvel-0123abcd", 2h, false},
      {v / ".Trash/~$korvel-0123abcd", 2h, false},
      {v / "sub/.GIT/~$korvel-0123abcd", 2h, false},
      {v / "~$KORVEL-0123abcd", 2h, false},
      {v / "~$other", 2h, false},
      {v / "note.md", 2h, false},
      {outside / "~$korvel-target", 2h, false},
      {outside / "folder/~$korvel-x", 2h, false},
  };
  for (const auto& c : cases) put(c.file, "x");
  // Carries the temporary prefix but is a folder, so it is walked into and never unlinked.
  stdfs::create_directories(v / "~$korvel-folder");
  // Links are never followed nor removed: neither a link to an old temporary file nor a folder link.
  stdfs::create_symlink(outside / "~$korvel-target", v / "~$korvel-link");
  stdfs::create_directory_symlink(outside / "folder", v / "linked-folder");
  // Ages are set after all files are written, since writing would bring the change time back to
  // the present.
  for (const auto& c : cases) age_file(c.file, c.age);
  age_file(v / "~$korvel-link", 2h);
  // The hour is measured against the time given, so take "now" a little later than the ages.
  remove_stale_temp_files(v, std::chrono::system_clock::now() + 1s);
  for (const auto& c : cases) EXPECT_EQ(!stdfs::exists(c.file), c.removed) << c.file;
  EXPECT_TRUE(stdfs::is_symlink(v / "~$korvel-link"));
  EXPECT_TRUE(stdfs::is_directory(v / "~$korvel-folder"));
}

class VaultWatchTest : public VaultsFixture {
 protected:
  // Gives a shared copy taken under the table's mutex, so a test can still look at an entry after
  // it has left the table. Null means that the id is not being watched.
  std::shared_ptr<VaultWatcher> entry(const std::string& id) {
    std::lock_guard lock(vaults().watchers_mutex);
    auto it = vaults().watchers.find(id);
    return it == vaults().watchers.end() ? nullptr : it->second;
  }
  // Other events sent to the shell are left out, so the tests can count announcements exactly.
  std::vector<FakeShell::Event> changes() {
    std::vector<FakeShell::Event> out;
    for (const auto& e : t_.shell->events()) {
      if (e.event == kVaultChangedEvent) out.push_back(e);
    }
    return out;
  }
  // Watches over the fake clock; gives the vault's channel.
  std::shared_ptr<ChangeSignals> watch_with_fake_clock(const std::string& id) {
    watch_vault(vaults(), app(), id, {clock, kVaultQuietPeriod});
    auto e = entry(id);
    EXPECT_NE(e, nullptr);
    return e ? e->signals : nullptr;
  }

  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

// Goes through the command and therefore the steady clock, so the announcement arrives after a
// real 150 ms of quiet. The payload is the id as a quoted JSON string.
TEST_F(VaultWatchTest, AFileWrittenThroughTheCommandsIsAnnouncedWithTheVaultId) {
  const stdfs::path folder = temp() / "vault";
  const std::string id = add_vault(folder);
  ASSERT_EQ(call("vault_watch", {{"id", id}}), Reply::null());
  write_vault_file(stdfs::canonical(folder), "notes/a.md", "hello");
  ASSERT_TRUE(eventually([&] { return !changes().empty(); }));
  EXPECT_EQ(changes()[0].payload_json, json_text::quoted(id));
  EXPECT_EQ(call("vault_unwatch", {{"id", id}}), Reply::null());
  EXPECT_EQ(entry(id), nullptr);
}

TEST_F(VaultWatchTest, ABurstOfRealChangesGivesOneEvent) {
  const stdfs::path folder = temp() / "vault";
  const std::string id = add_vault(folder);
  auto signals = watch_with_fake_clock(id);
  ASSERT_NE(signals, nullptr);
  for (int i = 0; i < 5; ++i) put(folder / ("n" + std::to_string(i) + ".md"), "x");
  stdfs::remove(folder / "n0.md");
  // The barrier itself is a temporary file and adds no signal of its own. Once it is seen, the
  // five writes and the removal have been taken, and a single advance of 150 ms covers them all.
  ASSERT_TRUE(settled(*signals, folder));
  EXPECT_TRUE(changes().empty());  // the quiet period has not passed yet
  clock->advance(150ms);
  ASSERT_TRUE(eventually([&] { return changes().size() == 1; }));
  EXPECT_EQ(changes()[0].payload_json, json_text::quoted(id));
  unwatch_vault(vaults(), id);
}

// Writes, rewrites and removes a file with a generated temporary name, as a save in progress might
// look to the watch.
TEST_F(VaultWatchTest, TemporaryFilesAloneAreNotAnnounced) {
  const stdfs::path folder = temp() / "vault";
  const std::string id = add_vault(folder);
  auto signals = watch_with_fake_clock(id);
  ASSERT_NE(signals, nullptr);
  const std::string temp_name = new_temp_file_name();
  put(folder / temp_name, "half");
  put(folder / temp_name, "whole");
  stdfs::remove(folder / temp_name);
  // At least one batch has to be looked at first; otherwise sent() would be 0 simply because
  // nothing had arrived yet.
  ASSERT_TRUE(eventually([&] { return signals->batches() >= 1; }));
  EXPECT_EQ(signals->sent(), 0u);
  // A real file is.
  put(folder / "real.md", "x");
  ASSERT_TRUE(eventually([&] { return signals->sent() >= 1; }));
  unwatch_vault(vaults(), id);
}

TEST_F(VaultWatchTest, FoldersMadeAfterTheStartAreWatched) {
  const stdfs::path folder = temp() / "vault";
  const std::string id = add_vault(folder);
  auto signals = watch_with_fake_clock(id);
  ASSERT_NE(signals, nullptr);
  stdfs::create_directories(folder / "later");
  ASSERT_TRUE(settled(*signals, folder));
  // Read after the barrier, so the folder's own creation is already included and a higher count
  // has to come from something later.
  const auto before = signals->batches();
  put(folder / "later" / "a.md", "x");
  ASSERT_TRUE(eventually([&] { return signals->batches() > before; }));
  // Creating the folder accounts for at least one signal, so more than one means the file inside
  // it was signalled too. The callback signals before it counts the batch, so sent() is up to date
  // here.
  EXPECT_GT(signals->sent(), 1u);
  unwatch_vault(vaults(), id);
}

TEST_F(VaultWatchTest, UsersAreCountedAndTheLastUnwatchStops) {
  const std::string id = add_vault(temp() / "vault");
  ASSERT_EQ(call("vault_watch", {{"id", id}}), Reply::null());
  // Holding the entry keeps its channel reachable after the last unwatch has removed it from the
  // table.
  const auto first = entry(id);
  ASSERT_EQ(call("vault_watch", {{"id", id}}), Reply::null());
  ASSERT_EQ(entry(id), first);  // one watcher for both users
  EXPECT_EQ(first->users, 2u);
  EXPECT_EQ(call("vault_unwatch", {{"id", id}}), Reply::null());
  EXPECT_EQ(entry(id), first);
  EXPECT_EQ(first->users, 1u);
  EXPECT_EQ(call("vault_unwatch", {{"id", id}}), Reply::null());
  EXPECT_EQ(entry(id), nullptr);
  // Leaving the table is immediate, but the debounce thread ends on its own time, hence the
  // polling.
  EXPECT_TRUE(eventually([&] { return first->signals->finished(); }));
  // Again, and for ids never watched or not registered at all: accepted, nothing happens.
  EXPECT_EQ(call("vault_unwatch", {{"id", id}}), Reply::null());
  EXPECT_EQ(call("vault_unwatch", {{"id", "never-registered"}}), Reply::null());
}

TEST_F(VaultWatchTest, WatchCleansStaleTemporaryFilesEveryTime) {
  const stdfs::path folder = temp() / "vault";
  const std::string id = add_vault(folder);
  put(folder / "~$korvel-0123abcd", "old");
  put(folder / "~$korvel-fresh", "new");
  age_file(folder / "~$korvel-0123abcd", 2h);
  ASSERT_EQ(call("vault_watch", {{"id", id}}), Reply::null());
  EXPECT_FALSE(stdfs::exists(folder / "~$korvel-0123abcd"));
  EXPECT_TRUE(stdfs::exists(folder / "~$korvel-fresh"));
  // Placed in a subfolder and aged after the watch has started, so only the second vault_watch
  // call can remove it.
  put(folder / "sub" / "~$korvel-4567", "old");
  age_file(folder / "sub" / "~$korvel-4567", 3h);
  ASSERT_EQ(call("vault_watch", {{"id", id}}), Reply::null());  // already watched: still cleans
  EXPECT_FALSE(stdfs::exists(folder / "sub" / "~$korvel-4567"));
  // Two watches were counted, and dropping ends them both at once without two unwatch calls.
  drop_vault_watcher(vaults(), id);
}

// Covers an unregistered id, a registered folder that is gone, and a plain file at the folder's
// path. Each call gives an error, and no entry is left for the registered id.
TEST_F(VaultWatchTest, WatchFailuresCreateNoEntry) {
  EXPECT_EQ(call("vault_watch", {{"id", "nope"}}), Reply::error("unknown vault"));
  const stdfs::path folder = temp() / "vault";
  const std::string id = add_vault(folder);
  stdfs::remove_all(folder);
  EXPECT_EQ(call("vault_watch", {{"id", id}}), Reply::error("No such file or directory (os error 2)"));
  EXPECT_EQ(entry(id), nullptr);
  put(folder, "now a file");
  EXPECT_EQ(call("vault_watch", {{"id", id}}), Reply::error("not a folder"));
  EXPECT_EQ(entry(id), nullptr);
}

TEST_F(VaultWatchTest, DeletingAWatchedFolderIsAChangeAndNothingBreaks) {
  const stdfs::path folder = temp() / "vault";
  const std::string id = add_vault(folder);
  put(folder / "a" / "b.md", "x");
  auto signals = watch_with_fake_clock(id);
  ASSERT_NE(signals, nullptr);
  stdfs::remove_all(folder);
  ASSERT_TRUE(settled_after_removal(*signals));
  clock->advance(150ms);
  ASSERT_TRUE(eventually([&] { return changes().size() == 1; }));
  // The entry stays until the page gives it back; a second watch counts, then both go.
  EXPECT_EQ(call("vault_watch", {{"id", id}}), Reply::error("No such file or directory (os error 2)"));
  // The second watch failed before it raised the count, so users is still 1 and this single call
  // removes the entry.
  EXPECT_EQ(call("vault_unwatch", {{"id", id}}), Reply::null());
  EXPECT_EQ(entry(id), nullptr);
  EXPECT_TRUE(eventually([&] { return signals->finished(); }));
}

// The vault has two users and a change already taken by the debounce thread. Forgetting ignores
// the count, and the fake clock has not moved, so the quiet period cannot have ended before the
// close.
TEST_F(VaultWatchTest, ForgettingAWatchedVaultEndsItsWatchWithoutAnnouncingPendingChanges) {
  const stdfs::path folder = temp() / "vault";
  const std::string id = add_vault(folder);
  auto signals = watch_with_fake_clock(id);
  ASSERT_NE(signals, nullptr);
  watch_vault(vaults(), app(), id, {clock, kVaultQuietPeriod});  // two users
  put(folder / "a.md", "x");
  ASSERT_TRUE(settled(*signals, folder));
  EXPECT_EQ(call("local_vault_forget", {{"id", id}}), Reply::null());
  EXPECT_EQ(entry(id), nullptr);
  ASSERT_TRUE(eventually([&] { return signals->finished(); }));
  // Moved far past the deadline only after the thread has finished, so the missing event is not a
  // matter of timing. Forgetting also leaves the vault's file on disk.
  clock->advance(1s);
  EXPECT_TRUE(changes().empty());
  EXPECT_TRUE(stdfs::exists(folder / "a.md"));
}

TEST_F(VaultWatchTest, TrashingAWatchedVaultEndsItsWatch) {
  // Replaces the platform's trash before the vault is created, so the folder lands in a bin under
  // the test's own temporary folder, where it can be checked.
  auto trash = std::make_shared<FakeTrash>(temp() / "bin");
  t_.platform->trash = trash;
  ASSERT_EQ(call("local_vault_create", {{"name", "Watched"}}).kind, Reply::Kind::Json);
  const stdfs::path root = stdfs::canonical(documents()) / "Korvel";
  const auto list = load_vault_registry(vaults(), app());
  std::string id;
  // The create reply is checked only for its kind, so the new id is found in the registry by name.
  for (const auto& v : list) {
    if (v.name == "Watched") id = v.id;
  }
  ASSERT_FALSE(id.empty());
  auto signals = watch_with_fake_clock(id);
  ASSERT_NE(signals, nullptr);
  EXPECT_EQ(call("local_vault_trash", {{"id", id}}), Reply::null());
  EXPECT_EQ(entry(id), nullptr);
  EXPECT_TRUE(eventually([&] { return signals->finished(); }));
  // The folder has to be gone from its old place and present in the bin, which tells a move from a
  // deletion or a copy.
  EXPECT_FALSE(stdfs::exists(root / "Watched"));
  EXPECT_TRUE(stdfs::is_directory(trash->bin() / "Watched"));
}

}  // namespace
}  // namespace korvel::desktop::testing
