/*
 * Exercises Local against real folders on disk: path checks, listing, reading, searching, and the
 * changes that create, update, move and delete notes. Tests put files into a temporary vault
 * directly, act through a Local with a fixed clock, and then look at the disk again without going
 * through Local. Versions returned by one call are fed to later ones to show that stale changes
 * are refused. Several tests add threads, a held folder lock or a folder that keeps being swapped,
 * to check that changes stay whole and inside the vault. The scan helper that spreads work over
 * threads is also tested for cancellation.
 */
#include "internal/mcp/local.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/fs.hpp"
#include "internal/mcp/parallel.hpp"
#include "testsupport/temp_dir.hpp"

namespace korvel::mcp {
namespace {

namespace stdfs = std::filesystem;

// GoogleTest builds a new fixture for each test, so no test sees the files of another. The vault
// lies one level below the temporary folder, which leaves room beside it for things that must stay
// outside.
class TempVault : public ::testing::Test {
 protected:
  // "outside" is a sibling of the vault; tests point links at it and then check that it stays
  // empty.
  void SetUp() override {
    stdfs::create_directories(dir_);
    stdfs::create_directories(base_ / "outside");
  }

  // Replaces the whole file and makes missing parent folders. The stream is a temporary that
  // closes at the end of its statement, so the content can be read as soon as put returns. It
  // writes past Local, as another program would.
  void put(const std::string& rel, const std::string& content) {
    stdfs::path p = dir_ / rel;
    stdfs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  std::string get(const std::string& rel) { return fs::read_file(dir_ / rel); }
  // lstat looks at the name itself, so a symbolic link counts as present even when its target is
  // gone.
  bool has(const std::string& rel) {
    struct stat st {};
    return ::lstat((dir_ / rel).c_str(), &st) == 0;
  }
  // Fixes the clock so that names built from the time can be predicted: a second copy in the trash
  // gets the suffix "20260304-091500".
  std::shared_ptr<Local> open() {
    auto l = Local::new_local(dir_.string());
    l->set_clock([] {
      // 2026-03-04 09:15:00 local time
      std::tm tm{};
      // tm counts years from 1900 and months from 0, so 126 is 2026 and 2 is March. A tm_isdst of
      // -1 lets mktime work out whether daylight saving time applies.
      tm.tm_year = 126;
      tm.tm_mon = 2;
      tm.tm_mday = 4;
      tm.tm_hour = 9;
      tm.tm_min = 15;
      tm.tm_isdst = -1;
      return std::chrono::system_clock::from_time_t(std::mktime(&tm));
    });
    return l;
  }
  // Turns the outcome of a call into text that can be compared. A call that succeeds gives "(no
  // error)", so a test that expects a failure also fails when nothing is thrown.
  static std::string error_of(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }
  // Keeps the order of the notes, so comparing with a list checks the sorting as well as the
  // selection.
  static std::vector<std::string> paths(const std::vector<NoteInfo>& notes) {
    std::vector<std::string> out;
    for (const auto& n : notes) out.push_back(n.path);
    return out;
  }

  // Members are initialised in the order they are declared: base_ needs tmp_, and dir_ needs
  // base_, so these three lines must keep their order.
  korvel::testsupport::TempDir tmp_;
  const stdfs::path base_ = tmp_.path();
  const stdfs::path dir_ = base_ / "Vault";
};

using V = std::vector<std::string>;

TEST_F(TempVault, NewLocalChecksTheFolder) {
  auto l = open();
  EXPECT_EQ(l->id(), "local");
  EXPECT_EQ(l->name(), "Vault");
  EXPECT_EQ(l->kind(), "local");
  put("file.md", "x");
  EXPECT_EQ(error_of([&] { Local::new_local((dir_ / "file.md").string()); }), (dir_ / "file.md").string() + " is not a folder");
  EXPECT_NE(error_of([&] { Local::new_local((dir_ / "missing").string()); }).find("no such file or directory"),
            std::string::npos);
  stdfs::create_directory_symlink(dir_, base_ / "link");
  // A vault opened through a link reports the resolved folder as its root, not the link's own
  // path.
  EXPECT_EQ(Local::new_local((base_ / "link").string())->root(), stdfs::canonical(dir_));
}

TEST_F(TempVault, VaultIdCheck) {
  auto l = open();
  // An empty ID means the only vault there is. The ID is compared with case, so "Local" is refused
  // below.
  EXPECT_NO_THROW(l->paths(""));
  EXPECT_NO_THROW(l->paths("local"));
  EXPECT_EQ(error_of([&] { l->paths("Local"); }), R"(unknown vault "Local"; this server has only the vault "local")");
}

TEST_F(TempVault, FullRefusesPaths) {
  // Three kinds of link: "out" leads to a folder outside, "inner" to a folder within the vault,
  // and "alias.md" is itself a link to a note. Only paths through "inner" are accepted; a link as
  // the last name is refused even though its target is in the vault.
  stdfs::create_directory_symlink(base_ / "outside", dir_ / "out");
  stdfs::create_directories(dir_ / "real");
  stdfs::create_directory_symlink(dir_ / "real", dir_ / "inner");
  put("real/target.md", "t");
  stdfs::create_symlink(dir_ / "real/target.md", dir_ / "alias.md");
  auto l = open();
  struct Case {
    const char* path;
    const char* error;  // empty when allowed
  } cases[] = {
      {"Projects/.Git", "is inside a folder Korvel does not touch"},
      {"Projects/.GIT/x.md", "is not allowed"},
      {"a/node_modules/b.md", "is inside a folder Korvel does not touch"},
      {".korvel", "is inside a folder Korvel does not touch"},
      {".obsidian/app.json", "is inside a folder Korvel does not touch"},
      {"a/../b.md", "is not allowed"},
      {"a/", "is not allowed"},
      {"a./b.md", "is not allowed"},
      {"out/x.md", "leaves the vault"},
      {"out/new/deeper/x.md", "leaves the vault"},
      {"alias.md", "is a symbolic link"},
      {"notes/.hidden/a.md", ""},
      {"inner/x.md", ""},
      {"new/folder/x.md", ""},
  };
  // The whole message is compared, including the path as the caller spelled it. In
  // "out/new/deeper/x.md" the deeper folders do not exist, yet the link above them is still
  // noticed.
  for (const auto& c : cases) {
    std::string err = error_of([&] { l->full(c.path); });
    if (*c.error == 0) {
      EXPECT_EQ(err, "(no error)") << c.path;
    } else {
      EXPECT_EQ(err, std::string("the path \"") + c.path + "\" " + c.error) << c.path;
    }
  }
  // The name is given as a plain e followed by a combining accent (bytes CC 81) and comes back as
  // the single letter é (C3 A9). Both the vault path and the disk path use the composed form, so
  // two spellings cannot name two notes.
  auto r = l->full("Cafe\xcc\x81.md");
  EXPECT_EQ(r.path, "Caf\xc3\xa9.md");
  EXPECT_EQ(r.disk, l->root() / "Caf\xc3\xa9.md");
}

TEST_F(TempVault, WalkListsVisibleRegularFilesInOrder) {
  put("b.md", "b");
  put("A/z.md", "z");
  put("A/.hidden.md", "h");
  // Names starting with "~$" are left out of the listing; the test of creating and updating looks
  // for the same prefix when it checks for leftover temporary files.
  put("A/~$korvel-0123456789ab", "tmp");
  put(".git/config", "c");
  put(".trash/old.md", "o");
  put("node_modules/x/y.js", "y");
  put(".dot/x.md", "x");
  put("Node_Modules/q.md", "q");
  put("img.png", "\x89PNG");
  stdfs::create_symlink(dir_ / "b.md", dir_ / "link.md");
  stdfs::create_directory_symlink(dir_ / "A", dir_ / "linkdir");
  ASSERT_EQ(::mkfifo((dir_ / "pipe.md").c_str(), 0644), 0);
  // The byte FF cannot occur in UTF-8, so this name is not valid text and the walk skips it.
  put(std::string("bad\xff.md"), "x");
  auto l = open();
  EXPECT_EQ(l->paths(""), (V{"A/z.md", "b.md", "img.png"}));
  // Neither note contains the word "anything": the result is the set of text notes that may hold
  // links, which is why only img.png drops out, not the notes whose links match.
  EXPECT_EQ(l->link_sources("", "anything"), (V{"A/z.md", "b.md"}));
  // A FIFO named by a client is refused instead of blocking the server.
  EXPECT_NE(error_of([&] { l->read_note("", "pipe.md"); }).find("not a regular file"), std::string::npos);
}

TEST_F(TempVault, ListNotesFiltersSortsAndPages) {
  put("Projects/a.md", "#work\n");
  put("Projects/sub/b.md", "#work/x\n");
  put("Pro.md", "#Work");
  put("Other/c.md", "---\ntags: [Caf\xc3\xa9]\n---\n");
  put("Other/d.md", "#cafe");
  put("Other/pic.png", "#work");
  put("e.txt", "#work");
  auto l = open();
  ListFilter f;
  // A folder filter matches whole path parts: "Pro" finds neither "Projects/a.md" nor the file
  // "Pro.md".
  f.folder = "Pro";
  EXPECT_TRUE(l->list_notes("", f).empty());
  // Slashes at either end and differences of case are ignored in the folder filter, and subfolders
  // are included.
  f.folder = "/projects/";
  EXPECT_EQ(paths(l->list_notes("", f)), (V{"Projects/a.md", "Projects/sub/b.md"}));

  ListFilter t;
  // The leading # and the case do not matter, and a tag covers those nested below it, so "work/x"
  // is found as well. The image holds the same bytes but is not listed under the tag.
  t.tag = "#Work";
  EXPECT_EQ(paths(l->list_notes("", t)), (V{"e.txt", "Pro.md", "Projects/a.md", "Projects/sub/b.md"}));
  // Accents are folded too: the query matches "Café" from the front matter and "#cafe" from the
  // body.
  t.tag = "caf\xc3\xa9";
  EXPECT_EQ(paths(l->list_notes("", t)), (V{"Other/c.md", "Other/d.md"}));

  // Without a tag every kind is listed, ordered by key (case-folded).
  ListFilter all;
  EXPECT_EQ(paths(l->list_notes("", all)),
            (V{"e.txt", "Other/c.md", "Other/d.md", "Other/pic.png", "Pro.md", "Projects/a.md", "Projects/sub/b.md"}));
  // The offset counts from zero over the seven sorted entries, so index 5 is "Projects/a.md" and
  // the limit stops after it.
  all.offset = 5;
  all.limit = 1;
  EXPECT_EQ(paths(l->list_notes("", all)), (V{"Projects/a.md"}));
  // An offset past the end gives an empty page, not an error.
  all.offset = 50;
  EXPECT_TRUE(l->list_notes("", all).empty());

  // Newest first with ties by key; since keeps equal times.
  using namespace std::chrono;
  // Writes the same time as access and modification time. The assertion returns only from this
  // lambda, not from the whole test.
  auto set_mtime = [&](const std::string& rel, int64_t secs) {
    struct timespec ts[2] = {{secs, 0}, {secs, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / rel).c_str(), ts, 0), 0);
  };
  // Gives every file one time first, so that the order below depends on the three changed files
  // and not on how fast they were written.
  for (const char* p : {"Projects/a.md", "Projects/sub/b.md", "Pro.md", "Other/c.md", "Other/d.md", "Other/pic.png", "e.txt"}) {
    set_mtime(p, 1000);
  }
  set_mtime("Other/d.md", 3000);
  set_mtime("Pro.md", 2000);
  set_mtime("e.txt", 2000);
  ListFilter recent;
  recent.newest_first = true;
  recent.limit = 3;
  // "Other/d.md" has time 3000 and comes first; "e.txt" and "Pro.md" tie at 2000 and fall back to
  // key order, where e sorts before p.
  EXPECT_EQ(paths(l->list_notes("", recent)), (V{"Other/d.md", "e.txt", "Pro.md"}));
  ListFilter since;
  since.since = Time(seconds(2000));
  // The time limit only filters. Without newest_first the result stays in key order, so "e.txt"
  // precedes the newer "Other/d.md".
  EXPECT_EQ(paths(l->list_notes("", since)), (V{"e.txt", "Other/d.md", "Pro.md"}));

