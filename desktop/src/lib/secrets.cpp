#include "desktop/src/lib/secrets.hpp"

#include "desktop/src/platform/platform.hpp"

namespace korvel::desktop {
namespace {

// The store entry for a secret name: only the one known name is accepted, exactly as written.
SecretStore& secret_entry(const App& app, const std::string& name) {
  if (name != kRefreshTokenSecret) throw CommandError("unknown secret " + name);
  SecretStore* store = app.platform().secrets.get();
  if (store == nullptr) throw CommandError("Couldn't access platform secure storage: no credential store");
  return *store;
}

}  // namespace

Reply secret_get(const App& app, const CommandCall&, const Args& args) {
  const std::string name = args.text("name");
  SecretStore& store = secret_entry(app, name);
  auto result = store.get(app.identifier(), name);
  switch (result.status) {
    case SecretStore::Status::Ok: return Reply::json(Json(result.text));
    case SecretStore::Status::NoEntry: return Reply::null();
    case SecretStore::Status::Error: break;
  }
  throw CommandError(result.text);
}

Reply secret_set(const App& app, const CommandCall&, const Args& args) {
  const std::string name = args.text("name");
  const std::string value = args.text("value");
  // The value is checked before the name, so an empty value is refused whatever the name.
  if (value.empty() || value.size() > kMaxSecretBytes) throw CommandError("invalid secret value");
  SecretStore& store = secret_entry(app, name);
  auto result = store.set(app.identifier(), name, value);
  if (result.status == SecretStore::Status::Error) throw CommandError(result.text);
  return Reply::null();
}

Reply secret_delete(const App& app, const CommandCall&, const Args& args) {
  const std::string name = args.text("name");
  SecretStore& store = secret_entry(app, name);
  auto result = store.remove(app.identifier(), name);
  // Deleting a secret that is not there is no error.
  if (result.status == SecretStore::Status::Error) throw CommandError(result.text);
  return Reply::null();
}

}  // namespace korvel::desktop
