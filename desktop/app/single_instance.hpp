#pragma once
// One running instance per user. The first instance holds a lock file and listens on a Unix
// socket beside it (in $XDG_RUNTIME_DIR); a later launch finds the lock taken, hands its
// arguments and working folder over through the socket and ends. Both ends check that the peer
// runs as the same user (SO_PEERCRED), so nobody else can feed links to the program or collect a
// launch's arguments.
#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/fs.hpp"
#include "desktop/app/lifecycle.hpp"
#include "desktop/src/lib/app.hpp"

namespace korvel::desktop {

// What a launch hands over: its arguments (the program path first) and its working folder.
struct LaunchMessage {
  std::vector<std::string> args;
  std::string cwd;
  bool operator==(const LaunchMessage&) const = default;
};

// The frame on the socket: "KVSI" 1, then a 4-byte big-endian body length, then the body: the
// argument count, each argument and finally the working folder, every text as a 4-byte length and
// its bytes. The running instance answers one byte, 'K', once it took the launch.
inline constexpr std::size_t kLaunchHeaderSize = 8;
inline constexpr std::size_t kMaxLaunchBody = 1024 * 1024;
inline constexpr std::size_t kMaxLaunchArgs = 4096;
std::string encode_launch(const LaunchMessage& launch);
// The body length a header announces; nothing when the header is not ours or the body too large.
std::optional<std::size_t> read_launch_header(std::string_view header);
// The launch a body holds; nothing when it is malformed (short, trailing bytes, too many args).
std::optional<LaunchMessage> decode_launch_body(std::string_view body);

// Where the socket and lock live: $XDG_RUNTIME_DIR, else <cache home>/<identifier> (the fallback
// is created private to the user). Nothing when no folder can be named.
std::optional<std::filesystem::path> single_instance_dir(const EnvLookup& env, std::string_view identifier);

class SingleInstance {
 public:
  struct Options {
    std::filesystem::path dir;
    std::string name;                       // socket "<name>.sock", lock "<name>.lock"
    uid_t peer_uid = static_cast<uid_t>(-1);  // the user both ends must run as; -1: this process's
    int forward_timeout_ms = 15000;         // a launch waits this long for the running instance
    int read_timeout_ms = 2000;             // the running instance waits this long for a frame
  };

  enum class Role {
    Primary,    // this is the running instance: call serve()
    Forwarded,  // another instance took the launch: end with exit code 0
    Failed,     // another instance holds the lock but did not take the launch (error says why)
    Unavailable,  // no lock or socket could be set up: run on without single instance
  };

  struct Outcome {
    Role role = Role::Unavailable;
    std::unique_ptr<SingleInstance> instance;  // for Primary
    std::string error;
  };

  // Becomes the running instance, or hands `launch` to the one that runs. A socket path past the
  // system's limit (a deep runtime folder) is reached through a descriptor of its folder.
  static Outcome acquire(const Options& options, const LaunchMessage& launch);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Starts answering later launches on a thread of its own; `handler` runs on that thread for
  // each launch from the same user. Frames from other users and malformed frames are dropped.
  void serve(std::function<void(LaunchMessage)> handler);

  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  SingleInstance() = default;
  void serve_loop();
  void take_connection(int fd);

  Options options_;
  std::filesystem::path socket_path_;
  // Declared first so that it goes last: the lock is held until the socket is gone.
  fs::UniqueFd lock_fd_;
  fs::UniqueFd listen_fd_;
  fs::UniqueFd wake_read_;   // the serving thread polls it; a byte on wake_write_ stops the thread
  fs::UniqueFd wake_write_;
  std::function<void(LaunchMessage)> handler_;
  std::thread thread_;
};

// The running instance's handling of a later launch (main thread): the deep-link service sees the
// arguments, the main window comes to the front, and the korvel:// links among the arguments go
// to the page.
void on_second_instance(const App& app, WindowHost& windows, const std::vector<std::string>& args,
                        const std::string& cwd);

}  // namespace korvel::desktop
