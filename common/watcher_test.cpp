/*
 * Runs FolderWatcher against real temporary folders and checks the event batches that come back.
 * In most tests the watcher's thread appends each batch to a Collector, and the test thread
 * changes files, then blocks until a matching event is in the gathered history. Checks that an
 * event is absent come after a later event has arrived, so a stray one would already be there. The
 * callbacks refer to locals of the test, so those locals are declared before the watcher and
 * outlive it.
 */
#include "common/watcher.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "common/fs.hpp"
#include "testsupport/eventually.hpp"
#include "testsupport/temp_dir.hpp"

namespace stdfs = std::filesystem;
using namespace korvel;
using watch::Event;
using watch::EventKind;
using watch::FolderWatcher;

namespace {

// Only an upper bound: a wait ends as soon as its condition holds, so the full time is spent only
// when a test fails.
constexpr auto kPatience = std::chrono::seconds(20);

// The stream is flushed and closed on return, so the change is finished before the caller's next
// step. A new path gives Created and then Modified; a path that already exists is truncated and
// rewritten, without a Created.
void write(const stdfs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Gathers every batch; tests wait on it with a generous deadline instead of sleeping.
class Collector {
 public:
  // The returned function holds a plain pointer to this collector, so the collector must stay
  // alive and in place until the watcher has stopped.
  FolderWatcher::Callback callback() {
    return [this](const std::vector<Event>& batch) {
      std::lock_guard lock(mu_);
      threads_.push_back(std::this_thread::get_id());
      events_.insert(events_.end(), batch.begin(), batch.end());
      ++batches_;
      cv_.notify_all();
    };
  }
  // Searches the whole history, which is never cleared, so an event that arrived before the call
  // counts too. The predicate runs with mu_ held and must not call back into the collector, as the
  // mutex is not recursive. Gives false when the deadline passes without a match.
  bool wait(const std::function<bool(const Event&)>& pred) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kPatience, [&] {
      for (const auto& e : events_) {
        if (pred(e)) return true;
      }
      return false;
    });
  }
  bool wait(const std::string& path, EventKind kind) {
    return wait([&](const Event& e) { return e.path == path && e.kind == kind; });
  }
  bool wait_path(const std::string& path) {
    return wait([&](const Event& e) { return e.path == path; });
  }
  // Looks once without waiting, for events that must already be there and for events that must not
  // have come.
  bool seen(const std::function<bool(const Event&)>& pred) {
    std::lock_guard lock(mu_);
    for (const auto& e : events_) {
      if (pred(e)) return true;
    }
    return false;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mu_);
    return threads_;
  }
  // Takes mu_ itself. That works in the assertion messages because they are built only on failure,
  // after wait() or seen() has let go of the lock.
  std::string dump() {
    std::lock_guard lock(mu_);
    std::string s;
    for (const auto& e : events_) s += std::string(watch::to_string(e.kind)) + " " + e.path + "\n";
    return s;
  }

 private:
  // Guards the fields below, which the watcher's thread writes while the test thread reads.
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Event> events_;
  // One entry for each batch, not for each event.
  std::vector<std::thread::id> threads_;
  int batches_ = 0;
};


}  // namespace