  auto notes = l->list_notes("", recent);
  EXPECT_EQ(notes[0].updated_at, Time(seconds(3000)));
  EXPECT_EQ(notes[0].size, 5);
  // The version in a listing is the one computed from the content, so it can serve as the base
  // version of a later change.
  EXPECT_EQ(notes[0].version, Local::version("#cafe"));
}

TEST_F(TempVault, ReadNote) {
  put("Folder/Note.md", "hello");
  put("image.png", "x");
  put("data.json", "{}");
  auto l = open();
  Note n = l->read_note("", "Folder/Note.md");
  EXPECT_EQ(n.path, "Folder/Note.md");
  EXPECT_EQ(n.content, "hello");
  EXPECT_EQ(n.size, 5);
  // The version is "sha256:" and the first 16 hex digits of the content's SHA-256, here that of
  // "hello". It depends on the bytes alone: reading again gives the same one, and one added
  // character changes it.
  EXPECT_EQ(n.version, "sha256:2cf24dba5fb0a30e");
  EXPECT_EQ(l->read_note("", "Folder/Note.md").version, n.version);
  put("Folder/Note.md", "hello!");
  EXPECT_NE(l->read_note("", "Folder/Note.md").version, n.version);
  EXPECT_EQ(error_of([&] { l->read_note("", "image.png"); }), "image.png is not a note (only text files can be read)");
  EXPECT_EQ(l->read_note("", "data.json").content, "{}");
  try {
    l->read_note("", "missing.md");
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_TRUE(is_not_found(e));
  }
  // A folder can carry a name that looks like a note; reading it must fail with an error of its
  // own.
  stdfs::create_directories(dir_ / "dir.md");
  EXPECT_NE(error_of([&] { l->read_note("", "dir.md"); }).find("is a directory"), std::string::npos);
}

TEST_F(TempVault, TagsAndSearch) {
  put("Meeting.md", "we meet\n#work #work/x");
  put("Notes/b.md", "Meetings and meetups\n```\n#code\n```\n#Work");
  put("Notes/c.md", "nothing");
  put("x.txt", "meet #txt");
  auto l = open();
  auto tags = l->tags("");
  // Only "work" and "work/x" remain: "#code" stands in a fenced block, and "#txt" is in a .txt
  // file, which tags does not count although list_notes can filter it by tag.
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].tag, "work");
  // Counts notes, not occurrences, and folds case: Meeting.md has "#work" and Notes/b.md has
  // "#Work", which makes 2.
  EXPECT_EQ(tags[0].notes, 2);
  EXPECT_EQ(tags[1].tag, "work/x");
  EXPECT_EQ(tags[1].notes, 1);

