// Figures for the companion's sync state file on generated states of 5,000 to 100,000 files:
// reading it (as every sync and every start of watch mode does) and writing it, each printed
// beside its goal, with the library's plain order-keeping parse of the same text as a reference.
// Each is shown as wall time and as the thread's CPU time, which other load on the machine does
// not inflate. It reports; it does not judge.
//
//   kv_state_bench [--max N]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "bench/fixtures/measure.hpp"
#include "common/fs.hpp"
#include "internal/apiclient/json.hpp"
#include "internal/syncclient/state.hpp"

namespace {

using korvel::apiclient::Uuid;
using korvel::bench::Clock;
using korvel::bench::ms_since;
using korvel::syncclient::Entry;
using korvel::syncclient::State;

Uuid random_id(std::mt19937_64& rng) {
  static const char hex[] = "0123456789abcdef";
  std::string s = "xxxxxxxx-xxxx-7xxx-8xxx-xxxxxxxxxxxx";
  for (char& c : s) {
    if (c == 'x') c = hex[rng() % 16];
  }
  return Uuid::parse(s);
}

State generated(int files, std::mt19937_64& rng) {
  State st;
  st.vault_id = random_id(rng);
  st.cursor = files * 3;
  for (int i = 0; i < files; ++i) {
    Entry e;
    e.file_id = random_id(rng);
    e.version_id = random_id(rng);
    e.path = "Folder " + std::to_string(i % 97) + "/Note number " + std::to_string(i) + ".md";
    e.deleted = i % 50 == 0;
    if (!e.deleted) {
      for (int h = 0; h < 64; ++h) e.hash += "0123456789abcdef"[rng() % 16];
    }
    st.files[e.file_id.str()] = e;
  }
  return st;
}

}  // namespace

int main(int argc, char** argv) {
  int max = 100000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--max") == 0) max = std::atoi(argv[i + 1]);
  }
  double load[3] = {};
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = load[1] = load[2] = 0;
    std::fclose(f);
  }
  std::printf("load average %.1f %.1f %.1f\n", load[0], load[1], load[2]);
  std::printf("%-8s %8s %12s %12s %12s %12s %16s   %s\n", "files", "MB", "read ms", "read cpu", "write ms", "write cpu",
              "plain parse ms", "goal");
  const auto folder = korvel::bench::make_temp_folder("kv-state-bench");
  const std::string path = (folder / "sync" / "state.json").string();
  std::mt19937_64 rng(7);
  for (int files : {5000, 10000, 20000, 40000, 100000}) {
    if (files > max) break;
    const State st = generated(files, rng);
    auto t0 = Clock::now();
    double c0 = korvel::bench::thread_cpu_ms();
    st.save(path);
    const double write_ms = ms_since(t0), write_cpu = korvel::bench::thread_cpu_ms() - c0;
    const std::string text = korvel::fs::read_file(path);
    t0 = Clock::now();
    c0 = korvel::bench::thread_cpu_ms();
    const State back = korvel::syncclient::load_state(path, st.vault_id);
    const double read_ms = ms_since(t0), read_cpu = korvel::bench::thread_cpu_ms() - c0;
    if (back.files != st.files) {
      std::fprintf(stderr, "the state read back differs from the one written\n");
      return 1;
    }
    // The library's own order-keeping parse scans every earlier key on each insert: shown up to
    // 20,000 files, past which it takes minutes.
    std::string plain = "skipped";
    if (files <= 20000) {
      t0 = Clock::now();
      auto j = korvel::apiclient::ojson::parse(text);
      plain = std::to_string(static_cast<long>(ms_since(t0)));
    }
    std::printf("%-8d %8.1f %12.1f %12.1f %12.1f %12.1f %16s   %s\n", files, text.size() / 1048576.0, read_ms, read_cpu,
                write_ms, write_cpu, plain.c_str(),
                files == 100000 ? "read and write under 1000 ms each" : "linear in the files");
    std::fflush(stdout);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
