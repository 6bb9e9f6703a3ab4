/*
 * Three layers are driven here: the launch frame as plain bytes, the lock and socket with real
 * Unix sockets in a temporary folder, and the reaction to a second launch with fake windows and a
 * fake shell. The socket tests keep both ends in one process: a first acquire() must come back as
 * Primary and then serve() before a launch is taken, while a second acquire() plays the later
 * launch. Launches carries what the serving thread received back to the test thread under a mutex.
 * So the lock must also exclude a second acquire() in the same process, which a classic
 * per-process fcntl lock would not do.
 */
#include "desktop/app/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/app/deep_link.hpp"
#include "desktop/testing/fake_windows.hpp"
#include "desktop/testing/app.hpp"

namespace korvel::desktop {
namespace {

using testing::FakeShell;
using testing::RecordingWindows;

TEST(LaunchFrame, RoundTripsAnyBytes) {
  // An empty argument and one with a NUL and a 0xff byte show that texts travel by length and not
  // as C strings or UTF-8. The explicit 4 is needed because a string built from the literal alone
  // would stop at the NUL after "a".
  const LaunchMessage launch{{"/usr/bin/korvel_desktop", "korvel://open/x", "", std::string("a\0b\xff", 4)}, "/home/u"};
  const std::string frame = encode_launch(launch);
  ASSERT_GE(frame.size(), kLaunchHeaderSize);
  EXPECT_EQ(frame.substr(0, 4), "KVSI");
  // The header is read alone, as a receiver does before it knows how much body to wait for.
  const auto length = read_launch_header(frame.substr(0, kLaunchHeaderSize));
  ASSERT_EQ(length, frame.size() - kLaunchHeaderSize);
  EXPECT_EQ(decode_launch_body(frame.substr(kLaunchHeaderSize)), launch);
}

TEST(LaunchFrame, RefusesForeignHeadersAndMalformedBodies) {
  EXPECT_EQ(read_launch_header("GET / HT"), std::nullopt);
  // The first four bytes are right, but a header needs all eight.
  EXPECT_EQ(read_launch_header("KVSI"), std::nullopt);
  // The length reads as 0x7fffffff, 2147483647 bytes, against a cap of 1048576.
  EXPECT_EQ(read_launch_header(std::string("KVSI\x7f\xff\xff\xff", 8)), std::nullopt);  // larger than the cap

  // This body is 19 bytes: 4 for the count, then 4 + 1 for each of "a", "b" and "/". Without its
  // last byte the folder still announces one byte that is not there.
  const std::string body = encode_launch({{"a", "b"}, "/"}).substr(kLaunchHeaderSize);
  EXPECT_EQ(decode_launch_body(body.substr(0, body.size() - 1)), std::nullopt);  // cut short
  EXPECT_EQ(decode_launch_body(body + "x"), std::nullopt);                       // trailing bytes
  // Even a launch without arguments needs the four bytes of the count.
  EXPECT_EQ(decode_launch_body(""), std::nullopt);
  // The count reads as 4294967295, past kMaxLaunchArgs (4096).
  EXPECT_EQ(decode_launch_body(std::string("\xff\xff\xff\xff", 4)), std::nullopt);  // absurd count
  // One argument is announced with a length of 4294967295 and no bytes behind it, so the length
  // has to be held against what is left of the body.
  EXPECT_EQ(decode_launch_body(std::string("\0\0\0\1\xff\xff\xff\xff", 8)), std::nullopt);  // absurd length
}

TEST(SingleInstanceDir, RuntimeFolderElseAPrivateCacheFolder) {
  // Builds an environment lookup from a map, so the test does not touch the real environment. The
  // inner lambda copies the map because the parameter is gone once env() returns.
  auto env = [](std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
  };
  // The runtime folder is used as it stands, without the identifier; only the cache fallback
  // appends it.
  EXPECT_EQ(single_instance_dir(env({{"XDG_RUNTIME_DIR", "/run/user/7"}, {"HOME", "/h"}}), "app.k"),
            std::filesystem::path("/run/user/7"));
  // An empty variable counts as unset.
  EXPECT_EQ(single_instance_dir(env({{"XDG_RUNTIME_DIR", ""}, {"XDG_CACHE_HOME", "/c"}}), "app.k"),
            std::filesystem::path("/c/app.k"));
  // A relative runtime folder is passed over as well, and without XDG_CACHE_HOME the cache home is
  // .cache under HOME.
  EXPECT_EQ(single_instance_dir(env({{"XDG_RUNTIME_DIR", "rel"}, {"HOME", "/h"}}), "app.k"),
            std::filesystem::path("/h/.cache/app.k"));
  EXPECT_EQ(single_instance_dir(env({}), "app.k"), std::nullopt);
}

// Collects the launches the running instance took, from its serving thread.
class Launches {
 public:
  // The returned function points back to this object instead of holding a copy, so this object has
  // to exist whenever a launch arrives.
  std::function<void(LaunchMessage)> handler() {
    return [this](LaunchMessage launch) {
      std::lock_guard lock(mutex_);
      launches_.push_back(std::move(launch));
      changed_.notify_all();
    };
  }
  // Gives false when fewer than n launches came within ten seconds. The predicate is checked under
  // the lock before the first wait, so a launch that arrived before this call counts too.
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return launches_.size() >= n; });
  }
  // Returns a copy made under the lock, so the caller can compare it while the serving thread goes
  // on.
  std::vector<LaunchMessage> all() {
    std::lock_guard lock(mutex_);
    return launches_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<LaunchMessage> launches_;
};

