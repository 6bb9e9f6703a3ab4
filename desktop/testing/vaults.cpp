/*
 * Implements the fixture's command calls, vault registration and two whole-file helpers. Calls are
 * packed into a CommandCall and answered by the shared dispatch() helper, while vaults are added
 * straight to the saved registry without a command.
 */
#include "desktop/testing/vaults.hpp"

#include <fstream>
#include <sstream>

#include "desktop/src/lib/command_table.hpp"
#include "desktop/src/vaults/registry.hpp"

namespace korvel::desktop {

namespace testing {
namespace stdfs = std::filesystem;

// The App and the fixture share one Vaults object, so tests see the state that commands work on.
VaultsFixture::VaultsFixture() : vaults_(std::make_shared<Vaults>()) { t_.app.manage(vaults_); }

Reply VaultsFixture::call(const std::string& name, nlohmann::json args) {
  CommandCall c;
  c.name = name;
  c.payload = std::move(args);
  return dispatch(app(), std::move(c));
}

Reply VaultsFixture::call_raw(const std::string& name, std::string bytes, std::map<std::string, std::string> headers) {
  CommandCall c;
  c.name = name;
  c.payload = std::move(bytes);
  c.headers = std::move(headers);
  return dispatch(app(), std::move(c));
}

std::string VaultsFixture::add_vault(const stdfs::path& folder, const std::string& id) {
  stdfs::create_directories(folder);
  // Loads the list, appends and saves it whole, so vaults registered earlier are kept. An empty id
  // gets a generated one, and the folder's last component becomes the name.
  auto list = load_vault_registry(vaults(), app());
  LocalVault v{id.empty() ? vault_id_text() : id, folder.filename().string(), folder.string(), std::nullopt, false};
  list.push_back(v);
  save_vault_registry(vaults(), app(), list);
  return v.id;
}

std::string slurp(const stdfs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void put(const stdfs::path& file, const std::string& bytes) {
  // An ofstream does not create missing folders, so they have to exist before the open.
  stdfs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace testing
}  // namespace korvel::desktop
