/*
 * Finds a newer version of the program, fetches its package over https and checks minisign
 * signatures against a configured public key. check_for_update() asks the endpoints in order and
 * returns an Update whose signature already fits the key; the package bytes come from
 * curl_download() and have to go through verify_minisign() together with that signature before
 * use. Failures are thrown as runtime_error with a text for the user, while an empty result means
 * there is nothing newer. The functions keep no state between calls.
 */
#include "desktop/app/updater.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/utsname.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/ascii.hpp"
#include "common/curl.hpp"
#include "common/encoding.hpp"
#include "common/fs.hpp"

namespace korvel::desktop::updater {
namespace {

constexpr std::size_t kMaxManifestBytes = 1024 * 1024;
// The same bound as the unpacking puts on everything a package holds.
constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{2} << 30;

// Standard Base64 with padding, around which a line's spaces are allowed; nothing when malformed
// or empty (a key or signature is never empty).
std::optional<std::string> base64_decode(std::string_view text) {
  const std::string_view in = ascii::trim(text);
  if (in.empty()) return std::nullopt;
  return encoding::std_encoding().decode(in);
}

// Splits at line feeds, drops a carriage return before each and then the empty lines at the end,
// so "a\r\nb\n\n" gives "a" and "b". The callers compare the number of lines exactly, so a closing
// line break must not count.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The comparison includes the end of the text, so the piece after the last line feed is taken
  // too; start then passes the size and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// False covers a key OpenSSL refuses as well as a signature that does not match. Ed25519 takes the
// message in one piece and no separate digest, hence the null digest at the start.
bool ed25519_verify(const std::string& public_key, const std::string& signature, std::string_view message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.data()),
                                  public_key.size()),
      &EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Only 1 means a match; 0 and negative results both count as failure.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Gives the 64 raw bytes of the hash, not hex text, since these bytes are the signed message.
std::string blake2b512(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_blake2b512(), nullptr) != 1) {
    throw std::runtime_error("BLAKE2b failed");
  }
  return std::string(reinterpret_cast<const char*>(digest), size);
}

[[noreturn]] void fail(const std::string& why) { throw std::runtime_error(why); }

// An empty pre stands for a release.
struct Parsed {
  int major = 0, minor = 0, patch = 0;
  std::string pre;
};

// Takes "v1.2.3-rc.1+b5" apart into 1, 2, 3 and "rc.1"; throws unless there are exactly three
// numbers.
Parsed parse_version(std::string_view text) {
  std::string_view v = text;
  if (v.starts_with('v')) v.remove_prefix(1);
  // Cut off before the dash is looked for, because build metadata may hold one: "1.2.3+a-b" would
  // otherwise become a pre-release "b".
  const auto plus = v.find('+');  // build metadata does not order
  if (plus != std::string_view::npos) v = v.substr(0, plus);
  Parsed p;
  const auto dash = v.find('-');
  if (dash != std::string_view::npos) {
    p.pre = std::string(v.substr(dash + 1));
    v = v.substr(0, dash);
    if (p.pre.empty()) fail("invalid version " + std::string(text));
  }
  int* parts[3] = {&p.major, &p.minor, &p.patch};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = i < 2 ? v.find('.', pos) : v.size();
    // Nine digits at most keep the value at 999999999 or below, which fits an int.
    if (end == std::string_view::npos || end == pos || end - pos > 9) fail("invalid version " + std::string(text));
    for (std::size_t j = pos; j < end; ++j) {
      if (v[j] < '0' || v[j] > '9') fail("invalid version " + std::string(text));
      *parts[i] = *parts[i] * 10 + (v[j] - '0');
    }
    pos = end + 1;
  }
  return p;
}

