// One command for the figures of the companion's MCP reads and the desktop's note index, each
// beside a plain tool doing the same work on the same files in the same run (ripgrep, find, a
// Python sqlite3 bulk insert of the same rows), printed as ratios. It reports; it does not judge.
//
//   kv_perf_bench [--cache DIR] [--runs N] [--small] [--only NAME]
//
// The seeded vaults (10,000 notes of 8-23 KB, 38,430 of 2-6 KB and 100,000 of 1-4 KB) are generated once into
// the cache folder (default $XDG_CACHE_HOME/korvel-bench, else ~/.cache/korvel-bench) and reused
// while the generator's options are unchanged. --small uses 1,000, 3,843 and 5,000 notes, for a quick look.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/fixtures/measure.hpp"
#include "bench/fixtures/note_vault.hpp"
#include "common/utf8.hpp"
#include "common/json_text.hpp"
#include "desktop/src/noteindex/lock.hpp"
#include "desktop/src/noteindex/parse.hpp"
#include "desktop/src/noteindex/search.hpp"
#include "desktop/src/noteindex/sync.hpp"
#include "desktop/src/vaults/files.hpp"
#include "internal/mcp/local.hpp"
#include "internal/mcp/server.hpp"
#include "internal/search/extract.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace noteindex = korvel::desktop::noteindex;
using korvel::bench::children_cpu_ms;
using korvel::bench::Clock;
using korvel::bench::ms_since;
using korvel::bench::process_cpu_ms;
using korvel::bench::shell_quote;
using korvel::bench::stats;
using Json = korvel::mcpsdk::Json;

struct Sample {
  double wall = 0;  // p50 of the wall times, ms
  double cpu = 0;   // p50 of the CPU times, ms
};

// p50 wall and CPU of `runs` calls of fn, after one call that warms the page cache.
Sample measure(int runs, const std::function<void()>& fn, bool children = false) {
  fn();
  std::vector<double> wall, cpu;
  for (int i = 0; i < runs; ++i) {
    const double cpu0 = children ? children_cpu_ms() : process_cpu_ms();
    const auto start = Clock::now();
    fn();
    wall.push_back(ms_since(start));
    cpu.push_back((children ? children_cpu_ms() : process_cpu_ms()) - cpu0);
  }
  return {stats(wall).p50, stats(cpu).p50};
}

Sample measure_shell(int runs, const std::string& command) {
  return measure(runs, [&] { korvel::bench::time_shell(command); }, true);
}

// One MCP session in memory; each call runs on the calling thread, as a tool call does on one of
// the server's handler threads.
class McpClient {
 public:
  explicit McpClient(const stdfs::path& vault) {
    server_ = korvel::mcp::new_server(korvel::mcp::Local::new_local(vault.string()), {});
    session_ = server_->open_session([](std::function<void()> job) { job(); }, [](const Json&) {});
    request("initialize", {{"protocolVersion", "2025-06-18"},
                           {"capabilities", Json::object()},
                           {"clientInfo", {{"name", "bench"}, {"version", "1"}}}});
    session_->handle(Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}, [](std::optional<Json>) {});
  }
  ~McpClient() { session_->close(); }

  // The structured result of a tool call; throws on a tool error.
  Json call(const std::string& tool, Json args) {
    Json r = request("tools/call", {{"name", tool}, {"arguments", std::move(args)}});
    const Json& result = r["result"];
    if (result.value("isError", false)) throw std::runtime_error(tool + ": " + result.dump());
    return result["structuredContent"];
  }

 private:
  Json request(const std::string& method, Json params) {
    std::promise<Json> done;
    auto answer = done.get_future();
    session_->handle(Json{{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", std::move(params)}},
                     [&](std::optional<Json> r) { done.set_value(r.value_or(Json())); });
    return answer.get();
  }

  std::shared_ptr<korvel::mcpsdk::Server> server_;
  std::shared_ptr<korvel::mcpsdk::Session> session_;
  int id_ = 0;
};

stdfs::path default_cache() {
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x) return stdfs::path(x) / "korvel-bench";
  if (const char* h = std::getenv("HOME"); h && *h) return stdfs::path(h) / ".cache" / "korvel-bench";
  return stdfs::temp_directory_path() / "korvel-bench";
}

struct CachedVault {
  stdfs::path folder;
  std::vector<std::string> note_paths;
  std::uint64_t bytes = 0;
};

