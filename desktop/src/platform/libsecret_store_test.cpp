// Runs the real store against a Secret Service when the session has one that is unlocked (for
// example under scripts/with-keyring.sh); skips otherwise, never prompting the user.
#include "desktop/src/platform/libsecret_store.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace korvel::desktop {
namespace {

using Status = SecretStore::Status;

// Why no usable Secret Service is reachable, or nothing when one is.
std::string unusable_reason() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Without an address GDBus would try to autolaunch a bus; never do that from a test.
  if (bus == nullptr || *bus == '\0') return "no D-Bus session bus";
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) {
    std::string why = error ? error->message : "unknown";
    if (error) g_error_free(error);
    return "no Secret Service: " + why;
  }
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  std::string why;
  if (collection == nullptr) {
    why = std::string("no default collection") + (error ? std::string(": ") + error->message : "");
    if (error) g_error_free(error);
  } else {
    if (secret_collection_get_locked(collection)) why = "the default collection is locked";
    g_object_unref(collection);
  }
  g_object_unref(service);
  return why;
}

class LibsecretStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string why = unusable_reason();
    // Under scripts/with-keyring.sh the service is there by construction: missing it is a failure.
    const char* required = std::getenv("KORVEL_REQUIRE_SECRET_SERVICE");
    if (!why.empty() && required != nullptr && *required != '\0') FAIL() << why;
    if (!why.empty()) GTEST_SKIP() << why;
    service_ = "app.korvel.desktop.test-" + std::to_string(::getpid());
  }
  void TearDown() override {
    if (!service_.empty()) store_.remove(service_, "refresh-token");
  }

  LibsecretStore store_;
  std::string service_;
};

TEST_F(LibsecretStoreTest, StoreReadReplaceDelete) {
  EXPECT_EQ(store_.get(service_, "refresh-token").status, Status::NoEntry);

  ASSERT_EQ(store_.set(service_, "refresh-token", "first").status, Status::Ok);
  auto got = store_.get(service_, "refresh-token");
  EXPECT_EQ(got.status, Status::Ok);
  EXPECT_EQ(got.text, "first");

  // Replaces, also with text outside the BMP and an embedded NUL.
  const std::string second = std::string("k\xF0\x9F\x94\x91y \0 end", 11);
  ASSERT_EQ(store_.set(service_, "refresh-token", second).status, Status::Ok);
  EXPECT_EQ(store_.get(service_, "refresh-token").text, second);
  // Another user under the same service is another entry.
  EXPECT_EQ(store_.get(service_, "other").status, Status::NoEntry);

  EXPECT_EQ(store_.remove(service_, "refresh-token").status, Status::Ok);
  EXPECT_EQ(store_.get(service_, "refresh-token").status, Status::NoEntry);
  EXPECT_EQ(store_.remove(service_, "refresh-token").status, Status::NoEntry);
}

TEST_F(LibsecretStoreTest, StoredBytesThatAreNotTextAreRefused) {
  // Another program may have written arbitrary bytes under the same attributes.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), service_.data());
  g_hash_table_insert(attributes, const_cast<char*>("user"), const_cast<char*>("refresh-token"));
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  SecretValue* value = secret_value_new("\xFF\xFE\x01", 3, "application/octet-stream");
  GError* error = nullptr;
  const gboolean stored = secret_service_store_sync(service, nullptr, attributes, SECRET_COLLECTION_DEFAULT,
                                                    "test bytes", value, nullptr, &error);
  secret_value_unref(value);
  g_object_unref(service);
  g_hash_table_unref(attributes);
  ASSERT_TRUE(stored) << (error ? error->message : "");

  auto got = store_.get(service_, "refresh-token");
  EXPECT_EQ(got.status, Status::Error);
  EXPECT_EQ(got.text, "Data is not UTF-8 encoded");
}

// Without any reachable bus every call is refused as no access, never kept elsewhere. Runs in a
// fresh process: GLib keeps the first session-bus connection for the life of a process.
TEST(LibsecretStoreUnreachable, EveryCallFailsAsNoAccess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvel-test-bus", 1);
        LibsecretStore store;
        const std::string prefix = "Couldn't access platform secure storage: ";
        int bad = 0;
        for (const auto& result : {store.get("svc", "refresh-token"), store.set("svc", "refresh-token", "v"),
                                   store.remove("svc", "refresh-token")}) {
          std::fprintf(stderr, "%s\n", result.text.c_str());
          if (result.status != Status::Error || !result.text.starts_with(prefix)) ++bad;
        }
        std::exit(bad);
      },
      testing::ExitedWithCode(0), "Couldn't access platform secure storage: ");
}

}  // namespace
}  // namespace korvel::desktop
