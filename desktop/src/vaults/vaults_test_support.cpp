/*
 * Lets tests run the vault file and state commands through dispatch_command, on an app that shares
 * one Vaults object with the fixture. Both call forms fill a CommandCall and pass through
 * dispatch, which turns the callback's reply into a return value. The other helpers prepare or
 * read disk contents directly.
 */
#include "desktop/src/vaults/vaults_test_support.hpp"

#include <fstream>
#include <sstream>

#include "desktop/src/lib/dispatcher.hpp"
#include "desktop/src/vaults/commands.hpp"
#include "desktop/src/vaults/registry.hpp"

namespace korvel::desktop {

namespace testing {
namespace stdfs = std::filesystem;

namespace {

constexpr CommandSpec kVaultCommands[] = {
    {"local_vaults_list", false, &local_vaults_list}, {"vault_fs_list", false, &vault_fs_list},
    {"vault_fs_read", false, &vault_fs_read},         {"vault_fs_write", false, &vault_fs_write},
    {"vault_fs_remove", false, &vault_fs_remove},     {"vault_fs_rename", false, &vault_fs_rename},
    {"vault_state_load", false, &vault_state_load},   {"vault_state_save", false, &vault_state_save},
};

// The callback writes into a local by reference, so the reply has to come before dispatch_command
// returns. An unhandled name or absent reply fails the test, and value_or then gives an error
// instead of reading an empty optional.
Reply dispatch(const App& app, CommandCall call) {
  std::optional<Reply> got;
  const bool handled = dispatch_command(kVaultCommands, app, std::move(call), [&](Reply r) { got = std::move(r); });
  EXPECT_TRUE(handled);
  EXPECT_TRUE(got.has_value());
  return got.value_or(Reply::error("<no reply>"));
}

}  // namespace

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

// Rewrites the whole registry with one entry added and no check for a duplicate id. A folder
// /tmp/x/vault is registered under the name vault.
std::string VaultsFixture::add_vault(const stdfs::path& folder, const std::string& id) {
  stdfs::create_directories(folder);
  auto list = load_vault_registry(vaults(), app());
  LocalVault v{id.empty() ? vault_id_text() : id, folder.filename().string(), folder.string(), std::nullopt, false};
  list.push_back(v);
  save_vault_registry(vaults(), app(), list);
  return v.id;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string slurp(const stdfs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void put(const stdfs::path& file, const std::string& bytes) {
  stdfs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace testing
}  // namespace korvel::desktop