  auto hits = l->search("", "meet", 10);
  // "x.txt" contains the word but is not among the hits. Notes/b.md scores 2, for "Meetings" and
  // "meetups", and so comes after the 6 of Meeting.md, whose title matches too.
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].path, "Meeting.md");  // 1 + 5
  EXPECT_EQ(hits[0].title, "Meeting");
  EXPECT_EQ(hits[0].snippet, "we meet");
  EXPECT_EQ(hits[0].line, 1);
  EXPECT_EQ(hits[1].path, "Notes/b.md");
  EXPECT_EQ(l->search("", "meet", 1).size(), 1u);
  // The minus drops notes containing the word: both notes have the tag, but Notes/b.md says
  // "Meetings", so Meeting.md alone is left.
  EXPECT_EQ(l->search("", "tag:work -meetings", 10).size(), 1u);
  // Punctuation alone leaves no word to look for, which is an error and not an empty result.
  EXPECT_EQ(error_of([&] { l->search("", "?!", 10); }), "enter something to search for");
  EXPECT_EQ(error_of([&] { l->search_knowledge_base({}, "x", 1); }),
            "the knowledge base is only on the remote server (" + remote_host() + "): not available here");
  try {
    l->list_drive_references("");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "drive references are only on the remote server: not available here");
    EXPECT_TRUE(is_not_available(e));
  }
}

