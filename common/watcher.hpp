#pragma once
// A recursive folder watcher on inotify, shared by the desktop's vault watching, the companion's
// sync watch mode and its MCP change notifications.
//
// It watches a root folder and every real subfolder below it, present and future (symbolic links
// to folders are never followed, so the watch stays inside the tree), and hands batches of events
// to one callback on its own thread. It knows nothing about temporary files or quiet periods:
// callers filter and debounce.
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::watch {

enum class EventKind {
  Created,     // a file or folder appeared (also reported for the contents of a new folder)
  Modified,    // a file's content was written
  Attributes,  // permissions, times, links count
  Removed,     // a file or folder was deleted
  MovedFrom,   // renamed away from this path (the new name follows as MovedTo when inside the tree)
  MovedTo,     // renamed to this path (from inside or outside the tree)
  Overflow,    // the system's event queue overflowed: anything below the root may have changed
  RootGone,    // the root itself was deleted, moved or unmounted; nothing more will be reported
};

struct Event {
  // Relative to the root, "/"-separated, without a leading "/"; "" is the root itself (the path
  // of Overflow and RootGone).
  std::string path;
  EventKind kind = EventKind::Modified;
  bool is_dir = false;
};

std::string_view to_string(EventKind kind);

// Failure to start watching; what() is the message text to show.
class WatchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  // A folder (relative path, never the root) for which this gives true is not watched, nor
  // anything below it. Events about the folder's own entry in its parent are still reported.
  std::function<bool(std::string_view relative_dir)> skip_dir;
  // Failures while watching (a new folder that cannot be watched, a read error, a callback that
  // threw), called on the watcher's thread. Watching goes on.
  std::function<void(const std::string& message)> on_error;
  // When the system's watch limit stops the start from watching a subfolder: true makes the
  // start fail with the limit's text; false leaves the folder out and reports it to on_error.
  bool fail_on_watch_limit = true;
};

class FolderWatcher {
 public:
  using Callback = std::function<void(const std::vector<Event>& batch)>;

  // Starts watching `root` (symbolic links in it resolved) and every real folder below it.
  // Throws WatchError when the root cannot be watched. The callback runs on the watcher's own
  // thread, one batch at a time, never after stop() has returned.
  FolderWatcher(const std::filesystem::path& root, Callback callback, Options options = {});
  // Stops (see stop()).
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Stops watching, waits for the thread to end and releases the callback. Prompt even while
  // events keep arriving. Idempotent. Called from inside the callback it only asks the thread to
  // end after the current batch, without waiting.
  void stop();

  // Waits until every event the system had queued when it was called has been handed to the
  // callback and the callback has returned, so a change finished before the call is known after
  // it. False when the watcher has stopped or failed (nothing more will be reported). Never call it
  // from inside the callback.
  bool settle();

  // The resolved root that event paths are relative to.
  const std::filesystem::path& root() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The message text of a failure to watch `path` with the system error `err`:
// "No path was found.", "OS file watch limit reached." or the system's text with its code,
// followed by " about [\"<path>\"]" (backslashes and double quotes escaped).
std::string watch_error_text(int err, const std::filesystem::path& path);

}  // namespace korvel::watch