// The vault for these options, generated into the cache unless an earlier run left it complete
// (a stamp file with the options is written last).
CachedVault cached_vault(const stdfs::path& cache, const std::string& name, const korvel::bench::NoteVaultOptions& o) {
  const stdfs::path folder = cache / name;
  const stdfs::path stamp = cache / (name + ".stamp");
  std::ostringstream want;
  want << "v1 seed=" << o.seed << " notes=" << o.notes << " avg=" << o.average_note_bytes << " big=" << o.big_notes
       << " bigbytes=" << o.big_note_bytes << " attachments=" << o.attachments << "\n";
  std::ostringstream have;
  if (std::ifstream in(stamp); in) have << in.rdbuf();
  CachedVault v;
  v.folder = folder;
  if (have.str().rfind(want.str(), 0) == 0) {
    std::istringstream lines(have.str().substr(want.str().size()));
    std::string line;
    std::getline(lines, line);
    v.bytes = std::stoull(line);
    while (std::getline(lines, line)) v.note_paths.push_back(line);
    return v;
  }
  std::error_code ec;
  stdfs::remove_all(folder, ec);
  stdfs::remove(stamp, ec);
  const auto start = Clock::now();
  std::printf("generating %s (%d notes) ...\n", folder.c_str(), o.notes);
  std::fflush(stdout);
  const auto generated = korvel::bench::generate_note_vault(folder, o);
  std::printf("  generated in %.1f s\n", ms_since(start) / 1000);
  v.note_paths = generated.note_paths;
  v.bytes = generated.total_bytes;
  std::ofstream out(stamp, std::ios::trunc);
  out << want.str() << v.bytes << "\n";
  for (const auto& p : v.note_paths) out << p << "\n";
  return v;
}

void header(const char* title) {
  std::printf("\n%s\n%-34s %10s %10s %-34s %10s %10s %8s %8s  %s\n", title, "operation", "ms", "cpu ms", "baseline", "ms",
              "cpu ms", "ratio", "cpu", "goal");
}

// One figure beside its baseline, and beside its goal when it has one (a ratio to the baseline's
// wall time, such as "<= 1.00x").
void row(const std::string& op, const Sample& k, const std::string& base, const Sample& b, const char* goal = "") {
  std::printf("%-34s %10.1f %10.1f %-34s %10.1f %10.1f %7.2fx %7.2fx  %s\n", op.c_str(), k.wall, k.cpu, base.c_str(),
              b.wall, b.cpu, b.wall > 0 ? k.wall / b.wall : 0.0, b.cpu > 0 ? k.cpu / b.cpu : 0.0, goal);
  std::fflush(stdout);
}

// The rows a sync writes for every note of the vault, as JSON lines for the Python floor.
void write_rows(const stdfs::path& vault, const stdfs::path& out_file) {
  const auto files = korvel::desktop::vault_files();
  std::ofstream out(out_file, std::ios::binary | std::ios::trunc);
  std::string line;
  for (const auto& f : files.walk(vault)) {
    if (!noteindex::is_note_path(f.name)) continue;
    const auto bytes = files.read(vault, f.name);
    if (!bytes) continue;
    const std::string text = korvel::utf8::lossy(*bytes);
    const auto parsed = noteindex::parse_note(f.name, text);
    line.assign(1, '[');
    korvel::json_text::append_quoted(line, f.name);
    line += ",";
    line += std::to_string(f.mtime_ms);
    line += ",";
    line += std::to_string(f.size);
    line += ",";
    korvel::json_text::append_quoted(line, parsed.title);
    line += ",";
    korvel::json_text::append_quoted(line, noteindex::encode_tags(parsed.tags));
    line += ",";
    korvel::json_text::append_quoted(line, noteindex::encode_links(parsed.links));
    line += ",";
    korvel::json_text::append_quoted(line, text);
    line += "]\n";
    out << line;
  }
}

