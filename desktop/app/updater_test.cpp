#include "desktop/app/updater.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace korvel::desktop::updater {
namespace {

std::string b64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A minisign key pair made for the test, and signatures as the release tooling writes them.
class Signer {
 public:
  explicit Signer(std::string key_id = "12345678") : key_id_(std::move(key_id)) {
    EVP_PKEY* key = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                   &EVP_PKEY_CTX_free);
    EVP_PKEY_keygen_init(ctx.get());
    EVP_PKEY_keygen(ctx.get(), &key);
    key_.reset(key);
  }

  std::string pubkey() const {
    std::string raw(32, '\0');
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &size);
    return b64("untrusted comment: minisign public key " + key_id_ + "\n" + b64("Ed" + key_id_ + raw) + "\n");
  }

  std::string sign(std::string_view data, bool prehashed = true, std::string comment = "timestamp:1\tfile:korvel") const {
    std::string message(data);
    if (prehashed) {
      unsigned char digest[64];
      unsigned int n = 0;
      EVP_Digest(data.data(), data.size(), digest, &n, EVP_blake2b512(), nullptr);
      message.assign(reinterpret_cast<const char*>(digest), n);
    }
    const std::string sig = raw_sign(message);
    const std::string global = raw_sign(sig + comment);
    return b64("untrusted comment: signature from minisign secret key\n" + b64((prehashed ? "ED" : "Ed") + key_id_ + sig) +
               "\ntrusted comment: " + comment + "\n" + b64(global) + "\n");
  }

 private:
  std::string raw_sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
    std::string sig(64, '\0');
    std::size_t size = sig.size();
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &size,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return sig;
  }

  std::string key_id_;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
};

std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(Minisign, VerifiesTheMakersSignaturesOnly) {
  const Signer maker;
  const Signer other;
  const Signer same_id_other_key;
  for (bool prehashed : {true, false}) {
    const std::string sig = maker.sign("package bytes", prehashed);
    EXPECT_NO_THROW(verify_minisign(maker.pubkey(), sig, std::string_view("package bytes")));
    EXPECT_NO_THROW(verify_minisign(maker.pubkey(), sig));
    EXPECT_EQ(error_of([&] { verify_minisign(maker.pubkey(), sig, std::string_view("package bytez")); }),
              "the update package does not match its signature");
  }
  EXPECT_EQ(error_of([&] { verify_minisign(maker.pubkey(), same_id_other_key.sign("x")); }),
            "the update signature does not match the key built into this program");
  EXPECT_EQ(error_of([&] { verify_minisign(maker.pubkey(), Signer("87654321").sign("x")); }),
            "the update was signed with a different key than the one built into this program");
  (void)other;

  // A changed trusted comment breaks the global signature.
  const std::string sig_file = [&] {
    std::string text = maker.sign("x", true, "timestamp:1");
    return text;
  }();
  std::string decoded(sig_file.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                reinterpret_cast<const unsigned char*>(sig_file.data()), static_cast<int>(sig_file.size()));
  decoded.resize(static_cast<std::size_t>(n));
  while (!decoded.empty() && decoded.back() == '\0') decoded.pop_back();
  const auto at = decoded.find("timestamp:1");
  ASSERT_NE(at, std::string::npos);
  decoded.replace(at, 11, "timestamp:2");
  EXPECT_EQ(error_of([&] { verify_minisign(maker.pubkey(), b64(decoded)); }),
            "the update signature does not match the key built into this program");
}

TEST(Minisign, MalformedInputIsRefused) {
  const Signer maker;
  const std::string sig = maker.sign("x");
  EXPECT_EQ(error_of([&] { verify_minisign("", sig); }), "no update public key is configured");
  EXPECT_EQ(error_of([&] { verify_minisign("  \n", sig); }), "no update public key is configured");
  EXPECT_EQ(error_of([&] { verify_minisign("not base64!", sig); }), "the update public key is not valid Base64");
  EXPECT_EQ(error_of([&] { verify_minisign(b64("just one line"), sig); }), "the update public key is not a minisign public key");
  EXPECT_EQ(error_of([&] { verify_minisign(maker.pubkey(), ""); }), "the update signature is not valid Base64");
  EXPECT_EQ(error_of([&] { verify_minisign(maker.pubkey(), b64("a\nb\nc\nd\n")); }),
            "the update signature is not a minisign signature");
  EXPECT_THROW(verify_minisign(maker.pubkey(), sig.substr(0, sig.size() - 8)), std::runtime_error);
}

