// Figures for the note index on a generated 10,000-note vault: cold and warm sync, a one-path
// update, and search latency for each kind of query, each beside ripgrep scanning the same files
// for the same words. It reports; it does not judge.
//
//   kv_index_bench [--vault DIR] [--notes N] [--runs N]
//
// Without --vault the vault is generated into a temporary folder and removed afterwards.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench/fixtures/measure.hpp"
#include "bench/fixtures/note_vault.hpp"
#include "common/utf8.hpp"
#include "desktop/src/noteindex/lock.hpp"
#include "desktop/src/noteindex/parse.hpp"
#include "desktop/src/noteindex/search.hpp"
#include "desktop/src/noteindex/sync.hpp"

namespace {

namespace stdfs = std::filesystem;
using korvel::bench::Clock;
using korvel::bench::ms_since;
using korvel::bench::process_cpu_ms;
using korvel::bench::thread_cpu_ms;
using korvel::bench::Stats;
using korvel::bench::stats;
using korvel::bench::time_shell;
using korvel::desktop::noteindex::open_note_index;

}  // namespace

int main(int argc, char** argv) {
  stdfs::path vault;
  int notes = 10000;
  int runs = 200;
  // A flag that needs a value but comes last, such as a bare --runs, fails the i + 1 < argc test
  // and ends in the usage branch, before any folder has been made.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--vault" && i + 1 < argc) vault = argv[++i];
    else if (a == "--notes" && i + 1 < argc) notes = std::atoi(argv[++i]);
    else if (a == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
    else {
      std::cerr << "usage: kv_index_bench [--vault DIR] [--notes N] [--runs N]\n";
      return 2;
    }
  }
  // Must be read before the next line fills in the path. It decides at the end whether the vault
  // is removed, so a folder named with --vault is kept.
  const bool own_vault = vault.empty();
  if (own_vault) vault = korvel::bench::make_temp_folder("kv-bench-vault");
  const stdfs::path data = korvel::bench::make_temp_folder("kv-bench-index");

  korvel::bench::NoteVaultOptions options;
  options.notes = notes;
  auto start = Clock::now();
  // The generator runs for a --vault folder too, so that folder gets written to and is not
  // measured as it was found.
  const auto generated = korvel::bench::generate_note_vault(vault, options);
  std::printf("vault: %s, %d notes + %d attachments, %.1f MB, generated in %.0f ms\n", vault.c_str(), options.notes,
              options.attachments, static_cast<double>(generated.total_bytes) / 1e6, ms_since(start));
  // Without rg the index figures are still measured; the rg column and the ratio then print as 0.
  const bool have_rg = std::system("command -v rg > /dev/null 2>&1") == 0;

  const auto files = korvel::desktop::vault_files();
  // Where a cold sync's time goes: the walk, reading the notes, parsing them.
  {
    start = Clock::now();
    const auto walked = files.walk(vault);
    const double walk_ms = ms_since(start);
    std::vector<std::string> texts;
    // The texts stay in memory so that the parse loop below does no file reading and the two times
    // do not mix.
    start = Clock::now();
    for (const auto& f : walked)
      if (korvel::desktop::noteindex::is_note_path(f.name)) texts.push_back(*files.read(vault, f.name));
    const double read_ms = ms_since(start);
    start = Clock::now();
    size_t links = 0;
    // Turning the bytes into valid UTF-8 happens inside the timed loop, hence "decode+parse" in
    // the printed line.
    for (size_t i = 0; i < texts.size(); ++i)
      links += korvel::desktop::noteindex::parse_note("x.md", korvel::utf8::lossy(texts[i])).links.size();
    const double parse_ms = ms_since(start);
    std::printf("cold sync parts: walk %.1f ms, read %.1f ms, decode+parse %.1f ms (%zu links)\n", walk_ms, read_ms,
                parse_ms, links);
  }
  // Cold: a new, empty database each time.
  std::vector<double> cold, cold_thread_cpu, cold_process_cpu;
  // Only the database is cold: the steps above have just read the notes, so the system probably
  // still has them cached. The first file, cold0.sqlite, is used again for the warm runs.
  for (int i = 0; i < 3; ++i) {
    const auto file = data / ("cold" + std::to_string(i) + ".sqlite");
    auto db = open_note_index(file);
    // Taken after the database is open, so opening it is not counted. Process time above thread
    // time is work done on other threads: 300 ms against 1,200 ms would mean 900 ms spent outside
    // the calling thread.
    const double thread0 = thread_cpu_ms(), process0 = process_cpu_ms();
    const auto report = korvel::desktop::noteindex::sync_index(*db, vault, files);
    cold_thread_cpu.push_back(thread_cpu_ms() - thread0);
    cold_process_cpu.push_back(process_cpu_ms() - process0);
    // Wall time is the sync's own figure from its report, while the CPU times are taken around the
    // call.
    cold.push_back(static_cast<double>(report.ms));
    if (i == 0)
      std::printf("cold index_sync: indexed %llu, total %llu\n", static_cast<unsigned long long>(report.indexed),
                  static_cast<unsigned long long>(report.total));
  }
  const Stats cold_s = stats(cold);
  // The median is in milliseconds, so it is divided by 1000 first: 10,000 notes in 500 ms is
  // 10,000 / 0.5 = 20,000 notes/s.
  std::printf("cold index_sync        p50 %8.1f ms   min %8.1f ms   (%.0f notes/s)\n", cold_s.p50, cold_s.min,
              notes / (cold_s.p50 / 1000.0));
  std::printf("  cpu: writer thread p50 %.0f ms, whole process p50 %.0f ms\n", stats(cold_thread_cpu).p50,
              stats(cold_process_cpu).p50);

  // Already filled by the first cold run. Nothing has changed in the vault since, so each sync
  // below should index 0 notes; any other count means the figure is not for a no-change sync, and
  // a warning is printed.
  auto db = open_note_index(data / "cold0.sqlite");
  std::vector<double> warm;
  for (int i = 0; i < 20; ++i) {
    start = Clock::now();
    const auto report = korvel::desktop::noteindex::sync_index(*db, vault, files);
    warm.push_back(ms_since(start));
    if (report.indexed != 0) std::printf("warning: warm sync indexed %llu\n", static_cast<unsigned long long>(report.indexed));
  }
  const Stats warm_s = stats(warm);
  std::printf("warm no-change sync    p50 %8.1f ms   p95 %8.1f ms\n", warm_s.p50, warm_s.p95);

  const std::string one = generated.note_paths[generated.note_paths.size() / 2];
  std::vector<double> update;
  for (int i = 0; i < 20; ++i) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the clock starts. Each round adds a different line, so every update meets new
    // content.
    std::ofstream(vault / one, std::ios::app) << "\nappended line " << i << " #touched\n";
    start = Clock::now();
    korvel::desktop::noteindex::update_index(*db, vault, files, {one});
    update.push_back(ms_since(start));
  }
  const Stats update_s = stats(update);
  std::printf("index_update one path  p50 %8.1f ms   p95 %8.1f ms\n", update_s.p50, update_s.p95);

  struct Query {
    const char* kind;
    std::string text;
    std::string rg;  // the same words through ripgrep over the same files
  };
  // The commands below go through a shell, so a folder name with spaces or quotes must be quoted
  // once here.
  const std::string v = korvel::bench::shell_quote(vault.string());
  // A pipeline stands in for a query with two conditions: the first rg lists the files holding one
  // word, and xargs passes just those to the second. The -d '\n' option splits the list at line
  // ends only, which keeps paths with spaces whole.
  const std::vector<Query> queries = {
      {"term", "meridian", "rg -i -l -F -g '*.md' meridian " + v},
      {"two terms", "meridian line", "rg -i -l -F -g '*.md' meridian " + v + " | xargs -d '\\n' rg -i -l -F line"},
      {"phrase", "\"quarterly review\"", "rg -i -l -F -g '*.md' 'quarterly review' " + v},
      {"tag", "tag:project/alpha", "rg -l -F -g '*.md' '#project/alpha' " + v},
      {"path", "path:journal meridian", "rg -i -l -F -g '**/journal/**/*.md' meridian " + v},
      {"exclusion", "review -quarterly",
       "rg -i -l -F -g '*.md' review " + v + " | xargs -d '\\n' rg -i -F --files-without-match quarterly"},
  };

  std::printf("\n%-10s %-24s %6s %10s %10s %12s %8s\n", "query", "text", "hits", "p50 ms", "p95 ms", "rg p50 ms",
              "rg/p95");
  for (const auto& q : queries) {
    std::vector<double> times;
    size_t hits = 0;
    for (int i = 0; i < runs; ++i) {
      start = Clock::now();
      // The search fetches note text through this callback, so file reads made that way are part
      // of the measured latency.
      const auto result = korvel::desktop::noteindex::search_notes(
          *db, q.text, 50, [&](const std::string& path) { return files.read(vault, path); });
      times.push_back(ms_since(start));
      hits = result.size();
    }
    const Stats s = stats(times);
    double rg = 0;
    if (have_rg) {
      std::vector<double> rg_times;
      // Five runs are enough for a median here; the index gets the full --runs count because its
      // p95 is reported too.
      for (int i = 0; i < 5; ++i) rg_times.push_back(time_shell(q.rg));
      rg = stats(rg_times).p50;
    }
    // The ratio sets rg's median against the index's p95, not its median, so it leans against the
    // index: 30 ms over 1.5 ms prints as 20x.
    std::printf("%-10s %-24s %6zu %10.2f %10.2f %12.1f %8.0fx\n", q.kind, q.text.c_str(), hits, s.p50, s.p95, rg,
                s.p95 > 0 ? rg / s.p95 : 0.0);
  }

  // Close the database before its folder is deleted. The error_code overloads keep a failed
  // removal from throwing, so the benchmark still exits with 0.
  db.reset();
  std::error_code ec;
  stdfs::remove_all(data, ec);
  if (own_vault) stdfs::remove_all(vault, ec);
  return 0;
}