TEST_F(TempVault, ScansOfManyNotesAreCompleteAndOrdered) {
  // Enough notes that the scans spread over several threads.
  for (int i = 0; i < 300; ++i) {
    std::string body = "note " + std::to_string(i) + " #all";
    if (i % 3 == 0) body += " #third meet";
    if (i % 10 == 0) body += " meet meet";
    // Starting at 1000 keeps every name four digits long, so that sorting by text is also sorting
    // by number.
    put("n/" + std::to_string(1000 + i) + ".md", body);
  }
  auto l = open();
  auto tags = l->tags("");
  ASSERT_EQ(tags.size(), 2u);
  EXPECT_EQ(tags[0].notes, 300);
  EXPECT_EQ(tags[1].notes, 100);
  ListFilter f;
  f.tag = "third";
  EXPECT_EQ(l->list_notes("", f).size(), 100u);
  auto hits = l->search("", "meet", 1000);
  // Of 300 notes, 100 have a number divisible by 3 and 30 by 10. Ten of those 30 are divisible by
  // 3 as well and already counted, so 20 are added.
  ASSERT_EQ(hits.size(), 100u + 20u);
  // Score 3 for i % 30 == 0, 2 for the other tens, 1 for the other thirds; ties by path.
  EXPECT_EQ(hits[0].path, "n/1000.md");
  EXPECT_EQ(hits[1].path, "n/1030.md");
  EXPECT_EQ(hits[10].path, "n/1010.md");
  for (size_t i = 1; i < hits.size(); ++i) {
    // Ten notes score 3 (indexes 0 to 9), twenty score 2 (10 to 29) and the rest score 1. At 10
    // and 30 the score drops and the paths start over, so the order is not compared there.
    if (i != 10 && i != 30) {
      EXPECT_LT(hits[i - 1].path, hits[i].path) << i;
    }
  }
}

