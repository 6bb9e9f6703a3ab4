/*
 * Checks the fake store's own behaviour, so that tests built on it can rely on its size limit, its
 * scripted failures and its handling of bytes that are not UTF-8.
 */
#include "desktop/src/platform/fake_secret_store.hpp"

#include <gtest/gtest.h>

namespace korvel::desktop {
namespace {

using Status = SecretStore::Status;

TEST(FakeSecretStore, LimitCountsUtf16BytesLikeAFixedSizeStore) {
  FakeSecretStore store;
  store.limit_utf16_bytes("password encoded as UTF-16", 2560);
  // 1280 letters take 2560 bytes in UTF-16, which just fits; one more letter makes 2562.
  EXPECT_EQ(store.set("svc", "u", std::string(1280, 'a')).status, Status::Ok);
  auto refused = store.set("svc", "u", std::string(1281, 'a'));
  EXPECT_EQ(refused.status, Status::Error);
  EXPECT_EQ(refused.text, "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars");
  // 640 characters outside the BMP take two UTF-16 units each: exactly at the limit.
  std::string astral;
  for (int i = 0; i < 640; ++i) astral += "\xF0\x9F\x94\x91";
  EXPECT_EQ(store.set("svc", "u", astral).status, Status::Ok);
  EXPECT_EQ(store.set("svc", "u", astral + "a").status, Status::Error);
  // The refused set left the earlier value untouched.
  EXPECT_EQ(store.stored("svc", "u"), astral);
}

TEST(FakeSecretStore, FailureAndInvalidText) {
  FakeSecretStore store;
  // FF and FE never occur in UTF-8, so get must refuse the entry.
  store.put_raw("svc", "u", "\xFF\xFE");
  auto bad = store.get("svc", "u");
  EXPECT_EQ(bad.status, Status::Error);
  EXPECT_EQ(bad.text, "Data is not UTF-8 encoded");
  store.fail_with("Couldn't access platform secure storage: locked");
  EXPECT_EQ(store.remove("svc", "u").text, "Couldn't access platform secure storage: locked");
  // stored() ignores the scripted failure, which shows that the failed remove deleted nothing.
  EXPECT_TRUE(store.stored("svc", "u").has_value());
  store.fail_with(std::nullopt);
  EXPECT_EQ(store.remove("svc", "u").status, Status::Ok);
  // The entry went with the first successful remove, so a second one finds nothing.
  EXPECT_EQ(store.remove("svc", "u").status, Status::NoEntry);
}

}  // namespace
}  // namespace korvel::desktop
