#pragma once
// A fixture for the vault tests: an App over fakes with temporary configuration and Documents
// folders, the Vaults state, and calls through the real dispatcher over the vault commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/testing/app.hpp"
#include "desktop/src/vaults/vaults.hpp"

namespace korvel::desktop::testing {

class VaultsFixture : public ::testing::Test {
 protected:
  VaultsFixture();

  const App& app() const { return t_.app; }
  Vaults& vaults() { return *vaults_; }
  std::filesystem::path config() const { return *t_.app.paths().config_dir; }
  std::filesystem::path documents() const { return *t_.app.paths().documents_dir; }
  std::filesystem::path temp() const { return t_.root.path(); }
  std::filesystem::path registry_file() const { return config() / "vaults.json"; }

  // A call through the dispatcher, answered synchronously.
  Reply call(const std::string& name, nlohmann::json args = nlohmann::json::object());
  Reply call_raw(const std::string& name, std::string bytes, std::map<std::string, std::string> headers);

  // Registers a linked vault over `folder` (created when missing); gives its id.
  std::string add_vault(const std::filesystem::path& folder, const std::string& id = "");

  TestApp t_;
  std::shared_ptr<Vaults> vaults_;
};

// Whole file as bytes ("" when missing), and a file written with its folders.
std::string slurp(const std::filesystem::path& file);
void put(const std::filesystem::path& file, const std::string& bytes);

}  // namespace korvel::desktop::testing