// A GET over https only (also after redirects), with a connect time-out, a stall limit and a cap on
// the answer.
FetchResult transfer(const std::string& url, std::uint64_t limit, std::chrono::seconds whole_timeout,
                     const Progress* progress, const std::string& too_large) {
  curl::Options options;
  options.protocols = "https";
  options.max_redirects = 5;
  options.connect_timeout = std::chrono::seconds(15);
  options.timeout = whole_timeout;
  options.stall_limit = std::chrono::seconds(30);
  options.max_body_bytes = limit;
  options.user_agent = "korvel-desktop-updater";
  curl::Transfer t(url, options);
  if (!t) fail("cannot start a download");
  // The manifest passes a null pointer and a package may come with an empty function; both mean no
  // reports. The lambda keeps only the pointer, so the function must last until perform() returns.
  if (progress != nullptr && *progress) {
    t.on_progress([progress](std::uint64_t received, std::uint64_t total) {
      (*progress)(received, total);
      return true;
    });
  }
#ifdef KORVEL_UPDATE_TEST_HOOKS
  // Test builds only: the test feed's own certificate authority.
  if (const char* ca = std::getenv("KORVEL_UPDATE_CA_FOR_TESTS"); ca != nullptr && *ca != '\0') {
    curl_easy_setopt(t.handle(), CURLOPT_CAINFO, ca);
  }
#endif
  const CURLcode code = t.perform();
  // Asked before the general check, so that an answer past the cap gets the caller's own text
  // instead of curl's.
  if (t.too_large(code)) fail(too_large);
  if (code != CURLE_OK) fail(t.error_text(code));
  // The HTTP status is handed on unjudged, so a 404 is a result here and not an exception.
  return FetchResult{static_cast<int>(t.response_code()), t.take_body()};
}

}  // namespace

// The status is left to check_for_update(), where 204 has a meaning of its own.
FetchResult curl_fetch(const std::string& url) {
  return transfer(url, kMaxManifestBytes, std::chrono::seconds(120), nullptr, "the update manifest is larger than 1 MiB");
}

// Anything but 200 throws, so an error page is never returned as a package. The bytes come back
// unverified and wholly in memory.
std::string curl_download(const std::string& url, const Progress& progress) {
  FetchResult result = transfer(url, kMaxPackageBytes, std::chrono::seconds(3600), &progress,
                                "the update package is larger than an update can be");
  if (result.status != 200) fail("the update server answered with status " + std::to_string(result.status));
  // The move is written out because returning a member of a local object would copy it, here up to
  // 2 GiB.
  return std::move(result.body);
}

// Gives the key looked up under "platforms" in the manifest, such as "linux-x86_64". The two
// aliases are mapped so that one machine type has one key; when uname fails, the key is
// "linux-unknown".
std::string platform_target() {
  utsname uts{};
  std::string arch = ::uname(&uts) == 0 ? uts.machine : "unknown";
  if (arch == "amd64") arch = "x86_64";
  if (arch == "arm64") arch = "aarch64";
  return "linux-" + arch;
}

// Returns -1, 0 or 1 and throws when either text is not a version.
int compare_versions(std::string_view a, std::string_view b) {
  const Parsed x = parse_version(a);
  const Parsed y = parse_version(b);
  // The first number that differs decides, compared as a number: 1.10.0 is newer than 1.9.5.
  for (auto [l, r] : {std::pair{x.major, y.major}, std::pair{x.minor, y.minor}, std::pair{x.patch, y.patch}}) {
    if (l != r) return l < r ? -1 : 1;
  }
  if (x.pre == y.pre) return 0;
  // With equal numbers a release is newer than its pre-releases: 2.0.0 comes after 2.0.0-rc.1.
  if (x.pre.empty()) return 1;
  if (y.pre.empty()) return -1;
  return x.pre < y.pre ? -1 : 1;
}

