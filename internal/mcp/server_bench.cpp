// Figures for the MCP server over loopback HTTP on a generated 10,000-note vault: calls per second
// and latency (p50, p95) of read_note and search_notes with 8 sessions calling at once, and the
// memory each open session costs. It reports; it does not judge.
//
//   kv_mcp_server_bench [--vault DIR] [--notes N] [--sessions N] [--reads N] [--searches N]
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/fixtures/measure.hpp"
#include "bench/fixtures/note_vault.hpp"
#include "internal/mcp/localhttp.hpp"
#include "internal/mcpsdk/http.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using korvel::bench::Clock;
using korvel::bench::ms_since;
using Json = korvel::mcpsdk::Json;

// The handler in main is created with this value and Session::post sends it as the bearer token,
// so both ends of the benchmark must go on using the same constant.
const std::string kToken(48, 'b');

// Depends on Linux's /proc. stol skips the blanks after the colon and stops at the unit, so
// "VmRSS:   5120 kB" gives 5120; a missing file or line gives 0.
long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// One client session on its own kept-alive connection.
class Session {
 public:
  // The handshake must run in this order: the answer to initialize brings the session id, which
  // post() keeps and sends with the initialized notification and each later call.
  explicit Session(uint16_t port) : port_(port), stream_(io_) {
    tcp::resolver resolver(io_);
    stream_.connect(resolver.resolve("127.0.0.1", std::to_string(port)));
    Json init = {{"jsonrpc", "2.0"},
                 {"id", 0},
                 {"method", "initialize"},
                 {"params",
                  {{"protocolVersion", "2025-06-18"},
                   {"capabilities", Json::object()},
                   {"clientInfo", {{"name", "bench"}, {"version", "1"}}}}}};
    post(init.dump());
    post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  }

  // One tools/call; returns whether it answered without a tool error.
  bool call(const std::string& tool, const Json& args) {
    // Ids count up from 1 within a session, since initialize has taken 0.
    Json m = {{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", "tools/call"}, {"params", {{"name", tool}, {"arguments", args}}}};
    std::string body = post(m.dump());
    // Searches the raw text, so it works for a plain JSON body and an event stream alike. Quotes
    // inside a note's text are escaped in JSON, so a note that contains "result" cannot match. A
    // protocol error has no result and counts as a failure.
    return body.find("\"result\"") != std::string::npos && body.find("\"isError\":true") == std::string::npos;
  }

 private:
  std::string post(const std::string& body) {
    http::request<http::string_body> req{http::verb::post, "/mcp", 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    req.set(http::field::authorization, "Bearer " + kToken);
    req.set(http::field::content_type, "application/json");
    req.set(http::field::accept, "application/json, text/event-stream");
    // Left out on the first request only if no id is known yet, which is the case for initialize.
    if (!session_id_.empty()) req.set("Mcp-Session-Id", session_id_);
    req.body() = body;
    req.prepare_payload();
    http::write(stream_, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // 64 MiB, well above Beast's default limit for a response, so that a large answer is not cut
    // off with an error.
    parser.body_limit(64u << 20);
    http::read(stream_, buffer, parser);
    auto& res = parser.get();
    if (session_id_.empty()) session_id_ = std::string(res["Mcp-Session-Id"]);
    return res.body();
  }

  uint16_t port_;
  // Declared before stream_, which is built on it and has to be destroyed first.
  boost::asio::io_context io_;
  beast::tcp_stream stream_;
  std::string session_id_;
  int id_ = 0;
};

// Rate in calls per second, latencies in milliseconds.
struct Figures {
  double per_second = 0, p50 = 0, p95 = 0;
  int failures = 0;
};

// Each of `sessions` threads makes `calls` calls; latencies of every call together.
Figures run(uint16_t port, int sessions, int calls, const std::function<Json(int thread, int i)>& args,
            const std::string& tool) {
  // The sessions are opened before the clock starts, so handshakes are not part of the figures.
  std::vector<std::unique_ptr<Session>> clients;
  for (int s = 0; s < sessions; ++s) clients.push_back(std::make_unique<Session>(port));
  // One list per thread: each thread appends to its own, so no lock is needed.
  std::vector<std::vector<double>> latencies(sessions);
  std::atomic<int> failures{0};
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int s = 0; s < sessions; ++s) {
    // s is copied because the loop goes on changing it; the rest is captured by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, s] {
      for (int i = 0; i < calls; ++i) {
        auto t0 = Clock::now();
        if (!clients[s]->call(tool, args(s, i))) ++failures;
        latencies[s].push_back(ms_since(t0));
      }
    });
  }
  for (auto& t : threads) t.join();
  double wall = ms_since(start);
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  // Nearest rank in the sorted list: with 200 latencies, 0.95 * 199 + 0.5 = 189.55 picks index
  // 189.
  auto at = [&](double q) { return all[std::min(all.size() - 1, static_cast<size_t>(q * static_cast<double>(all.size() - 1) + 0.5))]; };
  // The wall time covers all threads together, so this is the combined rate: 200 calls in 4000 ms
  // give 50 per second.
  return {static_cast<double>(all.size()) * 1000.0 / wall, at(0.5), at(0.95), failures.load()};
}

}  // namespace