class SingleInstanceSocket : public ::testing::Test {
 protected:
  // Passing a peer other than -1 makes one end expect a different user, which tests the refusal
  // without needing a second account. The read time-out is a tenth of the forward time-out and
  // short, so a frame that never completes costs a test little.
  SingleInstance::Options options(uid_t peer = static_cast<uid_t>(-1)) const {
    SingleInstance::Options o;
    // The folder is only named here; acquire() has to create it when a test has not done so.
    o.dir = dir.path() / "run";
    o.name = "app.korvel.desktop";
    o.peer_uid = peer;
    o.forward_timeout_ms = 3000;
    o.read_timeout_ms = 300;
    return o;
  }
  // A raw client that sends `bytes` and gives what it read back before the other end closed.
  std::string raw_exchange(const std::string& bytes) const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (dir.path() / "run" / "app.korvel.desktop.sock").string();
    // Copies the closing NUL too. The path must fit into sun_path, so this client works only with
    // the short folder of options().
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    if (!bytes.empty()) {
      // The running instance may close the connection early; without MSG_NOSIGNAL a send after
      // that could end the test process with SIGPIPE.
      EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    ::shutdown(fd, SHUT_WR);
    std::string out;
    char buffer[64];
    // Reading stops at 0, when the other end closed, and at an error, so an empty result means
    // that no answer byte came.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
  }

  testing::TempDir dir;
};

TEST_F(SingleInstanceSocket, ASecondLaunchIsHandedToTheFirst) {
  auto first = SingleInstance::acquire(options(), {{"/bin/k"}, "/"});
  ASSERT_EQ(first.role, SingleInstance::Role::Primary) << first.error;
  Launches launches;
  first.instance->serve(launches.handler());

  struct stat st {};
  ASSERT_EQ(::stat(first.instance->socket_path().c_str(), &st), 0);
  // The mask strips the file type bits; what stays must let the owner alone read and write, and
  // connecting needs write permission.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const LaunchMessage second{{"/bin/k", "korvel://open/x"}, "/home/u"};
  auto outcome = SingleInstance::acquire(options(), second);
  EXPECT_EQ(outcome.role, SingleInstance::Role::Forwarded) << outcome.error;
  ASSERT_TRUE(launches.wait_for(1));
  EXPECT_EQ(launches.all(), std::vector<LaunchMessage>{second});
}

