/*
 * Holds secrets in a map keyed by service and user, and can imitate the errors of a real store.
 * The get, set and remove calls share one order: count the call, return a scripted failure if
 * there is one, then touch the map. The test-side methods skip the count, the failure and the size
 * limit, so a test can prepare and inspect entries while the store is refusing calls.
 */
#include "desktop/src/platform/fake_secret_store.hpp"

#include "common/utf8.hpp"

namespace korvel::desktop {
namespace {

// UTF-16 code units of valid UTF-8 text: one per sequence, two for four-byte sequences.
std::size_t utf16_units(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;
    // A lead byte of F0 or above starts a four-byte sequence, which UTF-16 writes as a surrogate
    // pair: "a" adds 1, U+1F511 adds 2.
    units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

SecretStore::Result error(std::string text) { return {SecretStore::Status::Error, std::move(text)}; }

}  // namespace

SecretStore::Result FakeSecretStore::get(std::string_view service, std::string_view user) {
  std::lock_guard lock(mutex_);
  ++calls_;
  // The call is already counted here, so calls() includes refused ones.
  if (failure_) return error(*failure_);
  auto it = entries_.find({std::string(service), std::string(user)});
  if (it == entries_.end()) return {Status::NoEntry, {}};
  // Only put_raw skips the limit check, and bytes stored by either route are checked on reading;
  // the entry stays in place after this error.
  if (!utf8::is_valid(it->second)) return error("Data is not UTF-8 encoded");
  return {Status::Ok, it->second};
}

SecretStore::Result FakeSecretStore::set(std::string_view service, std::string_view user, std::string_view value) {
  std::lock_guard lock(mutex_);
  ++calls_;
  if (failure_) return error(*failure_);
  // Two bytes per unit, and a value exactly at the limit passes: with a limit of 10, five ASCII
  // letters fit and six are refused.
  if (limit_ && utf16_units(value) * 2 > limit_->second) {
    return error("Attribute '" + limit_->first + "' is longer than platform limit of " +
                 std::to_string(limit_->second) + " chars");
  }
  // Replaces an earlier value under the same key.
  entries_[{std::string(service), std::string(user)}] = std::string(value);
  return {Status::Ok, {}};
}

SecretStore::Result FakeSecretStore::remove(std::string_view service, std::string_view user) {
  std::lock_guard lock(mutex_);
  ++calls_;
  if (failure_) return error(*failure_);
  if (entries_.erase({std::string(service), std::string(user)}) == 0) return {Status::NoEntry, {}};
  return {Status::Ok, {}};
}

void FakeSecretStore::fail_with(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

void FakeSecretStore::limit_utf16_bytes(std::string attribute, std::size_t limit_bytes) {
  std::lock_guard lock(mutex_);
  limit_ = std::make_pair(std::move(attribute), limit_bytes);
}

void FakeSecretStore::put_raw(std::string service, std::string user, std::string bytes) {
  std::lock_guard lock(mutex_);
  entries_[{std::move(service), std::move(user)}] = std::move(bytes);
}

std::optional<std::string> FakeSecretStore::stored(std::string_view service, std::string_view user) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find({std::string(service), std::string(user)});
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::size_t FakeSecretStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t FakeSecretStore::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace korvel::desktop