int main(int argc, char** argv) {
  std::string vault;
  int notes = 10000, sessions = 8, reads = 25, searches = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option that comes last without its value fails this test and ends in the usage text with
    // exit code 2.
    if (a == "--vault" && i + 1 < argc) vault = argv[++i];
    else if (a == "--notes" && i + 1 < argc) notes = std::atoi(argv[++i]);
    else if (a == "--sessions" && i + 1 < argc) sessions = std::atoi(argv[++i]);
    else if (a == "--reads" && i + 1 < argc) reads = std::atoi(argv[++i]);
    else if (a == "--searches" && i + 1 < argc) searches = std::atoi(argv[++i]);
    else {
      std::cerr << "usage: kv_mcp_server_bench [--vault DIR] [--notes N] [--sessions N] [--reads N] [--searches N]\n";
      return 2;
    }
  }
  // Remembered for the end: a generated temporary directory is removed, one given with --vault
  // stays.
  bool temporary = vault.empty();
  if (temporary) vault = (stdfs::temp_directory_path() / ("kv-mcp-server-bench-" + std::to_string(::getpid()))).string();
  korvel::bench::NoteVaultOptions options;
  options.notes = notes;
  auto t0 = Clock::now();
  const auto generated = korvel::bench::generate_note_vault(vault, options);
  std::printf("vault: %zu notes, %.1f MB, generated in %.0f ms\n", generated.note_paths.size(),
              static_cast<double>(generated.total_bytes) / 1e6, ms_since(t0));

  korvel::mcpsdk::HttpServerOptions server_options;
  // Equal to the default number of sessions; --sessions does not change it.
  server_options.handler_threads = 8;
  korvel::mcpsdk::HttpServer server(server_options);
  // Port 0 lets the system pick a free one. The handler's list of accepted hosts is made from the
  // result, so listening comes before creating the handler.
  auto ep = server.listen("127.0.0.1", 0);
  auto handler = korvel::mcp::LocalHTTPHandler::create(
      server, korvel::cancel::Context::background(), {{"bench", vault, ""}}, kToken,
      korvel::mcp::loopback_hosts(ep.host_port()), {}, false, "bench");
  server.set_router(handler->router());
  server.start();

  // The fixed seed makes runs over the same list of notes read the same picks.
  std::mt19937_64 rng(7);
  std::vector<std::string> picks;
  for (int i = 0; i < 4096; ++i) picks.push_back(generated.note_paths[rng() % generated.note_paths.size()]);
  const std::vector<std::string> queries = {"meridian", "\"quarterly review\"", "tag:project/alpha", "path:journal meridian"};

  auto reads_fig = run(ep.port, sessions, reads, [&](int s, int i) {
    // Gives each session its own stretch of picks: with 25 reads, session 2 starts at pick 50.
    // Past 4096 it wraps around.
    return Json{{"path", picks[static_cast<size_t>(s * reads + i) % picks.size()]}};
  }, "read_note");
  std::printf("read_note     %d sessions x %d: %7.1f calls/s  p50 %7.1f ms  p95 %7.1f ms  failures %d\n", sessions,
              reads, reads_fig.per_second, reads_fig.p50, reads_fig.p95, reads_fig.failures);
  auto search_fig = run(ep.port, sessions, searches, [&](int s, int i) {
    // Sessions start on different queries, so the kinds are mixed at any moment.
    return Json{{"query", queries[static_cast<size_t>(s + i) % queries.size()]}};
  }, "search_notes");
  std::printf("search_notes  %d sessions x %d: %7.1f calls/s  p50 %7.1f ms  p95 %7.1f ms  failures %d\n", sessions,
              searches, search_fig.per_second, search_fig.p50, search_fig.p95, search_fig.failures);

  // Memory per open session: many initialised sessions, each on its own connection, kept open.
  constexpr int kIdle = 500;
  long before = rss_kib();
  std::vector<std::unique_ptr<Session>> idle;
  for (int i = 0; i < kIdle; ++i) idle.push_back(std::make_unique<Session>(ep.port));
  // Measured while idle still holds the sessions open.
  long after = rss_kib();
  std::printf("memory: %.1f KiB per open session (%d sessions, RSS %ld -> %ld KiB; client side included)\n",
              static_cast<double>(after - before) / kIdle, kIdle, before, after);
  idle.clear();

  server.shutdown();
  server.wait();
  // Stopped after the server that routes requests to it, and before the vault is removed.
  handler->stop();
  if (temporary) stdfs::remove_all(vault);
  return 0;
}