TEST(FolderWatcher, ReportsFileChangesOnItsOwnThread) {
  const testsupport::TempDir root_tmp;
  // The watcher resolves symbolic links in its root, so the path is resolved here as well;
  // otherwise the comparison with w.root() could fail where the temporary folder lies behind a
  // link.
  const auto root = stdfs::canonical(root_tmp.path());
  Collector c;
  FolderWatcher w(root, c.callback());
  EXPECT_EQ(w.root(), root);

  write(root / "a.txt", "one");
  ASSERT_TRUE(c.wait("a.txt", EventKind::Created)) << c.dump();
  ASSERT_TRUE(c.wait("a.txt", EventKind::Modified)) << c.dump();
  stdfs::rename(root / "a.txt", root / "b.txt");
  ASSERT_TRUE(c.wait("a.txt", EventKind::MovedFrom)) << c.dump();
  ASSERT_TRUE(c.wait("b.txt", EventKind::MovedTo)) << c.dump();
  stdfs::permissions(root / "b.txt", stdfs::perms::owner_read);
  ASSERT_TRUE(c.wait("b.txt", EventKind::Attributes)) << c.dump();
  // Deleting needs write permission on the folder, not on the file, so the file made read-only
  // above can still be removed.
  stdfs::remove(root / "b.txt");
  ASSERT_TRUE(c.wait("b.txt", EventKind::Removed)) << c.dump();

  for (auto id : c.threads()) EXPECT_NE(id, std::this_thread::get_id());
  w.stop();
}

// A reader that must answer from what the folder holds now asks settle() first: every change that
// was finished before the call has reached the callback when it returns, without any waiting.
TEST(FolderWatcher, SettleHandsOverEveryChangeFinishedBeforeIt) {
  const testsupport::TempDir root_tmp;
  const auto root = stdfs::canonical(root_tmp.path());
  Collector c;
  FolderWatcher w(root, c.callback());
  EXPECT_TRUE(w.settle());  // nothing pending
  for (int i = 0; i < 50; ++i) {
    // A fresh name in each round keeps an event of an earlier round from satisfying the check.
    const std::string name = "n" + std::to_string(i) + ".md";
    write(root / name, "text " + std::to_string(i));
    ASSERT_TRUE(w.settle());
    // Uses seen() rather than wait(): settle() alone must have delivered the event, and a waiting
    // check would hide a settle() that returned too early.
    ASSERT_TRUE(c.seen([&](const Event& e) { return e.path == name && e.kind == EventKind::Modified; }))
        << i << "\n" << c.dump();
  }
  // A folder made and filled at once: its file may predate the folder's watch, and is still reported.
  stdfs::create_directories(root / "new" / "deeper");
  write(root / "new" / "deeper" / "x.md", "x");
  ASSERT_TRUE(w.settle());
  // Any kind is accepted, because the file may be found by the scan of the new folder or reported
  // by its watch.
  EXPECT_TRUE(c.seen([](const Event& e) { return e.path == "new/deeper/x.md"; })) << c.dump();

  w.stop();
  EXPECT_FALSE(w.settle());  // a stopped watcher reports nothing more
}

TEST(FolderWatcher, WatchesFoldersPresentAtStartAndCreatedLater) {
  const testsupport::TempDir root_tmp;
  const auto root = stdfs::canonical(root_tmp.path());
  stdfs::create_directories(root / "old" / "deep");
  Collector c;
  FolderWatcher w(root, c.callback());

  write(root / "old" / "deep" / "n.md", "x");
  ASSERT_TRUE(c.wait("old/deep/n.md", EventKind::Created)) << c.dump();

  // A tree made in one go: files that land before the new folders' watches are in place are
  // reported by the scan of the new folder, later ones by the watches.
  stdfs::create_directories(root / "x" / "y" / "z");
  write(root / "x" / "y" / "z" / "f.txt", "1");
  ASSERT_TRUE(c.wait("x", EventKind::Created)) << c.dump();
  ASSERT_TRUE(c.wait("x/y/z/f.txt", EventKind::Created)) << c.dump();
  write(root / "x" / "y" / "z" / "f.txt", "2");
  ASSERT_TRUE(c.wait("x/y/z/f.txt", EventKind::Modified)) << c.dump();

  // A renamed folder keeps its watches under the new name.
  stdfs::rename(root / "x", root / "w");
  ASSERT_TRUE(c.wait("w", EventKind::MovedTo)) << c.dump();
  write(root / "w" / "y" / "z" / "g.txt", "3");
  ASSERT_TRUE(c.wait("w/y/z/g.txt", EventKind::Created)) << c.dump();
  // A watch that still carried the folder's old name would have reported the new file under x
  // instead of w.
  EXPECT_FALSE(c.seen([](const Event& e) { return e.path == "x/y/z/g.txt"; })) << c.dump();

  // A folder moved out of the tree is no longer watched; a folder moved in is.
  const testsupport::TempDir outside_tmp;
  const auto outside = stdfs::canonical(outside_tmp.path());
  // A rename works only within one file system, so both temporary folders have to lie on the same
  // one.
  stdfs::rename(root / "w", outside / "w");
  stdfs::create_directories(outside / "in" / "sub");
  stdfs::rename(outside / "in", root / "in");
  // The folder came in already filled, so its subfolder is reported as Created although it was
  // made outside the tree.
  ASSERT_TRUE(c.wait("in/sub", EventKind::Created)) << c.dump();
  // Written before h.txt on purpose: the system queues events in order, so once h.txt has arrived,
  // an event from a watch left on the moved folder would have arrived as well.
  write(outside / "w" / "y" / "late.txt", "4");
  write(root / "in" / "sub" / "h.txt", "5");
  ASSERT_TRUE(c.wait("in/sub/h.txt", EventKind::Created)) << c.dump();
  EXPECT_FALSE(c.seen([](const Event& e) { return e.path.find("late.txt") != std::string::npos; }))
      << c.dump();

  w.stop();
}

