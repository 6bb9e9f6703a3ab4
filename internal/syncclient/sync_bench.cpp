// Figures for the sync engine against the Node test server on loopback (reports, never gates):
// first upload of 2,500 files, a no-change sync of 10,000 files (or --files N) beside hashing the
// same folder with the system's tools, a folder move of a tenth of those files, and merge3 on a 20,000-line file,
// each with the process's peak resident memory so far. The no-change sync is measured --rounds
// times (3 unless told), in wall time and in CPU time, which other load on the machine does not
// inflate the way it inflates wall time.
//   kv_sync_bench [--files N] [--rounds R]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "bench/fixtures/measure.hpp"
#include "internal/merge/merge.hpp"
#include "internal/syncclient/testing/sync.hpp"

using namespace korvel;
using namespace korvel::synctest;

namespace {

long peak_kib() {
  struct rusage ru {};
  ::getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

template <class F>
double measure(const char* what, F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%-40s %10.1f ms   peak RSS %7ld KiB\n", what, ms, peak_kib());
  std::fflush(stdout);
  return ms;
}

struct Cost {
  double wall_ms = 0;
  double cpu_ms = 0;
};

// Hashing every file of the folder with the system's tools, which a no-change sync does too.
Cost hash_all_with_tools(const stdfs::path& dir) {
  const double cpu0 = bench::children_cpu_ms();
  auto t0 = std::chrono::steady_clock::now();
  const std::string command = "find '" + dir.string() + "' -type f -print0 | xargs -0 sha256sum > /dev/null";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "find | xargs sha256sum failed\n");
  return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(),
          bench::children_cpu_ms() - cpu0};
}

std::string note(std::mt19937& rng, int i) {
  std::string s = "# Note " + std::to_string(i) + "\n\n";
  int lines = 5 + static_cast<int>(rng() % 20);
  for (int l = 0; l < lines; ++l) s += "Line " + std::to_string(l) + " of note " + std::to_string(i) + " #tag" + std::to_string(rng() % 50) + "\n";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 10000, rounds = 3;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--files") == 0) files = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  if (!testsupport::TestServerProcess::available()) {
    std::fprintf(stderr, "node or the test server is missing\n");
    return 1;
  }
  testsupport::TestServerProcess server(base_state());
  auto root = stdfs::temp_directory_path() / ("kv-sync-bench-" + std::to_string(::getpid()));
  stdfs::remove_all(root);
  std::mt19937 rng(42);
  {
    Device d(server.url(), root, "first");
    for (int i = 0; i < 2500; ++i) d.put("n/" + std::to_string(i) + ".md", note(rng, i));
    measure("first upload of 2,500 files", [&] { d.sync(); });
  }
  {
    Device d(server.url(), root, "big");
    for (int i = 0; i < files; ++i) d.put(numbered("f", i % 100) + numbered("/", i) + ".md", note(rng, i));
    const std::string count = std::to_string(files) + " files";
    measure(("first upload of " + count).c_str(), [&] { d.sync(); });
    // Taking turns with the system's tools, so that load on the machine falls on both alike.
    for (int round = 0; round < rounds; ++round) {
      const double cpu0 = bench::process_cpu_ms();
      const double sync_ms = measure(("no-change sync of " + count).c_str(), [&] { d.sync(); });
      const double sync_cpu = bench::process_cpu_ms() - cpu0;
      const Cost tools = hash_all_with_tools(d.dir);
      std::printf("  find | xargs sha256sum on the folder %10.1f ms   sync / tools %.2f (goal: at most 1.3)\n",
                  tools.wall_ms, sync_ms / tools.wall_ms);
      std::printf("  CPU: sync %.1f ms, tools %.1f ms        sync / tools %.2f (goal: at most 1.3)\n", sync_cpu,
                  tools.cpu_ms, sync_cpu / tools.cpu_ms);
    }
    stdfs::create_directories(d.dir / "moved");
    for (int i = 0; i < 10; ++i) stdfs::rename(d.dir / ("f" + std::to_string(i)), d.dir / "moved" / ("f" + std::to_string(i)));
    measure(("folder move of " + std::to_string(files / 10) + " files").c_str(), [&] { d.sync(); });
  }
  {
    std::string base, ours, theirs;
    for (int i = 0; i < 20000; ++i) {
      std::string line = "line " + std::to_string(i) + " some text of the note\n";
      base += line;
      ours += (i % 100 == 10) ? "ours " + line : line;
      theirs += (i % 100 == 60) ? "theirs " + line : line;
    }
    bool ok = false;
    measure("Merge3, 20,000 lines, 400 edits a side", [&] { ok = merge::merge3(base, ours, theirs).second; });
    std::printf("  merged: %s\n", ok ? "yes" : "refused");
  }
  stdfs::remove_all(root);
  return 0;
}