// A scan stops taking items once the call it works for is cancelled (only the items already
// started finish) and throws, in every thread it spreads over; without a cancelled call it runs to
// the end.
TEST(ParallelForCancellation, StopsTakingItemsOnceTheCallIsCancelled) {
  constexpr size_t n = 100000;
  std::atomic<size_t> ran{0};
  parallel_for(n, [&](size_t) { ++ran; }, 1);
  EXPECT_EQ(ran.load(), n);

  const cancel::Context call = cancel::Context::background().with_cancel();
  // The call is not passed to parallel_for; this scope is what ties the scan to it, and it must be
  // alive while the scan runs.
  CancelScope scope(&call);
  ran = 0;
  std::atomic<size_t> started_after_cancel{0};
  EXPECT_THROW(parallel_for(
                   n,
                   [&](size_t i) {
                     // The check comes before the cancel, so item 100 does not count itself as
                     // started after the cancellation.
                     if (call.done()) ++started_after_cancel;
                     if (i == 100) call.cancel();
                     ++ran;
                   },
                   1),
               cancel::Canceled);
  EXPECT_LT(ran.load(), n);
  // A worker may already have taken an item when the call is cancelled, but takes no further one,
  // so there is at most one such item per worker.
  EXPECT_LE(started_after_cancel.load(), parallel_workers(n, 1));
}