TEST(FolderWatcher, DoesNotFollowLinkedFoldersOrEnterSkippedOnes) {
  const testsupport::TempDir root_tmp;
  const auto root = stdfs::canonical(root_tmp.path());
  const testsupport::TempDir outside_tmp;
  const auto outside = stdfs::canonical(outside_tmp.path());
  stdfs::create_directory_symlink(outside, root / "early-link");
  Collector c;
  watch::Options opts;
  // Paths reach this function relative to the root, so the nested folder has to be named in full
  // as keep/.git.
  opts.skip_dir = [](std::string_view rel) { return rel == ".git" || rel == "keep/.git"; };
  FolderWatcher w(root, c.callback(), opts);

  stdfs::create_directory_symlink(outside, root / "late-link");
  stdfs::create_directories(root / ".git");
  stdfs::create_directories(root / "keep" / ".git");
  ASSERT_TRUE(c.wait("keep/.git", EventKind::Created)) << c.dump();
  write(outside / "secret.txt", "x");
  write(root / ".git" / "HEAD", "x");
  write(root / "keep" / ".git" / "HEAD", "x");
  // The last change of the series. Its event comes from the root's own watch, and its arrival
  // shows that the writes above have been dealt with.
  write(root / "marker", "x");
  ASSERT_TRUE(c.wait("marker", EventKind::Created)) << c.dump();

  // The link's own entry is reported, but not as a folder, even though it points to one.
  EXPECT_TRUE(c.seen([](const Event& e) { return e.path == "late-link" && !e.is_dir; }));
  EXPECT_TRUE(c.seen([](const Event& e) { return e.path == ".git" && e.is_dir; }));
  EXPECT_FALSE(c.seen([](const Event& e) {
    return e.path.find("secret") != std::string::npos || e.path.find("HEAD") != std::string::npos;
  })) << c.dump();
  w.stop();
}

