#include "desktop/src/platform/libsecret_store.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "common/utf8.hpp"

namespace korvel::desktop {
namespace {

// Matching is by the two attributes alone, so an entry is found whichever schema name wrote it.
const SecretSchema* entry_schema() {
  static const SecretSchema schema = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};

// Attribute values are C strings; the table borrows them from the caller's std::strings.
struct Attributes {
  Attributes(std::string_view service, std::string_view user)
      : service_(service), user_(user), table_(g_hash_table_new(g_str_hash, g_str_equal)) {
    g_hash_table_insert(table_.get(), const_cast<char*>("service"), service_.data());
    g_hash_table_insert(table_.get(), const_cast<char*>("user"), user_.data());
  }
  GHashTable* get() const { return table_.get(); }

 private:
  std::string service_;
  std::string user_;
  std::unique_ptr<GHashTable, HashTableUnref> table_;
};

// A bus or service that cannot be reached, a locked collection or a dismissed prompt means the
// store is out of reach; everything else the service reports is a failure of the store itself.
SecretStore::Result error_result(GError* raw) {
  std::unique_ptr<GError, GErrorFree> error(raw);
  const std::string detail = error->message ? error->message : "unknown error";
  const bool no_access = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                         (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED);
  return {SecretStore::Status::Error,
          (no_access ? "Couldn't access platform secure storage: " : "Platform secure storage failure: ") + detail};
}

// The shared connection to the Secret Service with an open transfer session, or an error result.
std::unique_ptr<SecretService, ObjectUnref> connect(SecretStore::Result& failure) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (service == nullptr) {
    failure = error ? error_result(error)
                    : SecretStore::Result{SecretStore::Status::Error,
                                          "Couldn't access platform secure storage: no Secret Service"};
  }
  return std::unique_ptr<SecretService, ObjectUnref>(service);
}

}  // namespace

SecretStore::Result LibsecretStore::get(std::string_view service, std::string_view user) {
  Result failure;
  auto secrets = connect(failure);
  if (!secrets) return failure;
  Attributes attributes(service, user);
  GError* error = nullptr;
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_service_lookup_sync(secrets.get(), entry_schema(), attributes.get(), nullptr, &error));
  if (error != nullptr) return error_result(error);
  if (!value) return {Status::NoEntry, {}};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string text(bytes ? bytes : "", bytes ? length : 0);
  if (!utf8::is_valid(text)) return {Status::Error, "Data is not UTF-8 encoded"};
  return {Status::Ok, std::move(text)};
}

SecretStore::Result LibsecretStore::set(std::string_view service, std::string_view user, std::string_view value) {
  Result failure;
  auto secrets = connect(failure);
  if (!secrets) return failure;
  Attributes attributes(service, user);
  // The binary form keeps every byte (a NUL inside the text included).
  std::unique_ptr<SecretValue, ValueUnref> secret(
      secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  const std::string label = std::string(user) + " for " + std::string(service);
  GError* error = nullptr;
  // Storing replaces an item with the same attributes in the collection.
  if (!secret_service_store_sync(secrets.get(), entry_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                 label.c_str(), secret.get(), nullptr, &error)) {
    if (error != nullptr) return error_result(error);
    return {Status::Error, "Platform secure storage failure: the secret was not stored"};
  }
  return {Status::Ok, {}};
}

SecretStore::Result LibsecretStore::remove(std::string_view service, std::string_view user) {
  Result failure;
  auto secrets = connect(failure);
  if (!secrets) return failure;
  Attributes attributes(service, user);
  GError* error = nullptr;
  // Removes every matching item; FALSE without an error means nothing matched.
  const gboolean removed =
      secret_service_clear_sync(secrets.get(), entry_schema(), attributes.get(), nullptr, &error);
  if (error != nullptr) return error_result(error);
  if (!removed) return {Status::NoEntry, {}};
  return {Status::Ok, {}};
}

}  // namespace korvel::desktop