TEST_F(TempVault, CreateAndUpdate) {
  put("Notes/A.md", "a");
  put("notes/.hidden.md", "h");
  auto l = open();
  // "notes/a.md" differs from the existing "Notes/A.md" only in case and counts as taken, even on
  // a disk that would keep both.
  EXPECT_THROW(l->create_note("", "notes/a.md", "x"), AlreadyExistsError);
  // A hidden note does not show up in listings, but its name is still taken and its content must
  // not be replaced.
  EXPECT_THROW(l->create_note("", "notes/.hidden.md", "x"), AlreadyExistsError);
  EXPECT_EQ(error_of([&] { l->create_note("", "x.pdf", "x"); }), "notes need a text extension such as .md");
  // Missing parent folders are made on the way.
  NoteInfo ni = l->create_note("", "Inbox/new/x.md", "new");
  EXPECT_EQ(ni.path, "Inbox/new/x.md");
  EXPECT_EQ(ni.version, Local::version("new"));
  EXPECT_EQ(get("Inbox/new/x.md"), "new");
  EXPECT_EQ(l->create_note("", "x.txt", "t").path, "x.txt");

  NoteInfo up = l->update_note("", "Inbox/new/x.md", "second", ni.version);
  EXPECT_EQ(get("Inbox/new/x.md"), "second");
  // ni.version became stale with the update above. The error carries the present version, and the
  // check of the file below shows that the refused text was not written.
  try {
    l->update_note("", "Inbox/new/x.md", "third", ni.version);
    FAIL();
  } catch (const ConflictError& e) {
    EXPECT_EQ(e.current(), up.version);
    EXPECT_EQ(std::string(e.what()), "the note changed since base_version_id (it is now at version " + up.version +
                                         "); read it again and retry");
  }
  EXPECT_EQ(get("Inbox/new/x.md"), "second");
  // An update never creates a note, not even when the empty base version asks for no check.
  EXPECT_THROW(l->update_note("", "missing.md", "x", ""), NotFoundError);
  EXPECT_FALSE(has("missing.md"));
  // No temporary files are left behind.
  for (const auto& e : stdfs::recursive_directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().rfind("~$", 0), std::string::npos) << e.path();
  }
}

