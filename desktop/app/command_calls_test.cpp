// Command calls end to end below the window system: the page's request as the shell reads it, the
// permission table built from the dispatch table, and the dispatcher with the real commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "desktop/app/ipc.hpp"
#include "desktop/context/permissions.hpp"
#include "desktop/src/lib/command_table.hpp"
#include "desktop/src/lib/dispatcher.hpp"
#include "desktop/src/lib/settings.hpp"
#include "desktop/src/localmcp/local_mcp.hpp"
#include "desktop/testing/app.hpp"

namespace korvel::desktop {
namespace {

// The reply to a page's JSON call, read and dispatched as the shell does.
Reply call_from_page(const App& app, const std::string& name, const std::string& body) {
  shell::HttpRequest request;
  request.method = "POST";
  request.uri = "ipc://localhost/" + name;
  request.headers = {{"content-type", "application/json"}, {"origin", std::string(shell::kAppOrigin)}};
  request.body = body;
  request.page_uri = "korvel-app://localhost/index.html";
  auto outcome = shell::read_ipc_request(request, "main");
  auto* call = std::get_if<CommandCall>(&outcome);
  if (call == nullptr) return Reply::error("not a call: " + std::get<shell::HttpResponse>(outcome).body);
  return testing::dispatch(app, std::move(*call));
}

TEST(CommandCalls, ARepeatedKeyInAnArgumentIsRefusedAndNothingIsSaved) {
  struct Case {
    const char* command;
    const char* body;
    const char* error;  // nullptr: the call succeeds
  };
  const Case cases[] = {
      {"app_settings_set", R"({"settings":{"openAtLogin":true,"trayIcon":false,"openAtLogin":false}})",
       "invalid args `settings` for command `app_settings_set`: duplicate field `openAtLogin`"},
      {"app_settings_set", R"({"settings":{"openAtLogin":false,"mcp":{"port":7000,"enabled":true,"port":7001}}})",
       "invalid args `settings` for command `app_settings_set`: duplicate field `port`"},
      {"app_settings_set", R"({"settings":{"openAtLogin":false,"mcp":{"enabled":true,"mcp":1},"mcp":{}}})",
       "invalid args `settings` for command `app_settings_set`: duplicate field `mcp`"},
      {"app_settings_set", R"({"settings":{"openAtLogin":false,"notifications":{"share":true,"share":false}}})",
       "invalid args `settings` for command `app_settings_set`: duplicate field `share`"},
      {"app_settings_set", R"({"settings":{"openAtLogin":false},"settings":{"openAtLogin":true}})",
       "invalid args `settings` for command `app_settings_set`: duplicate field `settings`"},
      {"secret_set", R"({"name":"refresh-token","value":"one","value":"two"})",
       "invalid args `value` for command `secret_set`: duplicate field `value`"},
      {"local_vault_create", R"({"name":"Notes","name":"Other"})",
       "invalid args `name` for command `local_vault_create`: duplicate field `name`"},
      // Keys repeated in different objects, or in an argument the command never reads, are fine.
      {"secret_set", R"({"name":"refresh-token","value":"v","unused":{"x":1,"x":2}})", nullptr},
      {"secret_get", R"({"name":"refresh-token","list":[{"k":1},{"k":2}]})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    testing::TestApp t;
    const Reply reply = call_from_page(t.app, c.command, c.body);
    if (c.error == nullptr) {
      EXPECT_NE(reply.kind, Reply::Kind::Error) << reply.body;
      continue;
    }
    EXPECT_EQ(reply, Reply::error(c.error));
    // Refused before anything ran: no settings file, no secret, no vault.
    EXPECT_FALSE(std::filesystem::exists(*t.app.paths().config_dir / "settings.json"));
    EXPECT_EQ(t.secrets->calls(), 0u);
    EXPECT_FALSE(std::filesystem::exists(*t.app.paths().documents_dir / "Korvel" / "Notes"));
  }
}

// The settings are read as the settings file is: the last of a repeated vault id counts, and what
// the reader skips (keys it does not know, and all they hold) may repeat keys freely.
TEST(CommandCalls, SettingsTakeTheLastOfARepeatedVaultPortAndSkipRepeatsInKeysTheyDoNotKnow) {
  struct Case {
    const char* settings;
    const char* vault_ports;  // the reply's mcp.vaultPorts
  };
  const Case cases[] = {
      {R"({"openAtLogin":false,"mcp":{"vaultPorts":{"a":8000,"a":8001}}})", R"({"a":8001})"},
      {R"({"openAtLogin":false,"mcp":{"vaultPorts":{"a":8000,"b":9000,"a":8001,"b":9001}}})", R"({"a":8001,"b":9001})"},
      {R"({"openAtLogin":false,"extra":1,"extra":2})", "{}"},
      {R"({"openAtLogin":false,"extra":{"x":1,"x":2},"mcp":{"later":[{"k":1,"k":2}],"later":0}})", "{}"},
      {R"({"openAtLogin":false,"notifications":{"colour":"red","colour":"blue","share":false}})", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    testing::TestApp t;
    t.app.manage(std::make_shared<LocalMcp>());  // a changed vault port restarts the (switched off) service
    const Reply reply = call_from_page(t.app, "app_settings_set", std::string(R"({"settings":)") + c.settings + "}");
    ASSERT_EQ(reply.kind, Reply::Kind::Json) << reply.body;
    const auto view = nlohmann::json::parse(reply.body);
    EXPECT_EQ(view["mcp"]["vaultPorts"], nlohmann::json::parse(c.vault_ports));
    EXPECT_FALSE(view.contains("extra"));
    EXPECT_EQ(load_app_settings(t.app).mcp.vault_ports, view["mcp"]["vaultPorts"].get<decltype(McpSettings::vault_ports)>());
  }
}

TEST(CommandCalls, ThePermissionTableGrantsExactlyTheDispatchTablesCommands) {
  const context::Permissions permissions = context::build_permissions(command_names());
  std::set<std::string> table;
  for (const auto name : command_names()) table.emplace(name);
  std::set<std::string> granted;
  for (const auto& [key, grants] : permissions.commands) {
    if (!context::plugin_of(key)) granted.insert(key);
  }
  EXPECT_EQ(granted, table);
  EXPECT_EQ(permissions.manifests.at("__app-acl__").permissions.size(), 2 * table.size());
  for (const auto& spec : command_table()) {
    SCOPED_TRACE(spec.name);
    const std::string own_window = spec.name == "about_info" ? "about" : "main";
    const std::string other_window = own_window == "main" ? "about" : "main";
    EXPECT_TRUE(context::check_call(permissions, spec.name, own_window, true, true).allowed);
    EXPECT_FALSE(context::check_call(permissions, spec.name, other_window, true, true).allowed);
  }
}

}  // namespace
}  // namespace korvel::desktop