// Returns quietly when everything fits and throws otherwise. Key and signature are each a whole
// minisign file in Base64, whose lines hold Base64 again, hence the two rounds of decoding.
// Without data the key id and the signature over the trusted comment are still checked, which can
// be done before a download; the package itself is not.
void verify_minisign(std::string_view pubkey_base64, std::string_view signature_base64,
                     std::optional<std::string_view> data) {
  if (ascii::trim(pubkey_base64).empty()) fail("no update public key is configured");

  const auto key_file = base64_decode(pubkey_base64);
  if (!key_file) fail("the update public key is not valid Base64");
  const auto key_lines = lines_of(*key_file);
  if (key_lines.size() != 2 || !key_lines[0].starts_with("untrusted comment:")) {
    fail("the update public key is not a minisign public key");
  }
  const auto key = base64_decode(key_lines[1]);
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key.
  if (!key || key->size() != 42 || key->substr(0, 2) != "Ed") fail("the update public key is not a minisign public key");
  const std::string key_id = key->substr(2, 8);
  const std::string public_key = key->substr(10, 32);

  const auto sig_file = base64_decode(signature_base64);
  if (!sig_file) fail("the update signature is not valid Base64");
  const auto sig_lines = lines_of(*sig_file);
  // The lines are a free comment, the package signature, the signed comment and the signature that
  // covers the two before it.
  if (sig_lines.size() != 4 || !sig_lines[0].starts_with("untrusted comment:") ||
      !sig_lines[2].starts_with("trusted comment: ")) {
    fail("the update signature is not a minisign signature");
  }
  const auto sig = base64_decode(sig_lines[1]);
  // The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature.
  if (!sig || sig->size() != 74) fail("the update signature is not a minisign signature");
  const std::string algorithm = sig->substr(0, 2);
  // "Ed" signs the package bytes themselves, "ED" their BLAKE2b-512 hash.
  if (algorithm != "Ed" && algorithm != "ED") fail("the update signature uses an unknown algorithm");
  // The id only names the signing key. Comparing it first gives a different key its own message
  // instead of a plain mismatch.
  if (CRYPTO_memcmp(sig->data() + 2, key_id.data(), 8) != 0) {
    fail("the update was signed with a different key than the one built into this program");
  }
  const std::string signature = sig->substr(10, 64);
  // The prefix is not part of the signed text, so it has to come off before the check.
  const std::string trusted_comment = sig_lines[2].substr(std::string_view("trusted comment: ").size());
  const auto global = base64_decode(sig_lines[3]);
  if (!global || global->size() != 64) fail("the update signature is not a minisign signature");
  // The signed message is the 64 raw signature bytes followed directly by the comment, which ties
  // the comment to this one signature.
  if (!ed25519_verify(public_key, *global, signature + trusted_comment)) {
    fail("the update signature does not match the key built into this program");
  }
  if (data) {
    const std::string message = algorithm == "ED" ? blake2b512(*data) : std::string(*data);
    if (!ed25519_verify(public_key, signature, message)) fail("the update package does not match its signature");
  }
}