TEST_F(TempVault, ConcurrentUpdatesAllLand) {
  put("log.md", "");
  auto l = open();
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::atomic<int> landed{0};
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference and lives until the joins below.
    threads.emplace_back([&, i] {
      // A thread that loses the race gets a conflict, reads the new text and tries again. The
      // bound on attempts makes a broken update end in a failed count instead of an endless loop.
      for (int attempt = 0; attempt < 1000; ++attempt) {
        Note n = l->read_note("", "log.md");
        try {
          l->update_note("", "log.md", n.content + "line " + std::to_string(i) + "\n", n.version);
          ++landed;
          return;
        } catch (const ConflictError&) {
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  // If the version check and the write were not one step, two threads could both pass the check
  // and one line would be lost even though all eight reported success.
  EXPECT_EQ(landed.load(), kThreads);
  std::string text = get("log.md");
  for (int i = 0; i < kThreads; ++i) EXPECT_NE(text.find("line " + std::to_string(i) + "\n"), std::string::npos);
}

TEST_F(TempVault, ChangesWaitForTheFolderLockOfAnotherProgramAndCheckAfterIt) {
  // The desktop program holds the vault folder's lock from its check to its rename; an update that
  // read the note before it waits, then finds the desktop's text and refuses the old version.
  put("n.md", "one");
  auto l = open();
  const std::string read = l->read_note("", "n.md").version;
  // Held through a pointer so that the lock can be released in the middle of the test, while the
  // other thread is waiting.
  auto desktop = std::make_unique<fs::FolderLock>(dir_);
  std::atomic<bool> done = false;
  std::string outcome;
  std::thread update([&] {
    try {
      l->update_note("", "n.md", "one\nai line\n", read);
      outcome = "written";
    } catch (const ConflictError&) {
      outcome = "conflict";
    }
    done = true;
  });
  // Gives the update time to reach the lock. It must not be finished afterwards, since the lock is
  // still held.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done);
  put("n.md", "one typed");
  desktop.reset();
  // The join comes before outcome is read: it is a plain string written by the other thread.
  update.join();
  EXPECT_EQ(outcome, "conflict");
  EXPECT_EQ(get("n.md"), "one typed");
}

TEST_F(TempVault, MoveNote) {
  put("a.md", "a");
  put("B.md", "b");
  auto l = open();
  // "b.md" collides with the existing "B.md" because names are compared without case.
  EXPECT_THROW(l->move_note("", "a.md", "b.md", ""), AlreadyExistsError);
  EXPECT_EQ(error_of([&] { l->move_note("", "a.md", "a.png", ""); }), "notes need a text extension such as .md");
  // Changing only the case of a note's own name is allowed: the name it collides with is its own.
  EXPECT_EQ(l->move_note("", "a.md", "A.md", "").path, "A.md");
  EXPECT_TRUE(has("A.md"));
  EXPECT_FALSE(has("a.md"));
  EXPECT_EQ(l->move_note("", "A.md", "Deep/er/c.md", Local::version("a")).path, "Deep/er/c.md");
  // With a wrong version the move is refused and the note stays where it was.
  EXPECT_THROW(l->move_note("", "Deep/er/c.md", "x.md", "sha256:0000000000000000"), ConflictError);
  EXPECT_TRUE(has("Deep/er/c.md"));

  // On a case-sensitive disk the other spelling can be a different note: never replaced.
  put("n.md", "lower");
  put("N.md", "upper");
  EXPECT_THROW(l->move_note("", "n.md", "N.md", ""), AlreadyExistsError);
  EXPECT_EQ(get("N.md"), "upper");
  EXPECT_EQ(get("n.md"), "lower");
}

TEST_F(TempVault, DeleteNoteIntoTrash) {
  auto l = open();
  l->create_note("", "Inbox/Idea.md", "one");
  EXPECT_THROW(l->delete_note("", "Inbox/Idea.md", "sha256:0000000000000000"), ConflictError);
  EXPECT_TRUE(has("Inbox/Idea.md"));
  // The trash keeps the note's folder path, so "Inbox/Idea.md" lands in ".trash/Inbox/Idea.md".
  l->delete_note("", "Inbox/Idea.md", Local::version("one"));
  EXPECT_FALSE(has("Inbox/Idea.md"));
  EXPECT_EQ(get(".trash/Inbox/Idea.md"), "one");
  l->create_note("", "Inbox/Idea.md", "two");
  l->delete_note("", "Inbox/Idea.md", "");
  // The plain name is taken by the first copy, so the second gets the time from the fixed clock
  // before its extension.
  EXPECT_EQ(get(".trash/Inbox/Idea 20260304-091500.md"), "two");
  // A third deletion within the same second keeps both earlier copies.
  l->create_note("", "Inbox/Idea.md", "three");
  l->delete_note("", "Inbox/Idea.md", "");
  EXPECT_EQ(get(".trash/Inbox/Idea.md"), "one");
  EXPECT_EQ(get(".trash/Inbox/Idea 20260304-091500.md"), "two");
  EXPECT_EQ(get(".trash/Inbox/Idea 20260304-091500 2.md"), "three");
  // The trash stays out of every listing.
  EXPECT_TRUE(l->paths("").empty());
  EXPECT_THROW(l->delete_note("", "Inbox/Idea.md", ""), NotFoundError);
}

TEST_F(TempVault, TrashThatLeadsOutIsRefused) {
  put("a.md", "a");
  put("Sub/b.md", "b");
  auto l = open();
  // Here the trash itself is a link to the outside. The deletion must fail before the note moves,
  // so the note is still in place and "outside" is empty.
  stdfs::create_directory_symlink(base_ / "outside", dir_ / ".trash");
  EXPECT_NE(error_of([&] { l->delete_note("", "a.md", ""); }).find("symbolic link"), std::string::npos);
  EXPECT_TRUE(has("a.md"));
  EXPECT_TRUE(stdfs::is_empty(base_ / "outside"));

  stdfs::remove(dir_ / ".trash");
  stdfs::create_directories(dir_ / ".trash");
  // Now the trash is a real folder but the subfolder in it is a link, so each folder on the way
  // has to be checked, not just the first.
  stdfs::create_directory_symlink(base_ / "outside", dir_ / ".trash/Sub");
  EXPECT_NE(error_of([&] { l->delete_note("", "Sub/b.md", ""); }).find("symbolic link"), std::string::npos);
  EXPECT_TRUE(has("Sub/b.md"));
  // A link at the final name is only a taken name: the folder goes beside it, never through it.
  EXPECT_EQ(l->delete_folder("", "Sub"), 1);
  EXPECT_TRUE(has(".trash/Sub 20260304-091500/b.md"));
  EXPECT_TRUE(stdfs::is_empty(base_ / "outside"));
}

TEST_F(TempVault, Folders) {
  put("Projects/a.md", "a");
  put("Projects/b.md", "b");
  put("Projects/Sub/c.md", "c");
  put("Projects/.hidden", "h");
  put("Taken/x.md", "x");
  auto l = open();
  EXPECT_EQ(error_of([&] { l->move_folder("", "Projects", "Projects/Old"); }), "a folder cannot move into itself");
  // The target differs only in case, so it counts as the same folder and is refused like a target
  // below it.
  EXPECT_EQ(error_of([&] { l->move_folder("", "Projects", "projects"); }), "a folder cannot move into itself");
  EXPECT_EQ(error_of([&] { l->move_folder("", "Projects", "Taken"); }), "\"Taken\" already exists; pick another path");
  EXPECT_EQ(error_of([&] { l->move_folder("", "Projects", "a/../b"); }), "the folder \"a/../b\" is not allowed");
  EXPECT_EQ(error_of([&] { l->move_folder("", "Nope/", "X"); }), "no folder at \"Nope/\"; use list_notes to find it");
  EXPECT_EQ(error_of([&] { l->move_folder("", "Projects/a.md", "X"); }),
            "no folder at \"Projects/a.md\"; use list_notes to find it");
  // The result counts the three visible notes. The hidden file is not counted but moves along,
  // since the folder moves as a whole.
  EXPECT_EQ(l->move_folder("", "/Projects/", "Archive/Projects"), 3);
  EXPECT_TRUE(has("Archive/Projects/.hidden"));
  EXPECT_TRUE(has("Archive/Projects/Sub/c.md"));

  EXPECT_EQ(l->delete_folder("", "Archive/Projects"), 3);
  EXPECT_TRUE(has(".trash/Archive/Projects/.hidden"));
  put("Archive/Projects/new.md", "n");
  // The second folder of this name goes to the trash under a name with the time; it is not merged
  // into the one already there, whose notes stay untouched.
  EXPECT_EQ(l->delete_folder("", "Archive/Projects"), 1);
  EXPECT_TRUE(has(".trash/Archive/Projects 20260304-091500/new.md"));
  EXPECT_TRUE(has(".trash/Archive/Projects/Sub/c.md"));
}

// A folder swapped back and forth with a link to a place outside while notes are created in it and
// moved into it: each note lands in the vault or the call fails; nothing (no note, no temporary
// file) is ever made outside.
TEST_F(TempVault, FolderSwappedForALinkNeverLeadsChangesOutside) {
  stdfs::create_directories(dir_ / "sub");
  stdfs::create_directory_symlink(base_ / "outside", dir_ / "swap");
  for (int i = 0; i < 150; ++i) {
    const std::string n = std::to_string(i);  // named: GCC 12 -O3 misreads "m" + a temporary
    put("m" + n + ".md", "m");
  }
  put("spare.md", "s");
  auto l = open();
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string a = (dir_ / "sub").string(), b = (dir_ / "swap").string();
    while (!stop) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  // Makes 300 notes and, on every even i, moves one of m0 to m149. Errors are ignored because a
  // call may meet the link at any moment and refuse; the test only cares where files end up.
  for (int i = 0; i < 300; ++i) {
    try {
      l->create_note("", "sub/n" + std::to_string(i) + ".md", "x");
    } catch (const std::exception&) {
    }
    if (i % 2 == 0) {
      try {
        l->move_note("", "m" + std::to_string(i / 2) + ".md", "sub/m" + std::to_string(i / 2) + ".md", "");
      } catch (const std::exception&) {
      }
    }
  }
  // Swapping has to stop before the checks, or the names could change between finding the real
  // folder and using it.
  stop = true;
  swapper.join();
  // Whichever of the two is the real folder now takes notes as before.
  const std::string real = stdfs::is_symlink(dir_ / "sub") ? "swap" : "sub";
  EXPECT_EQ(l->create_note("", real + "/after.md", "x").path, real + "/after.md");
  EXPECT_EQ(l->move_note("", "spare.md", real + "/spare.md", "").path, real + "/spare.md");
  std::vector<std::string> outside;
  for (const auto& e : stdfs::recursive_directory_iterator(base_ / "outside")) outside.push_back(e.path().filename());
  // The text after << is evaluated only if the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(outside.empty()) << outside.size() << " files outside, the first " << outside.front();
}

}  // namespace
}  // namespace korvel::mcp