// A runtime folder deep enough that its socket's path passes the system's 108-byte limit still
// gives one instance: the launch is handed over, the socket stays in that private folder, and the
// next instance takes over once the first ended.
TEST_F(SingleInstanceSocket, ALongRuntimeFolderStillGivesOneInstance) {
  auto o = options();
  // Each folder name stays within the usual 255-byte limit for one name, while together with the
  // socket name they add 150 characters to the temporary folder's path.
  o.dir = dir.path() / std::string(60, 'r') / std::string(60, 'u') / "run";
  // Guards the test itself: with a shorter path it would pass without reaching the long-path
  // handling.
  ASSERT_GT((o.dir / (o.name + ".sock")).string().size(), sizeof(sockaddr_un{}.sun_path));
  auto first = SingleInstance::acquire(o, {{"/bin/k"}, "/"});
  ASSERT_EQ(first.role, SingleInstance::Role::Primary) << first.error;
  Launches launches;
  first.instance->serve(launches.handler());
  struct stat st {};
  // stat() is not bound by the socket address limit, so the full path shows that the socket really
  // lies in this folder and not in some shorter substitute.
  ASSERT_EQ(::stat((o.dir / (o.name + ".sock")).c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const LaunchMessage second{{"/bin/k", "korvel://open/x"}, "/home/u"};
  auto outcome = SingleInstance::acquire(o, second);
  EXPECT_EQ(outcome.role, SingleInstance::Role::Forwarded) << outcome.error;
  ASSERT_TRUE(launches.wait_for(1));
  EXPECT_EQ(launches.all(), std::vector<LaunchMessage>{second});

  // Ending the instance has to remove the socket and free the lock before reset() returns, since
  // the next acquire() follows at once.
  first.instance.reset();
  EXPECT_FALSE(std::filesystem::exists(o.dir / (o.name + ".sock")));
  auto next = SingleInstance::acquire(o, {{"/bin/k"}, "/"});
  EXPECT_EQ(next.role, SingleInstance::Role::Primary) << next.error;
}

TEST_F(SingleInstanceSocket, TheNextInstanceTakesOverOnceTheFirstEnded) {
  auto first = SingleInstance::acquire(options(), {{"/bin/k"}, "/"});
  ASSERT_EQ(first.role, SingleInstance::Role::Primary) << first.error;
  first.instance->serve([](LaunchMessage) {});
  first.instance.reset();

  auto next = SingleInstance::acquire(options(), {{"/bin/k"}, "/"});
  EXPECT_EQ(next.role, SingleInstance::Role::Primary) << next.error;
}

TEST_F(SingleInstanceSocket, ALaunchWaitsForAnInstanceThatIsNotServingYet) {
  auto first = SingleInstance::acquire(options(), {{"/bin/k"}, "/"});
  ASSERT_EQ(first.role, SingleInstance::Role::Primary) << first.error;
  Launches launches;
  std::thread later([&] {
    // The delay is well within the 3000 ms a launch waits, so acquire() below has to wait for the
    // answer instead of giving up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    first.instance->serve(launches.handler());
  });
  auto outcome = SingleInstance::acquire(options(), {{"/bin/k", "korvel://a"}, "/"});
  // Joined before anything else is checked, because the thread uses both first and launches.
  later.join();
  EXPECT_EQ(outcome.role, SingleInstance::Role::Forwarded) << outcome.error;
  EXPECT_TRUE(launches.wait_for(1));
}

TEST_F(SingleInstanceSocket, APeerOfAnotherUserIsRefusedUnread) {
  // The running instance expects a user this test does not run as: the launch is not taken.
  auto first = SingleInstance::acquire(options(::getuid() + 1), {{"/bin/k"}, "/"});
  ASSERT_EQ(first.role, SingleInstance::Role::Primary) << first.error;
  Launches launches;
  first.instance->serve(launches.handler());

  // This launch expects its own user and so accepts the socket. The refusal comes from the running
  // instance, and the launch notices it by the missing answer.
  auto outcome = SingleInstance::acquire(options(), {{"/bin/k", "korvel://open/x"}, "/"});
  EXPECT_EQ(outcome.role, SingleInstance::Role::Failed);
  EXPECT_EQ(outcome.error, "the running instance did not take the launch");
  EXPECT_TRUE(launches.all().empty());
}

TEST_F(SingleInstanceSocket, ALaunchRefusesASocketOfAnotherUser) {
  auto first = SingleInstance::acquire(options(), {{"/bin/k"}, "/"});
  ASSERT_EQ(first.role, SingleInstance::Role::Primary) << first.error;
  Launches launches;
  first.instance->serve(launches.handler());

  // The roles are turned round: now the launch distrusts the socket's owner, and it must stop
  // before its arguments reach the other end.
  auto outcome = SingleInstance::acquire(options(::getuid() + 1), {{"/bin/k", "korvel://secret"}, "/"});
  EXPECT_EQ(outcome.role, SingleInstance::Role::Failed);
  EXPECT_EQ(outcome.error, "the socket belongs to another user");
  EXPECT_TRUE(launches.all().empty());
}

TEST_F(SingleInstanceSocket, GarbageIsDroppedAndTheInstanceKeepsServing) {
  auto first = SingleInstance::acquire(options(), {{"/bin/k"}, "/"});
  ASSERT_EQ(first.role, SingleInstance::Role::Primary) << first.error;
  Launches launches;
  first.instance->serve(launches.handler());

  // The first eight bytes, "GET / HT", already fail as a header.
  EXPECT_EQ(raw_exchange("GET / HTTP/1.1\r\n\r\n"), "");
  // A valid header announces three bytes, which arrive but are too few for the argument count.
  EXPECT_EQ(raw_exchange(std::string("KVSI\0\0\0\3abc", 11)), "");
  const std::string frame = encode_launch({{"/bin/k"}, "/"});
  EXPECT_EQ(raw_exchange(frame.substr(0, frame.size() - 1)), "");  // cut short: dropped after the wait
  // A client that connects and sends nothing must not hold up the ones after it.
  EXPECT_EQ(raw_exchange(""), "");
  EXPECT_TRUE(launches.all().empty());

  // The whole frame, sent after four failed connections, gets its answer from the same instance.
  EXPECT_EQ(raw_exchange(frame), "K");
  ASSERT_TRUE(launches.wait_for(1));
  EXPECT_EQ(launches.all().size(), 1u);
}

TEST_F(SingleInstanceSocket, AFolderOthersMayWriteIsNotUsed) {
  // Created beforehand so that acquire() meets an existing folder. The mode is set by chmod
  // because the umask would take bits away from a mode given at creation.
  std::filesystem::create_directories(dir.path() / "run");
  ::chmod((dir.path() / "run").c_str(), 0777);
  auto outcome = SingleInstance::acquire(options(), {{"/bin/k"}, "/"});
  EXPECT_EQ(outcome.role, SingleInstance::Role::Unavailable);
  EXPECT_NE(outcome.error.find("not private"), std::string::npos) << outcome.error;
}

TEST_F(SingleInstanceSocket, ASocketNameThatCanNeverFitLeavesTheProgramWithoutSingleInstance) {
  auto o = options();
  // The name alone makes 125 bytes with ".sock". Reaching the folder through a descriptor shortens
  // only the folder part, so this can never fit in 108.
  o.name = std::string(120, 'd');
  auto outcome = SingleInstance::acquire(o, {{"/bin/k"}, "/"});
  EXPECT_EQ(outcome.role, SingleInstance::Role::Unavailable);
  // 29 is the length of the fixed text; the path follows it.
  EXPECT_EQ(outcome.error.substr(0, 29), "the socket path is too long: ");
}

TEST(SecondInstance, FocusesAndForwardsTheKorvelLinks) {
  testing::TestApp t;
  auto links = std::make_shared<DeepLinks>();
  // The deep-link service reports only links of its registered schemes, so without this the first
  // of the two events below would be missing.
  links->schemes = {"korvel"};
  t.app.manage(links);
  RecordingWindows windows;

  on_second_instance(t.app, windows, {"/bin/k", "korvel://auth"}, "/home/u");
  // Once through the deep-link service's event, once from the arguments.
  EXPECT_EQ(t.shell->events(), (std::vector<FakeShell::Event>{{"korvel://deep-link", R"(["korvel://auth"])"},
                                                               {"korvel://deep-link", R"(["korvel://auth"])"}}));
  EXPECT_EQ(current_deep_links(t.app), nlohmann::json::array({"korvel://auth"}));
  ASSERT_GE(windows.calls.size(), 3u);
  // Focus comes last, once the window has been restored and shown.
  EXPECT_EQ(windows.calls.back(), "focus main");
}

TEST(SecondInstance, WithoutLinksOnlyFocuses) {
  testing::TestApp t;
  t.app.manage(std::make_shared<DeepLinks>());
  RecordingWindows windows;
  // Neither a plain option nor a link of another scheme may reach the page.
  on_second_instance(t.app, windows, {"/bin/k", "--automation", "mailto:a"}, "/");
  EXPECT_TRUE(t.shell->events().empty());
  EXPECT_EQ(windows.calls, (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
}

}  // namespace
}  // namespace korvel::desktop
