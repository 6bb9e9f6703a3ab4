/*
 * Exercises the file helpers against real files, folders, links, pipes and sockets, mostly inside
 * a temporary folder made for each test. Success is checked by reading back content, modes and
 * leftovers, failure by the exact errno where callers can see it. Several cases hand the readers a
 * wrong size or a tight limit, since the size is only a hint and the limit must hold regardless.
 */
#include "common/fs.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

#include "testsupport/temp_dir.hpp"

namespace stdfs = std::filesystem;
using namespace korvel;

TEST(Fs, AtomicWriteReplacesTargetAndLeavesNoTemporaryFile) {
  const testsupport::TempDir tmp;
  const stdfs::path& dir = tmp.path();
  fs::write_atomic(dir / "a.txt", "one", "~$tmp1");
  // The second write replaces the file itself, so the target takes on the mode of the new
  // temporary file instead of keeping 0644.
  fs::write_atomic(dir / "a.txt", "two", "~$tmp2", {.mode = 0600});
  EXPECT_EQ(fs::read_file(dir / "a.txt"), "two");
  EXPECT_FALSE(stdfs::exists(dir / "~$tmp1"));
  EXPECT_FALSE(stdfs::exists(dir / "~$tmp2"));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Fs, FailedAtomicWriteKeepsTargetAndRemovesTemporaryFile) {
  const testsupport::TempDir tmp;
  const stdfs::path& dir = tmp.path();
  stdfs::create_directories(dir / "target-is-a-folder" / "child");
  // A file cannot be renamed over a folder, so the failure comes at the last step, after the
  // temporary file was fully written. That makes the cleanup do real work.
  EXPECT_THROW(fs::write_atomic(dir / "target-is-a-folder", "x", "~$tmp"), std::system_error);
  EXPECT_FALSE(stdfs::exists(dir / "~$tmp"));
  EXPECT_TRUE(stdfs::is_directory(dir / "target-is-a-folder" / "child"));
}

TEST(Fs, AFolderLockWaitsForTheHolderAndIsFreeAgainOnceItGoes) {
  const testsupport::TempDir tmp;
  const stdfs::path& dir = tmp.path();
  auto first = std::make_unique<fs::FolderLock>(dir);
  ASSERT_TRUE(first->held());
  // Another holder opens the folder on its own, as the other program does.
  std::atomic<bool> second_held = false;
  // flock treats each open of the folder as a separate holder, so two locks in one process block
  // each other just as two programs would.
  std::thread second([&] {
    fs::FolderLock lock(dir);
    second_held = lock.held();
  });
  // Gives the thread time to reach the lock. On a slow machine the check below may pass before the
  // thread has tried, but it cannot fail wrongly.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(second_held);
  first.reset();
  // Joined before the flag is read, so the thread has stored its result by then.
  second.join();
  EXPECT_TRUE(second_held);
  // Where the folder cannot be locked the change goes ahead unlocked.
  EXPECT_FALSE(fs::FolderLock(dir / "missing").held());
}

TEST(Fs, ReadErrorsCarryTheSystemText) {
  const testsupport::TempDir tmp;
  const stdfs::path& dir = tmp.path();
  EXPECT_FALSE(fs::try_read_file(dir / "missing").has_value());
  // A folder opens without error and is refused after fstat; that EISDIR also becomes an empty
  // result.
  EXPECT_FALSE(fs::try_read_file(dir).has_value());
  try {
    fs::read_file(dir / "missing");
    FAIL();
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().message(), "No such file or directory");
    EXPECT_EQ(fs::os_error_text(e), "No such file or directory (os error 2)");
  }
}

TEST(Fs, CreateDirsAppliesModeToNewFoldersOnly) {
  const testsupport::TempDir tmp;
  const stdfs::path& dir = tmp.path();
  fs::create_dirs(dir / "a" / "b", 0700);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a" / "b").c_str(), &st), 0);
  // 0700 grants nothing to group or others, so a usual umask leaves it unchanged.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::write_in_place(dir / "file", "x");
  // Looking up "file/c" fails, so the call moves on to its parent, finds a plain file there and
  // throws ENOTDIR before creating anything.
  EXPECT_THROW(fs::create_dirs(dir / "file" / "c"), std::system_error);
}