TEST(FolderWatcher, ReportsTheRootGoingAway) {
  const testsupport::TempDir root_tmp;
  const auto root = stdfs::canonical(root_tmp.path());
  stdfs::create_directories(root / "sub");
  write(root / "sub" / "f", "x");
  Collector c;
  FolderWatcher w(root, c.callback());
  stdfs::remove_all(root);
  ASSERT_TRUE(c.wait("", EventKind::RootGone)) << c.dump();
  // Contents are deleted before the folder that holds them, so this event precedes RootGone and
  // needs no wait of its own.
  EXPECT_TRUE(c.seen([](const Event& e) { return e.path == "sub/f" && e.kind == EventKind::Removed; }));
  w.stop();

  // A root renamed away is gone from where it was watched, too.
  const testsupport::TempDir moved_tmp;
  // The watched root is a child of the temporary folder, so it can be renamed while its parent
  // stays.
  const auto moved = stdfs::canonical(moved_tmp.path()) / "root";
  stdfs::create_directories(moved);
  Collector c2;
  FolderWatcher w2(moved, c2.callback());
  stdfs::rename(moved, moved_tmp.path() / "elsewhere");
  ASSERT_TRUE(c2.wait("", EventKind::RootGone)) << c2.dump();
  w2.stop();
}

TEST(FolderWatcher, StopIsPromptWhileEventsArriveAndEndsTheCallbacks) {
  const testsupport::TempDir root_tmp;
  const auto root = stdfs::canonical(root_tmp.path());
  std::atomic<bool> stopped{false};
  std::atomic<int> late_calls{0};
  std::atomic<int> calls{0};
  // Held by pointer so that the watcher can be destroyed at a chosen point, while the writer is
  // still running.
  auto w = std::make_unique<FolderWatcher>(root, [&](const std::vector<Event>&) {
    ++calls;
    if (stopped.load()) ++late_calls;
  });
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    // The division binds tighter than the +=, which appends without a separator, so the files are
    // f0 to f49 directly in the root.
    for (int i = 0; writing.load(); ++i) write(root / "f" += std::to_string(i % 50), "x");
  });
  // EXPECT rather than ASSERT: an early return would destroy the writer thread unjoined, which
  // ends the whole program.
  EXPECT_TRUE(testsupport::eventually([&] { return calls.load() >= 3; }, kPatience));
  w->stop();
  // Set only after stop() has returned, so late_calls counts just the callbacks that begin too
  // late.
  stopped = true;
  // Files keep changing after the stop; no batch may reach the callback any more.
  const int before = calls.load();
  for (int i = 0; i < 200; ++i) write(root / "after", std::to_string(i));
  w.reset();
  writing = false;
  writer.join();
  EXPECT_EQ(late_calls.load(), 0);
  EXPECT_EQ(calls.load(), before);
}

TEST(FolderWatcher, StopFromInsideTheCallbackAndReleaseOfTheCallback) {
  const testsupport::TempDir root_tmp;
  const auto root = stdfs::canonical(root_tmp.path());
  auto token = std::make_shared<int>(1);
  std::mutex mu;
  std::condition_variable cv;
  int calls = 0;
  FolderWatcher* self = nullptr;
  // The token is captured by value, so its use count stays above one for as long as the watcher
  // keeps the callback.
  FolderWatcher w(root, [&, token](const std::vector<Event>&) {
    std::lock_guard lock(mu);
    ++calls;
    // This runs on the watcher's own thread, which cannot wait for itself to end. The lock is held
    // until the callback returns, so the test thread sees calls above zero only after the stop has
    // been asked for.
    self->stop();  // must not deadlock
    cv.notify_all();
  });
  // Set before the first change below the root, so the callback does not meet the null pointer.
  self = &w;
  write(root / "a", "x");
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, kPatience, [&] { return calls > 0; }));
  }
  write(root / "b", "x");
  // Called with mu released: stop() waits for the thread, and a callback still waiting for mu
  // would never finish.
  w.stop();
  EXPECT_EQ(calls, 1);
  // The stopped watcher no longer holds what the callback captured.
  EXPECT_EQ(token.use_count(), 1);
}

