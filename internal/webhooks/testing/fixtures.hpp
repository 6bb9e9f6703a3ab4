#pragma once
// Fixtures shared by the webhook tests: a service on a fixed clock, hooks, signed requests.
#include <openssl/evp.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/webhooks/adapters.hpp"
#include "internal/webhooks/text.hpp"

namespace korvel::webhooks::testing {

inline std::chrono::system_clock::time_point at_unix(int64_t seconds) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

// A service whose clock stands at the given Unix time and that never calls out.
inline Options fixed_clock(int64_t unix_seconds) {
  Options o;
  o.now = [unix_seconds] { return at_unix(unix_seconds); };
  o.app_url = "https://app.korvel.test";
  return o;
}

inline hook hook_of(const std::string& kind) {
  hook h;
  h.row.kind = kind;
  h.vault_id = Uuid::parse("0b7c5e4a-1f7e-4c39-9a55-d4a1f2c3b4e5");
  return h;
}

inline Request request(std::vector<std::pair<std::string, std::string>> headers, std::string target = "/hooks/x") {
  Request r;
  r.method = "POST";
  r.url = std::move(target);
  for (auto& [k, v] : headers) r.headers.push_back({k, v});
  return r;
}

// Runs an adapter's parse; "unverified" when it throws Unverified.
inline std::string outcome(Parsed (*parse)(const Service&, const hook&, const Request&, std::string_view),
                           const Service& s, const hook& h, const Request& r, std::string_view body,
                           Parsed* out = nullptr) {
  try {
    Parsed p = parse(s, h, r, body);
    if (out) *out = std::move(p);
    return "ok";
  } catch (const Unverified&) {
    return "unverified";
  }
}

// An Ed25519 key from its 32-byte seed, as signers hold it.
inline std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ed25519_key(const std::string& seed) {
  return {EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.data()),
                                       seed.size()),
          EVP_PKEY_free};
}

inline std::string ed25519_sign(const std::string& seed, const std::string& message) {
  auto key = ed25519_key(seed);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
  unsigned char sig[64];
  size_t len = sizeof sig;
  EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  return std::string(reinterpret_cast<char*>(sig), len);
}

inline std::string ed25519_public_key(const std::string& seed) {
  unsigned char pub[32];
  size_t len = sizeof pub;
  EVP_PKEY_get_raw_public_key(ed25519_key(seed).get(), pub, &len);
  return std::string(reinterpret_cast<char*>(pub), len);
}

}  // namespace korvel::webhooks::testing
