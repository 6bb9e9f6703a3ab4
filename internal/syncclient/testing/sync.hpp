#pragma once
// Test helpers for the sync engine against the Node test server: one server per test, and
// "devices" (a folder with its own state file and client) that sync through it.
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "testsupport/testserver_process.hpp"
#include "internal/syncclient/engine.hpp"

namespace korvel::synctest {

namespace stdfs = std::filesystem;

// `prefix` followed by `n` in decimal, for numbered test files. Built by appending, because GCC 12
// at -O3 falsely warns (-Wrestrict) on `"literal" + std::to_string(n)`.
inline std::string numbered(std::string prefix, long long n) {
  prefix += std::to_string(n);
  return prefix;
}
using nlohmann::json;

inline constexpr const char* kVault = "0190a6f4-0000-7000-8000-00000000000a";
inline constexpr const char* kToken = "kv_pat_robot";

json base_state();

// The server's control API (any path under /_test).
json control(const std::string& url, const std::string& method, const std::string& path, const json& body = nullptr);

// The server's live files: path -> hash.
std::map<std::string, std::string> server_files(const std::string& url);
std::string server_blob(const std::string& url, const std::string& hash);
void server_write(const std::string& url, const json& w);

// Every regular file below dir (skipping the state folder ".state"): path -> content.
std::map<std::string, std::string> read_tree(const stdfs::path& dir);
void put_file(const stdfs::path& file, const std::string& text);

struct Device {
  Device(const std::string& url, const stdfs::path& root, const std::string& name);
  std::unique_ptr<syncclient::Client> client;
  stdfs::path dir;
  std::string state;
  void sync();
  void put(const std::string& rel, const std::string& text) { put_file(dir / rel, text); }
  std::string get(const std::string& rel) const;
  bool has(const std::string& rel) const { return stdfs::exists(dir / rel); }
  std::map<std::string, std::string> files() const { return read_tree(dir); }
  // A fresh client over the same folder and state (as a new run of the program).
  void reopen();

 private:
  std::string url_, name_;
};

// The commit requests of the log: their ops arrays.
std::vector<json> commits(testsupport::TestServerProcess& server);

}  // namespace korvel::synctest
