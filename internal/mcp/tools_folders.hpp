#pragma once
// The folder and template tools' helpers.
#include <string>

#include "internal/mcp/server.hpp"

namespace korvel::mcp {

// The vault's templates folder from its settings (".korvel/settings.json", key "templatesFolder"),
// "Templates" when unset or unusable. Never fails.
std::string templates_folder(Backend& b, const std::string& vault);

// The vault path of a template named by name or path; throws when it lies outside the folder.
std::string template_path(const std::string& folder, const std::string& tmpl);

// strings.Trim(s, "/ ").
std::string trim_slash_space(std::string_view s);

}  // namespace korvel::mcp
