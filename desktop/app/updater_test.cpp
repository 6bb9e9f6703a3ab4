/*
 * Exercises signature checking, version ordering and the whole update check without a network.
 * Signer makes keys and signatures on the spot, and the fixture hands check_for_update a fetch
 * that records the address asked for and answers with a chosen status and body. Many refusals are
 * compared by their exact message through error_of, so rewording an error in the updater means
 * changing it here too.
 */
#include "desktop/app/updater.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "desktop/testing/update.hpp"

namespace korvel::desktop::updater {
namespace {

using testing::b64;
using testing::error_of;
using testing::Signer;

TEST(Minisign, VerifiesTheMakersSignaturesOnly) {
  const Signer maker;
  const Signer other;
  const Signer same_id_other_key;
  for (bool prehashed : {true, false}) {
    const std::string sig = maker.sign("package bytes", prehashed);
    EXPECT_NO_THROW(verify_minisign(maker.pubkey(), sig, std::string_view("package bytes")));
    EXPECT_NO_THROW(verify_minisign(maker.pubkey(), sig));
    // The changed text has the same length and differs only in its last letter, so the refusal
    // must come from the content and not from a size.
    EXPECT_EQ(error_of([&] { verify_minisign(maker.pubkey(), sig, std::string_view("package bytez")); }),
              "the update package does not match its signature");
  }
  // Both signers are built with the same default key id, so the id comparison passes and the
  // signature itself has to fail. The next case changes the id and expects the other message,
  // which keeps the two reasons apart.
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
  // EVP_DecodeBlock counts padding as decoded zero bytes: "YQ==" gives 3 bytes, "a" and two zeros.
  // The loop below strips them, which loses nothing because a signature file is text.
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                reinterpret_cast<const unsigned char*>(sig_file.data()), static_cast<int>(sig_file.size()));
  decoded.resize(static_cast<std::size_t>(n));
  while (!decoded.empty() && decoded.back() == '\0') decoded.pop_back();
  const auto at = decoded.find("timestamp:1");
  ASSERT_NE(at, std::string::npos);
  // Old and new comment are both 11 characters, so the file keeps its layout and just one signed
  // digit differs. No data is passed below, so the refusal comes from the trusted comment's
  // signature.
  decoded.replace(at, 11, "timestamp:2");
  EXPECT_EQ(error_of([&] { verify_minisign(maker.pubkey(), b64(decoded)); }),
            "the update signature does not match the key built into this program");
}

TEST(Minisign, MalformedInputIsRefused) {
  const Signer maker;
  const std::string sig = maker.sign("x");
  EXPECT_EQ(error_of([&] { verify_minisign("", sig); }), "no update public key is configured");
  // A key of nothing but white space counts as no key, not as bad Base64.
  EXPECT_EQ(error_of([&] { verify_minisign("  \n", sig); }), "no update public key is configured");
  EXPECT_EQ(error_of([&] { verify_minisign("not base64!", sig); }), "the update public key is not valid Base64");
  EXPECT_EQ(error_of([&] { verify_minisign(b64("just one line"), sig); }), "the update public key is not a minisign public key");
  EXPECT_EQ(error_of([&] { verify_minisign(maker.pubkey(), ""); }), "the update signature is not valid Base64");
  // Four lines is the right count for a signature file, so the refusal has to come from what the
  // lines hold.
  EXPECT_EQ(error_of([&] { verify_minisign(maker.pubkey(), b64("a\nb\nc\nd\n")); }),
            "the update signature is not a minisign signature");
  // Eight characters are two whole Base64 groups, so the rest still decodes, but the file loses
  // its last bytes. Just the exception type is fixed here, not the message.
  EXPECT_THROW(verify_minisign(maker.pubkey(), sig.substr(0, sig.size() - 8)), std::runtime_error);
}

TEST(Versions, Ordering) {
  EXPECT_EQ(compare_versions("0.1.35", "0.1.35"), 0);
  EXPECT_EQ(compare_versions("0.1.36", "0.1.35"), 1);
  EXPECT_EQ(compare_versions("0.2.0", "0.1.99"), 1);
  EXPECT_EQ(compare_versions("v1.0.0", "0.9.9"), 1);
  // Parts compare as numbers: as text, "10" would sort before "9".
  EXPECT_EQ(compare_versions("0.1.10", "0.1.9"), 1);
  EXPECT_EQ(compare_versions("1.0.0-beta.1", "1.0.0"), -1);
  // Build metadata after "+" is accepted and has no weight in the order.
  EXPECT_EQ(compare_versions("1.0.0+build7", "1.0.0"), 0);
  EXPECT_THROW(compare_versions("1.0", "1.0.0"), std::runtime_error);
  EXPECT_THROW(compare_versions("1.x.0", "1.0.0"), std::runtime_error);
  EXPECT_THROW(compare_versions("", "1.0.0"), std::runtime_error);
}

class Check : public ::testing::Test {
 protected:
  Signer maker;
  std::vector<std::string> endpoints = {"https://releases.example/korveldesktop/latest.json"};
  // Each test gets a new fixture, so this starts empty; it shows whether a refusal came before or
  // after the fetch.
  std::vector<std::string> fetched;

  // Reads endpoints at the time of the call, so a test can replace them first. The running version
  // is fixed at 0.1.35, which makes 0.2.0 newer and 0.1.2 older.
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
  // The check never sees a package, so the signed text "pkg" is arbitrary; only the key id and the
  // trusted comment's signature are verified at this stage.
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
  // The unusable signature must not raise an error: an older version ends the check before its
  // signature is looked at.
  EXPECT_FALSE(run(200, manifest("0.1.2", "garbage"), maker.pubkey()).has_value());
  EXPECT_FALSE(run(204, "", maker.pubkey()).has_value());
}

TEST_F(Check, RefusesWhatCannotBeTrusted) {
  const Signer stranger;
  EXPECT_EQ(error_of([&] { run(200, manifest("0.2.0", maker.sign("pkg")), ""); }),
            "updates cannot be verified: this build has no update public key");
  // A missing key is refused before any request goes out. This has to stay ahead of the later
  // runs, which add to fetched.
  EXPECT_TRUE(fetched.empty());
  EXPECT_EQ(error_of([&] { run(200, manifest("0.2.0", stranger.sign("pkg")), maker.pubkey()); }),
            "the update signature does not match the key built into this program");
  // The signature is valid here, so the package address is the one thing left to refuse.
  EXPECT_EQ(error_of([&] { run(200, manifest("0.2.0", maker.sign("pkg"), "http://releases.example/p"), maker.pubkey()); }),
            "the update package must be downloaded over https");
  EXPECT_EQ(error_of([&] { run(200, "{not json", maker.pubkey()); }), "the update manifest is not valid");
  EXPECT_EQ(error_of([&] { run(200, R"({"version":"0.2.0","platforms":{"windows-x86_64":{}}})", maker.pubkey()); }),
            "the update manifest has no package for linux-x86_64");
  EXPECT_EQ(error_of([&] { run(500, "", maker.pubkey()); }), "the update server answered with status 500");
  // Replaces the endpoint for the rest of this test, so cases that need the https one belong
  // above.
  endpoints = {"http://releases.example/latest.json"};
  EXPECT_EQ(error_of([&] { run(200, manifest("0.2.0", maker.sign("pkg")), maker.pubkey()); }),
            "the update endpoint must use https");
}

}  // namespace
}  // namespace korvel::desktop::updater