TEST(Fs, SmallFilesAreReadOnlyWhenRegularAndWithinTheirCap) {
  const testsupport::TempDir tmp;
  const stdfs::path& dir = tmp.path();
  fs::write_in_place(dir / "ok.json", "{}");
  // The cap below is 16 bytes: 16 must still be read and 17 refused.
  fs::write_in_place(dir / "full.json", std::string(16, 'x'));
  fs::write_in_place(dir / "big.json", std::string(17, 'x'));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: opening it would block
  stdfs::create_directory_symlink("/dev", dir / "dev");
  stdfs::create_symlink("/dev/zero", dir / "zero");      // endless
  stdfs::create_symlink(dir / "ok.json", dir / "link.json");
  struct Case {
    const char* name;
    int error;  // 0: read
  };
  const Case cases[] = {{"ok.json", 0},      {"full.json", 0},    {"link.json", 0}, {"big.json", EFBIG},
                        {"fifo", EINVAL},    {"zero", EINVAL},    {"dev", EISDIR},  {"missing", ENOENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays 0 when nothing is thrown, which is how a case that should be read is told from a
    // refused one.
    int got = 0;
    try {
      fs::read_small_file(dir / c.name, 16);
    } catch (const std::system_error& e) {
      got = e.code().value();
    }
    EXPECT_EQ(got, c.error);
    EXPECT_EQ(fs::try_read_small_file(dir / c.name, 16).has_value(), c.error == 0);
  }
  EXPECT_EQ(fs::read_small_file(dir / "full.json", 16), std::string(16, 'x'));
}

TEST(Fs, ReadAllBySizeGetsTheWholeFileWhateverTheSizeSaid) {
  const testsupport::TempDir tmp;
  const stdfs::path& dir = tmp.path();
  std::string bytes;
  // The pattern repeats every 251 bytes, which does not divide the 64 KiB piece: a piece put in
  // the wrong place or read twice would not match.
  for (int i = 0; i < 100000; ++i) bytes.push_back(static_cast<char>(i % 251));
  fs::write_in_place(dir / "f", bytes);
  constexpr auto kAll = std::numeric_limits<std::size_t>::max();
  struct Case {
    const char* name;
    std::optional<std::size_t> size;
    std::size_t limit;
    int err;
    std::size_t got;
  };
  // In the last case the first read asks for 11 bytes, the next for 65536, and the third for the
  // 4453 still allowed plus one, which ends at 70001. With the size known to be 100000, one
  // request for 70001 bytes is enough to see the limit passed.
  const Case cases[] = {
      {"the size fstat gave", 100000, kAll, 0, 100000},
      {"grown since", 10, kAll, 0, 100000},
      {"shrunk since", 200000, kAll, 0, 100000},
      {"said to be empty, as /proc files are", 0, kAll, 0, 100000},
      {"no size", std::nullopt, kAll, 0, 100000},
      {"exactly the limit", 100000, 100000, 0, 100000},
      {"past the limit", 100000, 70000, EFBIG, 70001},
      {"grown past the limit", 10, 70000, EFBIG, 70001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::UniqueFd fd(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
    // The five bytes already there must survive and must not count towards the limit.
    std::string out = "kept:";
    EXPECT_EQ(fs::read_all(fd.get(), out, c.limit, c.size), c.err);
    ASSERT_EQ(out.size(), 5 + c.got);
    EXPECT_TRUE(out.starts_with("kept:"));
    EXPECT_TRUE(out.compare(5, c.got, bytes, 0, c.got) == 0);
  }
  // A file whose size says nothing of what it holds.
  EXPECT_NE(fs::read_file("/proc/self/status").find("Name:"), std::string::npos);
}

TEST(Fs, ReadIntoUsesItsBufferAgainWithoutCuttingIt) {
  const testsupport::TempDir tmp;
  const stdfs::path& dir = tmp.path();
  fs::write_in_place(dir / "long", std::string(1000, 'L'));
  fs::write_in_place(dir / "short", "abc");
  const auto read = [&](const char* name, std::string& buf, std::size_t at, std::size_t& end) {
    // A new descriptor for every call, so each read starts at the beginning of the file.
    fs::UniqueFd fd(::open((dir / name).c_str(), O_RDONLY | O_CLOEXEC));
    return fs::read_into(fd.get(), buf, at, end, std::numeric_limits<std::size_t>::max(), stdfs::file_size(dir / name));
  };
  std::string buf;
  std::size_t end = 0;
  ASSERT_EQ(read("long", buf, 0, end), 0);
  EXPECT_EQ(end, 1000u);
  // 1001 bytes: the 1000 of the file and the one extra asked for to find its end.
  const std::size_t grown = buf.size();
  ASSERT_EQ(read("short", buf, 0, end), 0);
  EXPECT_EQ(end, 3u);
  EXPECT_EQ(buf.substr(0, 4), "abcL");  // what lies past the end is left as it was
  EXPECT_EQ(buf.size(), grown);
  ASSERT_EQ(read("short", buf, 10, end), 0);
  EXPECT_EQ(end, 13u);
  // Bytes 8 and 9 and the one at 13 are still from the long file; only 10 to 12 were written over.
  EXPECT_EQ(buf.substr(8, 6), "LLabcL");
}

TEST(Fs, ReadAllStopsOneBytePastItsLimit) {
  const testsupport::TempDir tmp;
  const stdfs::path& dir = tmp.path();
  fs::write_in_place(dir / "f", std::string(100000, 'a'));
  {
    fs::UniqueFd fd(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
    std::string out;
    // No size is given here, so the reading goes in pieces: 65536 bytes, then a request for 4464 +
    // 1.
    EXPECT_EQ(fs::read_all(fd.get(), out, 70000), EFBIG);
    EXPECT_EQ(out.size(), 70001u);
  }
  fs::UniqueFd fd(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
  std::string out;
  EXPECT_EQ(fs::read_all(fd.get(), out), 0);
  EXPECT_EQ(out.size(), 100000u);
  // Moving hands the descriptor over; the moved-from wrapper holds nothing.
  fs::UniqueFd other = std::move(fd);
  // Reading the moved-from wrapper is well defined, because its move constructor takes the
  // descriptor through release().
  EXPECT_FALSE(fd);
  EXPECT_TRUE(other);
  EXPECT_EQ(other.close(), 0);
  EXPECT_EQ(other.get(), -1);
}

TEST(Fs, DirListingGivesEveryEntryButTheDotsAndOwnsItsFolder) {
  const testsupport::TempDir tmp;
  const stdfs::path& dir = tmp.path();
  stdfs::create_directories(dir / "sub");
  fs::write_in_place(dir / "a.md", "x");
  fs::write_in_place(dir / ".hidden", "x");

  std::map<std::string, unsigned char> seen;
  {
    fs::DirListing listing(dir);
    ASSERT_TRUE(listing);
    while (auto e = listing.next()) {
      unsigned char type = e->type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        // Some file systems give no type with the entry. It is then looked up relative to the
        // listing's own descriptor, without following links.
        ASSERT_EQ(::fstatat(listing.fd(), std::string(e->name).c_str(), &st, AT_SYMLINK_NOFOLLOW), 0);
        type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      // The name is copied, since the view ends with the next call of next(). A map also makes the
      // order the system lists entries in irrelevant.
      seen[std::string(e->name)] = type;
    }
    EXPECT_EQ(listing.error(), 0);
  }
  EXPECT_EQ(seen, (std::map<std::string, unsigned char>{{".hidden", DT_REG}, {"a.md", DT_REG}, {"sub", DT_DIR}}));

  // A descriptor handed over is closed with the listing.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  { fs::DirListing listing{fs::UniqueFd(fd)}; ASSERT_TRUE(listing); EXPECT_EQ(listing.fd(), fd); }
  // F_GETFD fails on a number that is no longer open, which shows the listing closed the
  // descriptor it took over.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);

  // Failures say why and list nothing.
  fs::DirListing missing(dir / "missing");
  fs::DirListing file(dir / "a.md");
  fs::DirListing none{fs::UniqueFd()};
  // Three ways to fail: no such path, a path that is no folder, and an empty wrapper. next() must
  // cope with each without a folder to read.
  for (auto [listing, error] : {std::pair{&missing, ENOENT}, std::pair{&file, ENOTDIR}, std::pair{&none, EBADF}}) {
    EXPECT_FALSE(*listing);
    EXPECT_EQ(listing->error(), error);
    EXPECT_FALSE(listing->next());
  }
}

TEST(Fs, IsEmptyFolderOnlyForAFolderWithNoEntries) {
  const testsupport::TempDir tmp;
  const stdfs::path& dir = tmp.path();
  stdfs::create_directories(dir / "empty");
  stdfs::create_directories(dir / "dotted");
  fs::write_in_place(dir / "dotted" / ".x", "");
  const std::pair<stdfs::path, bool> cases[] = {
      {dir / "empty", true}, {dir / "dotted", false}, {dir / "missing", false}, {dir / "dotted" / ".x", false}};
  // A hidden file counts as an entry. A missing path and a plain file cannot be listed, so they
  // are not empty folders either.
  for (const auto& [path, empty] : cases) EXPECT_EQ(fs::is_empty_folder(path), empty) << path;
}

TEST(Fs, WriteAllToASocketWhosePeerLeftFailsWithoutEndingTheProcess) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  fs::UniqueFd ours(pair[0]);
  // Closes the peer at once, before anything is sent.
  fs::UniqueFd{pair[1]}.reset();
  // A plain write here would raise SIGPIPE, whose default action ends the whole test process.
  EXPECT_EQ(fs::write_all(ours.get(), "after the peer left"), EPIPE);

  // Pipes and files are written as ever.
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  fs::UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
  // Short enough for the pipe to hold, so the write finishes with nobody reading yet.
  EXPECT_EQ(fs::write_all(write_end.get(), "line\n"), 0);
  std::string got;
  // The reader sees the end only once no write end is open; without this, read_all would wait
  // forever.
  write_end.reset();
  EXPECT_EQ(fs::read_all(read_end.get(), got), 0);
  EXPECT_EQ(got, "line\n");
}