std::optional<Update> check_for_update(const std::vector<std::string>& endpoints, const std::string& pubkey,
                                       const std::string& current_version, const std::string& target,
                                       const Fetch& fetch) {
  // Without a key nothing could be verified, so nothing is even fetched.
  if (ascii::trim(pubkey).empty()) fail("updates cannot be verified: this build has no update public key");
  if (endpoints.empty()) fail("no update endpoint is configured");

  std::string last_error;
  // Another endpoint is tried after a wrong scheme, a failed fetch or an unexpected status. A 204
  // or 200 settles the search: a broken manifest throws instead of moving on.
  for (const auto& endpoint : endpoints) {
    if (!endpoint.starts_with("https://")) {
      last_error = "the update endpoint must use https";
      continue;
    }
    FetchResult response;
    try {
      response = fetch(endpoint);
    } catch (const std::exception& e) {
      last_error = e.what();
      continue;
    }
    // The server's way of saying that there is no update.
    if (response.status == 204) return std::nullopt;
    if (response.status != 200) {
      last_error = "the update server answered with status " + std::to_string(response.status);
      continue;
    }
    // With exceptions switched off, broken JSON comes back as a discarded value and gets the same
    // message as a manifest without a version.
    const nlohmann::json manifest = nlohmann::json::parse(response.body, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object() || !manifest.contains("version") ||
        !manifest["version"].is_string()) {
      fail("the update manifest is not valid");
    }
    Update update;
    update.version = manifest["version"].get<std::string>();
    if (update.version.starts_with('v')) update.version.erase(0, 1);
    update.current_version = current_version;
    // An equal or older version counts as no update, so a manifest cannot lead back to an older
    // one. This comes before the package is looked up, so a current program needs no entry for its
    // target.
    if (compare_versions(update.version, current_version) <= 0) return std::nullopt;

    const nlohmann::json* entry = &manifest;
    // A manifest either lists packages by target or carries one url and signature at its top
    // level; entry points to whichever applies. Once "platforms" is there, the top level is no
    // substitute for a missing target.
    if (manifest.contains("platforms")) {
      const auto& platforms = manifest["platforms"];
      if (!platforms.is_object() || !platforms.contains(target)) fail("the update manifest has no package for " + target);
      entry = &platforms[target];
    }
    if (!entry->is_object() || !entry->contains("url") || !(*entry)["url"].is_string() ||
        !entry->contains("signature") || !(*entry)["signature"].is_string()) {
      fail("the update manifest is not valid");
    }
    update.url = (*entry)["url"].get<std::string>();
    update.signature = (*entry)["signature"].get<std::string>();
    if (!update.url.starts_with("https://")) fail("the update package must be downloaded over https");
    // Without the package at hand this checks the signature's form, key and trusted comment, so an
    // update signed with another key is refused before anything is downloaded.
    verify_minisign(pubkey, update.signature);
    // Date and notes are optional, and a value of the wrong type is treated as absent.
    if (manifest.contains("pub_date") && manifest["pub_date"].is_string()) update.date = manifest["pub_date"].get<std::string>();
    if (manifest.contains("notes") && manifest["notes"].is_string()) update.body = manifest["notes"].get<std::string>();
    update.raw = manifest;
    return update;
  }
  // Reached only when every endpoint was passed over; the error reported is that of the last one.
  fail(last_error);
}

nlohmann::json update_json(const Update& update) {
  nlohmann::json out = nlohmann::json::object();
  out["currentVersion"] = update.current_version;
  out["version"] = update.version;
  // An empty date or body becomes null, so the reader can tell a missing text from a real one.
  out["date"] = update.date.empty() ? nlohmann::json(nullptr) : nlohmann::json(update.date);
  out["body"] = update.body.empty() ? nlohmann::json(nullptr) : nlohmann::json(update.body);
  out["rawJson"] = update.raw;
  return out;
}

// Does nothing unless the test hooks are compiled in, which is why both parameters may be unused.
void apply_update_settings_for_tests([[maybe_unused]] context::AppContext& context,
                                     [[maybe_unused]] const std::filesystem::path& exe) {
#ifdef KORVEL_UPDATE_TEST_HOOKS
  // The public half of e2e/desktop/update-feed/test-key.pem (key id 4b56544553540001).
  constexpr const char* kTestPubkey =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNGI1NjU0NDU1MzU0MDAwMQpSV1JMVmxSRlUxUUFBVERaU01DajQ3M2MveEU4bDh5Vm1xN0s0ZVFJaDZDRWg0alVIVzFHT2UxbQo=";
  if (const char* feed = std::getenv("KORVEL_UPDATE_FEED_FOR_TESTS"); feed != nullptr && *feed != '\0') {
    // Feed and key change together, because packages of the test feed are checked against the test
    // key.
    context.updater.endpoints = {feed};
    context.updater.pubkey = kTestPubkey;
  }
  if (!exe.empty()) {
    // A small file beside the program can replace the version, so one build can play an older or
    // newer one; without the file the version stays.
    if (auto version = fs::try_read_small_file(exe.parent_path() / "version-for-tests", 64)) {
      context.version = std::string(ascii::trim(*version));
    }
  }
#endif
}

}  // namespace korvel::desktop::updater
