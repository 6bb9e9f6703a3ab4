#include "common/watcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "common/fs.hpp"

namespace korvel::watch {

namespace stdfs = std::filesystem;

namespace {

constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW |
                                IN_ONLYDIR | IN_EXCL_UNLINK;
// Reads gathered into one batch before it is handed over, so a flood still reaches the callback
// in bounded pieces.
constexpr int kMaxReadsPerBatch = 16;

std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir).append("/").append(name);
  return out;
}

bool under(const std::string& path, const std::string& prefix) {
  if (prefix.empty()) return true;
  return path.starts_with(prefix) && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

}  // namespace

std::string_view to_string(EventKind kind) {
  switch (kind) {
    case EventKind::Created: return "created";
    case EventKind::Modified: return "modified";
    case EventKind::Attributes: return "attributes";
    case EventKind::Removed: return "removed";
    case EventKind::MovedFrom: return "moved-from";
    case EventKind::MovedTo: return "moved-to";
    case EventKind::Overflow: return "overflow";
    case EventKind::RootGone: return "root-gone";
  }
  return "unknown";
}

std::string watch_error_text(int err, const stdfs::path& path) {
  std::string msg;
  if (err == ENOENT) {
    msg = "No path was found.";
  } else if (err == ENOSPC || err == EMFILE) {
    // ENOSPC: the per-user watch count; EMFILE from inotify_init1: the per-user instance count.
    msg = "OS file watch limit reached.";
  } else {
    msg = fs::os_error_text(err);
  }
  std::string quoted;
  for (char c : path.native()) {
    if (c == '\\' || c == '"') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return msg + " about [\"" + quoted + "\"]";
}

struct FolderWatcher::State {
  stdfs::path root;
  Callback callback;
  Options options;
  fs::UniqueFd inotify;
  fs::UniqueFd wake;  // an eventfd: a write stops the thread
  int root_wd = -1;
  std::atomic<bool> stopping{false};
  std::thread thread;
  std::mutex stop_mutex;  // one stop at a time: the wake-up and the join of `thread`

  // What settle() waits on. The thread marks itself busy before it reads the queue and counts each
  // pass once its callback has returned, so an empty queue while the thread is not busy means that
  // everything queued so far has been handed over.
  std::mutex pass_mutex;
  std::condition_variable pass_done;
  bool busy = false;        // guarded by pass_mutex
  uint64_t passes = 0;      // guarded by pass_mutex
  bool ended = false;       // guarded by pass_mutex: the thread has returned

  void set_busy(bool b) {
    {
      std::lock_guard lock(pass_mutex);
      busy = b;
      if (!b) ++passes;
    }
    if (!b) pass_done.notify_all();
  }

  // Watch descriptor <-> folder path relative to the root. Only the watcher thread touches
  // these after the start.
  std::unordered_map<int, std::string> wd_path;
  std::map<std::string, int> path_wd;

  void error(const std::string& message) {
    if (options.on_error && !stopping.load()) {
      try {
        options.on_error(message);
      } catch (...) {
      }
    }
  }

  bool skipped(const std::string& rel) const {
    return !rel.empty() && options.skip_dir && options.skip_dir(rel);
  }

  // Adds (or re-points, after a rename) the watch of one folder. Gives 0 or the errno.
  int add_watch(const std::string& rel) {
    const stdfs::path abs = rel.empty() ? root : root / rel;
    const int wd = ::inotify_add_watch(inotify.get(), abs.c_str(), kWatchMask);
    if (wd < 0) return errno;
    auto it = wd_path.find(wd);
    if (it != wd_path.end() && it->second != rel) {
      // The same folder under a new name: forget the old name.
      auto old = path_wd.find(it->second);
      if (old != path_wd.end() && old->second == wd) path_wd.erase(old);
    }
    wd_path[wd] = rel;
    path_wd[rel] = wd;
    return 0;
  }

  // Watches `start` and every real folder below it. With `report`, every entry found below
  // `start` is reported as created: they may have appeared before the watch was in place.
  // `strict` (the start only) turns a reached watch limit into a WatchError.
  void add_tree(const std::string& start, bool report, std::vector<Event>* batch, bool strict) {
    std::vector<std::string> stack{start};
    while (!stack.empty()) {
      std::string dir = std::move(stack.back());
      stack.pop_back();
      if (int err = add_watch(dir); err != 0) {
        if (err == ENOSPC) {
          const auto text = watch_error_text(err, dir.empty() ? root : root / dir);
          if (strict) throw WatchError(text);
          error(text);
        }
        // Gone already, not a folder any more, or unreadable: nothing to watch.
        continue;
      }
      const stdfs::path abs = dir.empty() ? root : root / dir;
      fs::DirListing listing(abs);
      while (const auto e = listing.next()) {
        bool is_dir = e->type == DT_DIR;
        std::string child = join(dir, e->name);
        if (e->type == DT_UNKNOWN) {
          struct stat st {};
          if (::fstatat(listing.fd(), std::string(e->name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
          is_dir = S_ISDIR(st.st_mode);
        }
        if (report && batch) batch->push_back({child, EventKind::Created, is_dir});
        if (is_dir && !skipped(child)) stack.push_back(std::move(child));
      }
    }
  }

  // Drops the watches of a folder that left the tree (or was re-pointed elsewhere): entries whose
  // descriptor now belongs to another path only lose their stale name.
  void drop_under(const std::string& prefix) {
    auto it = path_wd.lower_bound(prefix);
    while (it != path_wd.end() && under(it->first, prefix)) {
      auto wp = wd_path.find(it->second);
      if (wp != wd_path.end() && wp->second == it->first) {
        ::inotify_rm_watch(inotify.get(), it->second);
        wd_path.erase(wp);
      }
      it = path_wd.erase(it);
    }
  }

  void root_gone(std::vector<Event>& batch) {
    batch.push_back({"", EventKind::RootGone, true});
    for (const auto& [wd, _] : wd_path) ::inotify_rm_watch(inotify.get(), wd);
    wd_path.clear();
    path_wd.clear();
    root_wd = -1;
  }

  void handle(const inotify_event& ev, std::vector<Event>& batch,
              std::map<uint32_t, std::string>& moved_out) {
    if (ev.mask & IN_Q_OVERFLOW) {
      batch.push_back({"", EventKind::Overflow, true});
      // Folders made while events were lost still need their watches.
      if (root_wd >= 0) add_tree("", false, nullptr, false);
      return;
    }
    auto it = wd_path.find(ev.wd);
    if (it == wd_path.end()) return;  // a watch dropped since; its late events mean nothing
    if (ev.mask & IN_IGNORED) {
      const std::string path = it->second;
      wd_path.erase(it);
      auto p = path_wd.find(path);
      if (p != path_wd.end() && p->second == ev.wd) path_wd.erase(p);
      if (ev.wd == root_wd) root_gone(batch);
      return;
    }
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
      // Other folders' own removals and renames are reported by their parents.
      if (ev.wd == root_wd) root_gone(batch);
      return;
    }
    if (ev.len == 0) return;
    const std::string rel = join(it->second, std::string_view(ev.name));
    const bool is_dir = (ev.mask & IN_ISDIR) != 0;
    if (ev.mask & IN_CREATE) {
      batch.push_back({rel, EventKind::Created, is_dir});
      if (is_dir && !skipped(rel)) add_tree(rel, true, &batch, false);
    } else if (ev.mask & IN_MOVED_FROM) {
      batch.push_back({rel, EventKind::MovedFrom, is_dir});
      if (is_dir) moved_out[ev.cookie] = rel;
    } else if (ev.mask & IN_MOVED_TO) {
      batch.push_back({rel, EventKind::MovedTo, is_dir});
      if (is_dir) {
        std::string old;
        if (auto m = moved_out.find(ev.cookie); m != moved_out.end()) {
          old = std::move(m->second);
          moved_out.erase(m);
        }
        // Re-adding re-points the moved folder's watches to their new names.
        if (!skipped(rel)) add_tree(rel, true, &batch, false);
        if (!old.empty()) drop_under(old);
      }
    } else if (ev.mask & IN_DELETE) {
      batch.push_back({rel, EventKind::Removed, is_dir});
    } else if (ev.mask & IN_MODIFY) {
      batch.push_back({rel, EventKind::Modified, is_dir});
    } else if (ev.mask & IN_ATTRIB) {
      batch.push_back({rel, EventKind::Attributes, is_dir});
    }
  }

  void run() {
    struct Ended {
      State& s;
      ~Ended() {
        {
          std::lock_guard lock(s.pass_mutex);
          s.ended = true;
          s.busy = false;
        }
        s.pass_done.notify_all();
      }
    } ended_on_return{*this};
    pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    while (!stopping.load()) {
      const int r = ::poll(fds, 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        error("watcher: " + fs::os_error_text(errno));
        return;
      }
      if (fds[1].revents != 0 || stopping.load()) return;
      if ((fds[0].revents & POLLIN) == 0) {
        if (fds[0].revents != 0) {
          error("watcher: the event queue failed");
          return;
        }
        continue;
      }
      set_busy(true);
      pass();
      set_busy(false);
    }
  }

  // One read of the queue (up to kMaxReadsPerBatch reads) and its callback.
  void pass() {
    alignas(inotify_event) static thread_local char buf[64 * 1024];
    std::vector<Event> batch;
    std::map<uint32_t, std::string> moved_out;
    for (int reads = 0; reads < kMaxReadsPerBatch && !stopping.load(); ++reads) {
      const ssize_t n = ::read(inotify.get(), buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) error("watcher: " + fs::os_error_text(errno));
        break;
      }
      for (ssize_t off = 0; off < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        handle(*ev, batch, moved_out);
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    // A folder renamed away with no new name inside the tree has left it.
    for (const auto& [cookie, old] : moved_out) drop_under(old);
    if (batch.empty() || stopping.load()) return;
    try {
      callback(batch);
    } catch (const std::exception& e) {
      error(std::string("watcher callback failed: ") + e.what());
    } catch (...) {
      error("watcher callback failed");
    }
  }
};

FolderWatcher::FolderWatcher(const stdfs::path& root, Callback callback, Options options)
    : state_(std::make_shared<State>()) {
  auto& s = *state_;
  std::error_code ec;
  s.root = stdfs::canonical(root, ec);
  if (ec) throw WatchError(watch_error_text(ec.value(), root));
  struct stat st {};
  if (::stat(s.root.c_str(), &st) != 0) throw WatchError(watch_error_text(errno, s.root));
  if (!S_ISDIR(st.st_mode)) {
    throw WatchError("Input watch path is not a directory. about [\"" + s.root.string() + "\"]");
  }
  s.callback = std::move(callback);
  s.options = std::move(options);
  s.inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!s.inotify) throw WatchError(watch_error_text(errno, s.root));
  s.wake.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!s.wake) throw WatchError(fs::os_error_text(errno));
  if (int err = s.add_watch(""); err != 0) throw WatchError(watch_error_text(err, s.root));
  s.root_wd = s.path_wd[""];
  s.add_tree("", false, nullptr, s.options.fail_on_watch_limit);
  s.thread = std::thread([state = state_] { state->run(); });
}

FolderWatcher::~FolderWatcher() {
  stop();
  if (state_->thread.joinable()) state_->thread.detach();  // stopped from its own callback
}

void FolderWatcher::stop() {
  std::lock_guard lock(state_->stop_mutex);
  state_->stopping.store(true);
  if (!state_->thread.joinable()) return;
  if (state_->thread.get_id() == std::this_thread::get_id()) return;
  const uint64_t one = 1;
  [[maybe_unused]] auto w = ::write(state_->wake.get(), &one, sizeof one);
  state_->thread.join();
  state_->callback = nullptr;
  state_->options = {};
}

bool FolderWatcher::settle() {
  auto& s = *state_;
  std::unique_lock lock(s.pass_mutex);
  for (;;) {
    if (s.ended || s.stopping.load()) return false;
    if (!s.busy) {
      int pending = 0;
      if (::ioctl(s.inotify.get(), FIONREAD, &pending) != 0) return false;
      if (pending == 0) return true;
    }
    const uint64_t seen = s.passes;
    s.pass_done.wait(lock, [&] { return s.passes != seen || s.ended || s.stopping.load(); });
  }
}

const stdfs::path& FolderWatcher::root() const { return state_->root; }

}  // namespace korvel::watch
