// Figures for the local MCP backend on a generated 10,000-note vault: search_notes, list_tags,
// list_notes (a page of 50) and read_note with its backlink scan, each beside ripgrep scanning the
// same files for the same words in the same run. It reports; it does not judge.
//
//   kv_mcp_bench [--vault DIR] [--notes N] [--runs N] [--only OPERATION]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "bench/fixtures/measure.hpp"
#include "bench/fixtures/note_vault.hpp"
#include "internal/mcp/local.hpp"
#include "internal/mcp/tools.hpp"
#include "internal/search/extract.hpp"

namespace {

namespace stdfs = std::filesystem;
using korvel::bench::Clock;
using korvel::bench::ms_since;
using korvel::bench::shell_quote;
using korvel::bench::Stats;
using korvel::bench::stats;
using korvel::bench::time_shell;
using korvel::mcp::Local;

}  // namespace

int main(int argc, char** argv) {
  stdfs::path vault;
  int notes = 10000;
  int runs = 10;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option counts only when a value follows it, so a trailing "--notes" falls through to the
    // usage text and exit status 2, just like an unknown word.
    if (a == "--vault" && i + 1 < argc) vault = argv[++i];
    else if (a == "--notes" && i + 1 < argc) notes = std::atoi(argv[++i]);
    else if (a == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else {
      std::cerr << "usage: kv_mcp_bench [--vault DIR] [--notes N] [--runs N] [--only OPERATION]\n";
      return 2;
    }
  }
  // Remembers whether the folder is made here: the cleanup at the end deletes only such a folder,
  // while one given with --vault stays on disk.
  const bool own = vault.empty();
  if (own) {
    // mkdtemp replaces the six X characters in place, so this must be a writable string, and
    // afterwards it holds the real path.
    std::string tmpl = (stdfs::temp_directory_path() / "kv-mcp-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    vault = tmpl;
  }
  korvel::bench::NoteVaultOptions options;
  options.notes = notes;
  auto start = Clock::now();
  const auto generated = korvel::bench::generate_note_vault(vault, options);
  std::printf("vault: %s, %d notes + %d attachments, %.1f MB, generated in %.0f ms\n", vault.c_str(), options.notes,
              options.attachments, static_cast<double>(generated.total_bytes) / 1e6, ms_since(start));
  const bool have_rg = std::system("command -v rg > /dev/null 2>&1") == 0;
  auto local = Local::new_local(vault.string());
  const std::string v = shell_quote(vault.string());
  const std::string target = generated.note_paths[generated.note_paths.size() / 3];
  const std::string title = korvel::search::title(target);

  struct Op {
    const char* name;
    std::function<size_t()> run;
    std::string rg;
  };
  // The lambdas capture by reference, so local and target must outlive this table. The folder in v
  // is already quoted for the shell and is appended as it stands.
  const std::vector<Op> ops = {
      {"search_notes meridian", [&] { return local->search("", "meridian", 20).size(); },
       "rg -i -l -F -g '*.md' meridian " + v},
      {"search_notes phrase", [&] { return local->search("", "\"quarterly review\"", 20).size(); },
       "rg -i -l -F -g '*.md' 'quarterly review' " + v},
      {"search_notes tag:", [&] { return local->search("", "tag:project/alpha", 20).size(); },
       "rg -l -F -g '*.md' '#project/alpha' " + v},
      {"list_tags", [&] { return local->tags("").size(); }, "rg -o -N -g '*.md' '#[A-Za-z0-9_/-]+' " + v},
      {"list_notes 50", [&] {
         korvel::mcp::ListFilter f;
         // One row more than the 50 in the operation's name, so the result column shows 51 when
         // the vault has enough notes.
         f.limit = 51;
         return local->list_notes("", f).size();
       },
       "rg --files " + v},
      {"list_notes recent 50", [&] {
         korvel::mcp::ListFilter f;
         f.limit = 51;
         f.newest_first = true;
         return local->list_notes("", f).size();
       },
       "rg --files " + v},
      {"read_note + backlinks", [&] {
         // The note read here is timed but its result is dropped; the count shown is that of the
         // backlinks alone.
         local->read_note("", target);
         return korvel::mcp::backlinks_of(*local, "", target).size();
       },
       "rg -l -F -g '*.md' " + shell_quote("[[" + title) + " " + v},
  };

  std::printf("\n%-24s %7s %10s %10s %10s %8s\n", "operation", "result", "p50 ms", "p95 ms", "rg p50 ms", "p95/rg");
  for (const auto& op : ops) {
    // rfind from position 0 is a prefix test: "--only list_notes" runs both list_notes rows, while
    // "--only recent" runs none.
    if (!only.empty() && std::string(op.name).rfind(only, 0) != 0) continue;
    std::vector<double> times;
    size_t result = 0;
    op.run();  // warm the page cache like rg's first run below
    for (int i = 0; i < runs; ++i) {
      start = Clock::now();
      result = op.run();
      times.push_back(ms_since(start));
    }
    const Stats s = stats(times);
    double rg = 0;
    // ripgrep gets one untimed run and then five timed ones, whatever --runs says. Without it rg
    // stays 0.
    if (have_rg) {
      std::vector<double> rg_times;
      time_shell(op.rg);
      for (int i = 0; i < 5; ++i) rg_times.push_back(time_shell(op.rg));
      rg = stats(rg_times).p50;
    }
    // The ratio sets the p95 here against ripgrep's median: 12 ms against 4 ms prints 3.0x. The
    // test for zero avoids a division by zero and prints 0.0x when ripgrep was not timed.
    std::printf("%-24s %7zu %10.1f %10.1f %10.1f %8.1fx\n", op.name, result, s.p50, s.p95, rg, rg > 0 ? s.p95 / rg : 0.0);
  }
  if (own) {
    // With an error code remove_all reports a failure instead of throwing, so a failed cleanup
    // does not change the exit status.
    std::error_code ec;
    stdfs::remove_all(vault, ec);
  }
  return 0;
}