TEST(FolderWatcher, QueueOverflowIsReportedAndNewFoldersAreStillWatched) {
  int max_events = 0;
  {
    std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
    in >> max_events;
  }
  // The limit stays 0 when the file cannot be read, and that skips the test too.
  if (max_events <= 0 || max_events > 200000) GTEST_SKIP() << "event queue too large to fill";
  const testsupport::TempDir root_tmp;
  const auto root = stdfs::canonical(root_tmp.path());
  std::mutex mu;
  std::condition_variable cv;
  bool blocked = false, release = false;
  Collector c;
  auto collect = c.callback();
  FolderWatcher w(root, [&](const std::vector<Event>& batch) {
    {
      std::unique_lock lock(mu);
      // Only batches before the release block; later ones go straight to the collector.
      if (!release) {
        blocked = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
      }
    }
    collect(batch);
  });
  write(root / "first", "x");
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, kPatience, [&] { return blocked; }));
  }
  // While the callback holds the thread, fill the kernel's queue past its limit.
  for (int i = 0; i <= max_events / 2 + 10; ++i) {
    write(root / "churn", "x");
    stdfs::remove(root / "churn");
  }
  stdfs::create_directories(root / "made-during-overflow");
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(c.wait("", EventKind::Overflow)) << "no overflow";
  // The event for the folder's creation may have been lost in the overflow, so seeing this file
  // shows that the watcher found the folder by other means.
  write(root / "made-during-overflow" / "f", "x");
  ASSERT_TRUE(c.wait("made-during-overflow/f", EventKind::Created));
  w.stop();
}

TEST(FolderWatcher, StartFailuresGiveTheWatcherTexts) {
  const testsupport::TempDir base_tmp;
  const auto base = stdfs::canonical(base_tmp.path());
  try {
    FolderWatcher w(base / "missing", [](const std::vector<Event>&) {});
    FAIL() << "watching a missing folder started";
  } catch (const watch::WatchError& e) {
    EXPECT_EQ(std::string(e.what()), "No path was found. about [\"" + (base / "missing").string() + "\"]");
  }
  write(base / "file", "x");
  try {
    FolderWatcher w(base / "file", [](const std::vector<Event>&) {});
    FAIL() << "watching a file started";
  } catch (const watch::WatchError& e) {
    // Only the start is compared; the rest of the message is left open.
    EXPECT_TRUE(std::string_view(e.what()).starts_with("Input watch path is not a directory.")) << e.what();
  }

  struct Case {
    int err;
    std::string path, want;
  };
  // Both ENOSPC and EMFILE map to the limit text. The last row is the path /a\b"c, whose backslash
  // and quote each gain a backslash.
  const std::vector<Case> cases = {
      {ENOENT, "/v", "No path was found. about [\"/v\"]"},
      {ENOSPC, "/v", "OS file watch limit reached. about [\"/v\"]"},
      {EMFILE, "/v", "OS file watch limit reached. about [\"/v\"]"},
      {EACCES, "/v", "Permission denied (os error 13) about [\"/v\"]"},
      {ENOENT, "/a\\b\"c", "No path was found. about [\"/a\\\\b\\\"c\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(watch::watch_error_text(c.err, c.path), c.want);
}

// Watches come and go with every open and close of a vault; each must give back its inotify
// instance (the per-user limit is small) and its wake-up descriptor.
TEST(FolderWatcher, GivesBackItsDescriptors) {
  // The iterator's own descriptor is counted too, but equally in both counts, so it does not
  // affect the comparison.
  auto count_fds = [] {
    int n = 0;
    for ([[maybe_unused]] const auto& e : stdfs::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  const testsupport::TempDir root_tmp;
  const auto root = stdfs::canonical(root_tmp.path());
  stdfs::create_directories(root / "a" / "b");
  const int before = count_fds();
  for (int i = 0; i < 200; ++i) {
    FolderWatcher w(root, [](const std::vector<Event>&) {});
    // Even rounds stop explicitly and odd ones leave it to the destructor, so both ways are
    // covered. One descriptor lost per round would raise the count by 200.
    if (i % 2 == 0) w.stop();
  }
  EXPECT_EQ(count_fds(), before);
}