TEST(Versions, Ordering) {
  EXPECT_EQ(compare_versions("0.1.35", "0.1.35"), 0);
  EXPECT_EQ(compare_versions("0.1.36", "0.1.35"), 1);
  EXPECT_EQ(compare_versions("0.2.0", "0.1.99"), 1);
  EXPECT_EQ(compare_versions("v1.0.0", "0.9.9"), 1);
  EXPECT_EQ(compare_versions("0.1.10", "0.1.9"), 1);
  EXPECT_EQ(compare_versions("1.0.0-beta.1", "1.0.0"), -1);
  EXPECT_EQ(compare_versions("1.0.0+build7", "1.0.0"), 0);
  EXPECT_THROW(compare_versions("1.0", "1.0.0"), std::runtime_error);
  EXPECT_THROW(compare_versions("1.x.0", "1.0.0"), std::runtime_error);
  EXPECT_THROW(compare_versions("", "1.0.0"), std::runtime_error);
}

class Check : public ::testing::Test {
 protected:
  Signer maker;
  std::vector<std::string> endpoints = {"https://releases.example/korveldesktop/latest.json"};
  std::vector<std::string> fetched;

  std::optional<Update> run(int status, const std::string& body, const std::string& pubkey) {
    return check_for_update(endpoints, pubkey, "0.1.35", "linux-x86_64", [&](const std::string& url) {
      fetched.push_back(url);
      return FetchResult{status, body};
    });
  }
  std::string manifest(const std::string& version, const std::string& signature,
                       const std::string& url = "https://releases.example/korvel-0.2.0.tar.gz") {
    nlohmann::json m = {{"version", version},
                        {"notes", "Faster search"},
                        {"pub_date", "2026-12-01T10:00:00Z"},
                        {"platforms", {{"linux-x86_64", {{"signature", signature}, {"url", url}}}}}};
    return m.dump();
  }
};

TEST_F(Check, OffersANewerSignedRelease) {
  const auto update = run(200, manifest("0.2.0", maker.sign("pkg")), maker.pubkey());
  ASSERT_TRUE(update.has_value());
  EXPECT_EQ(fetched, endpoints);
  EXPECT_EQ(update->version, "0.2.0");
  const auto json = update_json(*update);
  EXPECT_EQ(json["currentVersion"], "0.1.35");
  EXPECT_EQ(json["version"], "0.2.0");
  EXPECT_EQ(json["date"], "2026-12-01T10:00:00Z");
  EXPECT_EQ(json["body"], "Faster search");
}

TEST_F(Check, NothingNewerMeansNoUpdate) {
  EXPECT_FALSE(run(200, manifest("0.1.35", maker.sign("pkg")), maker.pubkey()).has_value());
  EXPECT_FALSE(run(200, manifest("0.1.2", "garbage"), maker.pubkey()).has_value());
  EXPECT_FALSE(run(204, "", maker.pubkey()).has_value());
}

TEST_F(Check, RefusesWhatCannotBeTrusted) {
  const Signer stranger;
  EXPECT_EQ(error_of([&] { run(200, manifest("0.2.0", maker.sign("pkg")), ""); }),
            "updates cannot be verified: this build has no update public key");
  EXPECT_TRUE(fetched.empty());
  EXPECT_EQ(error_of([&] { run(200, manifest("0.2.0", stranger.sign("pkg")), maker.pubkey()); }),
            "the update signature does not match the key built into this program");
  EXPECT_EQ(error_of([&] { run(200, manifest("0.2.0", maker.sign("pkg"), "http://releases.example/p"), maker.pubkey()); }),
            "the update package must be downloaded over https");
  EXPECT_EQ(error_of([&] { run(200, "{not json", maker.pubkey()); }), "the update manifest is not valid");
  EXPECT_EQ(error_of([&] { run(200, R"({"version":"0.2.0","platforms":{"windows-x86_64":{}}})", maker.pubkey()); }),
            "the update manifest has no package for linux-x86_64");
  EXPECT_EQ(error_of([&] { run(500, "", maker.pubkey()); }), "the update server answered with status 500");
  endpoints = {"http://releases.example/latest.json"};
  EXPECT_EQ(error_of([&] { run(200, manifest("0.2.0", maker.sign("pkg")), maker.pubkey()); }),
            "the update endpoint must use https");
}

}  // namespace
}  // namespace korvel::desktop::updater