// Runs the Python floor and reads the milliseconds it prints.
double python_floor_ms(const stdfs::path& script, const stdfs::path& rows, const stdfs::path& db) {
  const std::string cmd = "python3 " + shell_quote(script.string()) + " " + shell_quote(rows.string()) + " " +
                          shell_quote(db.string());
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return 0;
  char buf[128] = {};
  const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
  ::pclose(p);
  return got ? std::atof(buf) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  stdfs::path cache = default_cache();
  int runs = 9;
  bool small = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--cache" && i + 1 < argc) cache = argv[++i];
    else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--small") small = true;
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else {
      std::cerr << "usage: kv_perf_bench [--cache DIR] [--runs N] [--small] [--only mcp|index|walk]\n";
      return 2;
    }
  }
  if (std::system("command -v rg > /dev/null 2>&1") != 0) {
    std::cerr << "kv_perf_bench: ripgrep (rg) is needed for the baselines; scripts/install-deps.sh installs it\n";
    return 1;
  }
  stdfs::create_directories(cache);
  const stdfs::path script = stdfs::path(KORVEL_SOURCE_DIR) / "bench" / "sqlite_floor.py";

  korvel::bench::NoteVaultOptions o10;
  o10.notes = small ? 1000 : 10000;
  o10.average_note_bytes = 15500;  // 7.75-23 KB
  korvel::bench::NoteVaultOptions o100;
  o100.notes = small ? 5000 : 100000;
  o100.average_note_bytes = 2500;  // 1.25-3.75 KB
  o100.big_notes = 0;
  o100.attachments = 1000;
  const std::string n10 = small ? "vault-1k" : "vault-10k", n100 = small ? "vault-5k" : "vault-100k";
  const CachedVault v10 = cached_vault(cache, n10, o10);
  const CachedVault v100 = cached_vault(cache, n100, o100);
  std::printf("vaults: %s %zu notes %.0f MB; %s %zu notes %.0f MB; %d runs per figure, medians\n", n10.c_str(),
              v10.note_paths.size(), static_cast<double>(v10.bytes) / 1e6, n100.c_str(), v100.note_paths.size(),
              static_cast<double>(v100.bytes) / 1e6, runs);
  const std::string q10 = shell_quote(v10.folder.string());
  const std::string q100 = shell_quote(v100.folder.string());

  if (only.empty() || only == "mcp") {
    McpClient mcp(v10.folder);
    // A note in the middle with links to it; its title is what wiki links name.
    const std::string target = v10.note_paths[v10.note_paths.size() / 3];
    const std::string title = korvel::search::title(target);
    header("MCP reads, 10k vault (korvel: one tool call; baseline: ripgrep over the same files)");
    struct Search {
      const char* kind;
      std::string query;
      std::string rg;
    };
    const std::vector<Search> searches = {
        {"rare term", "meridian", "rg -i -l -F -g '*.md' meridian " + q10},
        {"common term", "see", "rg -i -l -F -g '*.md' see " + q10},
        {"phrase", "\"quarterly review\"", "rg -i -l -F -g '*.md' 'quarterly review' " + q10},
        {"tag", "tag:project/alpha", "rg -l -F -g '*.md' '#project/alpha' " + q10},
    };
    for (const auto& s : searches) {
      size_t hits = 0;
      const Sample k = measure(runs, [&] { hits = mcp.call("search_notes", {{"query", s.query}, {"limit", 20}})["results"].size(); });
      row(std::string("search_notes ") + s.kind + " (" + std::to_string(hits) + ")", k, "rg -l", measure_shell(runs, s.rg));
    }
    size_t backlinks = 0;
    const Sample read = measure(runs, [&] { backlinks = mcp.call("read_note", {{"path", target}})["backlinks"].size(); });
    row("read_note + backlinks (" + std::to_string(backlinks) + ")", read, "cat + rg -l",
        measure_shell(runs, "cat " + shell_quote((v10.folder / target).string()) + " && rg -l -F -g '*.md' " +
                                shell_quote("[[" + title) + " " + q10),
        "<= 1.00x");
    const Sample back = measure(runs, [&] { mcp.call("get_backlinks", {{"path", target}}); });
    row("get_backlinks", back, "rg -n", measure_shell(runs, "rg -n -F -g '*.md' " + shell_quote("[[" + title) + " " + q10),
        "<= 1.00x");
    size_t tags = 0;
    const Sample tag_list = measure(runs, [&] { tags = mcp.call("list_tags", Json::object())["tags"].size(); });
    row("list_tags (" + std::to_string(tags) + ")", tag_list, "rg -o | sort | uniq -c",
        measure_shell(runs, "rg -o -N --no-filename -g '*.md' '#[\\p{L}\\p{N}_/-]+' " + q10 + " | sort | uniq -c"));

    // A collection of 38,430 notes of about 4 KB: read_note with its backlinks, on its own goal in
    // milliseconds (the first call, which makes the link index, is the warm-up).
    korvel::bench::NoteVaultOptions o38;
    o38.notes = small ? 3843 : 38430;
    const CachedVault v38 = cached_vault(cache, small ? "vault-3843" : "vault-38430", o38);
    McpClient mcp38(v38.folder);
    const std::string target38 = v38.note_paths[v38.note_paths.size() / 3];
    size_t backlinks38 = 0;
    // The first call reads every note to make the index; it is shown on its own.
    const auto first = Clock::now();
    mcp38.call("read_note", {{"path", target38}});
    std::printf("%-34s %10.1f\n", "  first call (makes the link index)", ms_since(first));
    const Sample read38 = measure(runs, [&] { backlinks38 = mcp38.call("read_note", {{"path", target38}})["backlinks"].size(); });
    const std::string q38 = shell_quote(v38.folder.string());
    row("read_note + backlinks, " + std::to_string(v38.note_paths.size()) + " (" + std::to_string(backlinks38) + ")", read38,
        "cat + rg -l",
        measure_shell(runs, "cat " + shell_quote((v38.folder / target38).string()) + " && rg -l -F -g '*.md' " +
                                shell_quote("[[" + korvel::search::title(target38)) + " " + q38),
        "< 20 ms");
  }

  if (only.empty() || only == "index") {
    const stdfs::path data = korvel::bench::make_temp_folder("kv-perf-index");
    const auto files = korvel::desktop::vault_files();
    header("Desktop note index (baseline: the same rows bulk-inserted by Python's sqlite3, one transaction)");
    // Cold: a new database each run.
    std::vector<double> cold;
    const int cold_runs = std::min(runs, 3);
    for (int i = 0; i < cold_runs; ++i) {
      auto db = noteindex::open_note_index(data / ("cold" + std::to_string(i) + ".sqlite"));
      const auto start = Clock::now();
      noteindex::sync_index(*db, v10.folder, files);
      cold.push_back(ms_since(start));
    }
    const stdfs::path rows = data / "rows.jsonl";
    write_rows(v10.folder, rows);
    std::vector<double> floor;
    for (int i = 0; i < cold_runs; ++i) floor.push_back(python_floor_ms(script, rows, data / ("floor" + std::to_string(i) + ".sqlite")));
    const double notes = static_cast<double>(v10.note_paths.size());
    const double cold_rate = notes / (stats(cold).p50 / 1000), floor_rate = notes / (stats(floor).p50 / 1000);
    std::printf("%-34s %10.0f notes/s %-27s %10.0f notes/s  %6.2fx faster\n", "cold index_sync, 10k", cold_rate,
                "python sqlite3 bulk insert", floor_rate, floor_rate > 0 ? cold_rate / floor_rate : 0.0);

    auto db10 = noteindex::open_note_index(data / "cold0.sqlite");
    std::vector<double> update;
    const std::string one = v10.note_paths[v10.note_paths.size() / 2];
    const std::string original = [&] {
      std::ifstream in(v10.folder / one, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      return ss.str();
    }();
    for (int i = 0; i < std::max(runs, 20); ++i) {
      std::ofstream(v10.folder / one, std::ios::binary | std::ios::trunc) << original << "\nappended line " << i << " #touched\n";
      const auto start = Clock::now();
      noteindex::update_index(*db10, v10.folder, files, {one});
      update.push_back(ms_since(start));
    }
    std::ofstream(v10.folder / one, std::ios::binary | std::ios::trunc) << original;
    noteindex::update_index(*db10, v10.folder, files, {one});
    const auto us = stats(update);
    std::printf("%-34s %10.2f ms p50 %10.2f ms p95\n", "index_update of one path, 10k", us.p50, us.p95);

    // Search latency of the desktop index, so no change makes it worse unnoticed.
    for (const char* q : {"meridian", "see", "\"quarterly review\"", "tag:project/alpha"}) {
      std::vector<double> t;
      for (int i = 0; i < std::max(runs, 20); ++i) {
        const auto start = Clock::now();
        noteindex::search_notes(*db10, q, 50, [&](const std::string& p) { return files.read(v10.folder, p); });
        t.push_back(ms_since(start));
      }
      const auto s = stats(t);
      std::printf("%-34s %10.2f ms p50 %10.2f ms p95\n", (std::string("index_search ") + q).c_str(), s.p50, s.p95);
    }
    db10.reset();

    auto db100 = noteindex::open_note_index(data / "warm100k.sqlite");
    noteindex::sync_index(*db100, v100.folder, files);
    const Sample warm = measure(runs, [&] { noteindex::sync_index(*db100, v100.folder, files); });
    row("warm no-change index_sync, 100k", warm, "find -type f", measure_shell(runs, "find " + q100 + " -type f"));
    db100.reset();
    std::error_code ec;
    stdfs::remove_all(data, ec);
  }

  if (only.empty() || only == "walk") {
    header("Desktop vault listing, 100k (walk, then the reply's JSON text)");
    const stdfs::path root = stdfs::canonical(v100.folder);
    size_t reply_bytes = 0;
    const Sample walk = measure(runs, [&] { korvel::desktop::walk_vault_files(root); });
    const Sample list = measure(runs, [&] { reply_bytes = korvel::desktop::local_entries_json(korvel::desktop::walk_vault_files(root)).size(); });
    const Sample find = measure_shell(runs, "find " + q100 + " -type f");
    row("vault walk, 100k", walk, "find -type f", find);
    row("vault_fs_list walk + reply (" + std::to_string(reply_bytes / 1000000) + " MB)", list, "find -type f", find);
  }
  return 0;
}
