#pragma once
// The update check: fetch the release manifest from the configured endpoint, pick this platform's
// package, and prove its signature entry was made with the configured minisign key before an
// update is offered. No GTK here; the network fetch is a function the caller hands in.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/context/context.hpp"

namespace korvel::desktop::updater {

struct FetchResult {
  int status = 0;
  std::string body;
};
// Fetches an https address; throws std::runtime_error with a readable text on failure.
using Fetch = std::function<FetchResult(const std::string& url)>;

// The real fetch over libcurl: https only (also after redirects), a connect time-out, a stall
// limit and a size cap on the answer.
FetchResult curl_fetch(const std::string& url);

// Bytes received so far and the whole size (0 while unknown).
using Progress = std::function<void(std::uint64_t received, std::uint64_t total)>;
// Downloads an update package; throws std::runtime_error with a readable text on failure.
using Download = std::function<std::string(const std::string& url, const Progress& progress)>;

// The real download over libcurl, with the fetch's rules and a cap of 2 GiB.
std::string curl_download(const std::string& url, const Progress& progress);

// A release offered by the manifest for this platform.
struct Update {
  std::string version;
  std::string current_version;
  std::string date;
  std::string body;  // release notes
  std::string url;
  std::string signature;  // Base64 of the minisign signature file
  nlohmann::json raw;
};

// "linux-x86_64" style key of the running platform in the manifest's "platforms" map.
std::string platform_target();

// -1, 0 or 1 as a compares to b; versions are "1.2.3" with an optional leading "v" and an
// optional "-prerelease" (which sorts before the release). Throws std::runtime_error for a text
// that is no version.
int compare_versions(std::string_view a, std::string_view b);

// Checks a minisign signature (Base64 of the signature file, as in the manifest) against a
// public key (Base64 of the two-line public-key file, as configured). Verifies the key id and the
// signature of the trusted comment, and, when `data` is given, the signature of the data itself
// (plain or pre-hashed with BLAKE2b-512). Throws std::runtime_error with the reason on any
// mismatch or malformed input; an empty key never verifies.
void verify_minisign(std::string_view pubkey_base64, std::string_view signature_base64,
                     std::optional<std::string_view> data = std::nullopt);

// The check: nothing when the manifest offers no newer version (or answers 204), else the
// update. Refuses to run without a public key, and refuses a manifest whose entry for this
// platform is not signed by that key or whose package is not on https.
std::optional<Update> check_for_update(const std::vector<std::string>& endpoints, const std::string& pubkey,
                                       const std::string& current_version, const std::string& target,
                                       const Fetch& fetch);

// The update as the page receives it from the check.
nlohmann::json update_json(const Update& update);

// Test builds only (a no-op elsewhere): with KORVEL_UPDATE_FEED_FOR_TESTS set, the updater reads
// that feed and trusts the test key kept beside the end-to-end tests instead of the built-in
// settings; a "version-for-tests" file beside the program replaces its version, so that a package
// made from the same binaries can stand for a newer release.
void apply_update_settings_for_tests(context::AppContext& context, const std::filesystem::path& exe);

}  // namespace korvel::desktop::updater
