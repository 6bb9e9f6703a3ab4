/*
 * Turns build-time macros into strings and assembles the command's help text. The help takes the
 * default server and the token prefix from the shared function and constant, so it follows a
 * change to either. Nothing is printed here: the caller gets one string in which every line
 * already ends with a newline.
 */
#include "cmd/korvel/usage.hpp"

#include "build_revision.hpp"

namespace korvel::companion {

// Adjacent literals are joined at compile time, so KORVEL_API_HOST must expand to a string literal
// that holds the host without a scheme.
std::string default_api_server() { return "https://" KORVEL_API_HOST; }

std::string build_revision() { return KORVEL_BUILD_REVISION; }

std::string usage_text() {
  // Descriptions stand in one column; a form too long for it has its description below.
  constexpr size_t kColumn = 45;
  // The indent and a gap of at least two spaces leave 41 characters for a form that shares its
  // line with the description. The login form has exactly 41: 43 with the indent, then two spaces
  // up to column 45. The sync form has 47, so its description moves to the next line.
  auto line = [&](const std::string& form, const std::string& desc) {
    std::string out = "  " + form;
    if (desc.empty()) return out + "\n";
    if (out.size() + 2 > kColumn) out += "\n" + std::string(kColumn, ' ');
    else out += std::string(kColumn - out.size(), ' ');
    return out + desc + "\n";
  };
  auto more = [&](const std::string& desc) { return std::string(kColumn, ' ') + desc + "\n"; };
  std::string server = default_api_server();
  std::string t;
  t += "korvel \u2014 Korvel command-line tool\n";
  t += "\n";
  t += "Usage:\n";
  t += line("korvel login [-server URL] [-email EMAIL]", "Sign in (asks for the password)");
  t += line("korvel logout", "Forget the saved sign-in");
  t += line("korvel vault list", "List your vaults");
  t += line("korvel sync [-watch] [-on-change CMD] VAULT DIR", "Sync a folder with a vault (name or ID)");
  t += line("korvel mcp -vault DIR [-read-only]", "Serve a vault folder to AI tools over MCP (stdio)");
  t += line("korvel mcp -app-vaults [-read-only]", "Every vault of the Korvel desktop app (stdio)");
  t += line("korvel mcp -listen ADDR -vault ID=DIR...", "Vault folders over HTTP at http://ADDR/mcp");
  t += more("(bearer token from KORVEL_MCP_TOKEN); each vault");
  t += more("alone at /v/ID/mcp, or on its own port with");
  t += more("-vault-listen ID=ADDR");
  t += line("korvel --version", "");
  t += "\n";
  t += "For bots and servers: without signing in, set KORVEL_TOKEN to a personal API token\n";
  // Starting from a std::string makes + a string operation; a literal and a const char* can't be
  // added.
  t += std::string("(") + kPersonalTokenPrefix + "...) with the sync scope, or pass -token-file to vault list and sync.\n";
  t += "-on-change runs a shell command in DIR after each sync that changed files there; the command\n";
  t += "gets KORVEL_CHANGED (the paths, one per line), KORVEL_VAULT, KORVEL_VAULT_ID and KORVEL_DIR.\n";
  t += "\n";
  t += "Environment:\n";
  t += "  KORVEL_TOKEN       personal API token; used instead of the saved sign-in\n";
  t += "  KORVEL_SERVER      API server for KORVEL_TOKEN (default " + server + ")\n";
  t += "  KORVEL_CONFIG_DIR  where credentials and sync state are kept (default: your config folder)\n";
  return t;
}

}  // namespace korvel::companion
