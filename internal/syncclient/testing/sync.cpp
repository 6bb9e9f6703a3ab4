/*
 * Drives the test server's control API over HTTP and sets up local folders that sync against it.
 * Control calls go through one helper that throws on any status but 200, so a failed setup step
 * stops the test at once. Server state and local trees both come back as maps keyed by path, the
 * first holding hashes and the second contents. A device joins a folder, a state path and a
 * client, and its client can be rebuilt over the same two paths.
 */
#include "internal/syncclient/testing/sync.hpp"

#include <fstream>
#include <sstream>

#include "common/fs.hpp"
#include "internal/apiclient/http.hpp"

namespace korvel::synctest {

json base_state() {
  return {{"users", {{{"id", "0190a6f4-0000-7000-8000-000000000001"}, {"email", "ada@example.com"}, {"password", "pw"}}}},
          {"pats", {{{"token", kToken}, {"user_id", "0190a6f4-0000-7000-8000-000000000001"}}}},
          {"vaults", {{{"id", kVault}, {"name", "Work"}}}}};
}

namespace {
apiclient::Response raw_control(const std::string& url, const std::string& method, const std::string& path,
                                const json& body) {
  // Built on the first call and shared by all later ones.
  static auto doer = apiclient::new_curl_doer();
  apiclient::Request req;
  req.method = method;
  req.url = url + path;
  // A null body sends neither content nor a Content-Type header, while an empty object still goes
  // out as "{}".
  if (!body.is_null()) {
    req.body = body.dump();
    req.set_header("Content-Type", "application/json");
  }
  auto resp = doer->send(req);
  if (resp.status != 200) throw std::runtime_error("control " + path + ": " + resp.status_line() + " " + resp.body);
  return resp;
}
}  // namespace

json control(const std::string& url, const std::string& method, const std::string& path, const json& body) {
  return json::parse(raw_control(url, method, path, body).body);
}

std::map<std::string, std::string> server_files(const std::string& url) {
  std::map<std::string, std::string> out;
  auto v = control(url, "GET", std::string("/_test/vaults/") + kVault);
  for (const auto& f : v["files"]) {
    if (!f["deleted"].get<bool>()) out[f["path"].get<std::string>()] = f["hash"].get<std::string>();
  }
  return out;
}

std::string server_blob(const std::string& url, const std::string& hash) {
  // Takes the raw body, since blob content need not be JSON and parsing it could throw.
  return raw_control(url, "GET", std::string("/_test/vaults/") + kVault + "/blobs/" + hash, nullptr).body;
}

void server_write(const std::string& url, const json& w) {
  auto out = control(url, "POST", std::string("/_test/vaults/") + kVault + "/write", w);
  for (const auto& o : out) {
    if (o.contains("conflicts")) throw std::runtime_error("server write conflicted: " + o.dump());
  }
}

std::map<std::string, std::string> read_tree(const stdfs::path& dir) {
  std::map<std::string, std::string> out;
  if (!stdfs::exists(dir)) return out;
  for (auto it = stdfs::recursive_directory_iterator(dir); it != stdfs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && it->path().filename() == ".state") {
      // Without this the iterator would still descend into the folder after the continue.
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    out[stdfs::relative(it->path(), dir).string()] = fs::read_file(it->path());
  }
  return out;
}

void put_file(const stdfs::path& file, const std::string& text) {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The state file sits beside the synced folder, so read_tree never lists it: root /t and name "a"
// give /t/a and /t/a-state/s.json.
Device::Device(const std::string& url, const stdfs::path& root, const std::string& name)
    : dir(root / name), state((root / (name + "-state") / "s.json").string()), url_(url), name_(name) {
  reopen();
}

void Device::reopen() {
  auto remote = syncclient::Remote::new_remote(
      url_, [](const cancel::Context&) { return std::string(kToken); }, nullptr, apiclient::Uuid::parse(kVault));
  // The new client is created before the assignment destroys the old one, so if create throws, the
  // old client stays in place.
  client = syncclient::Client::create(remote, dir.string(), state, name_, std::nullopt);
}

void Device::sync() { client->sync(cancel::Context::background()); }

std::string Device::get(const std::string& rel) const { return fs::read_file(dir / rel); }

std::vector<json> commits(testsupport::TestServerProcess& server) {
  std::vector<json> out;
  for (const auto& r : server.requests()) {
    if (r["method"] == "POST" && r["path"].get<std::string>().ends_with("/commit")) {
      // The log holds each body as text, so it needs its own parse; results keep the log's order.
      out.push_back(json::parse(r["body"].get<std::string>())["ops"]);
    }
  }
  return out;
}

}  // namespace korvel::synctest
