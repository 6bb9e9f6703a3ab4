#pragma once
// Which page may call which command. Fixed at build time: one manifest per command provider (the
// program's own commands, the shell's built-in groups, the platform services) and the resolved
// table that every call is checked against, keyed by command: the program's own command name, or
// "plugin:" + provider + "|" + command for a provider's command.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::desktop::context {

// A scope: the addresses a scoped command (the opener) may and may not act on, as glob patterns
// in which "*" stands for any run of characters.
struct ScopeEntries {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;  // commands
  std::vector<std::string> deny;   // commands
  std::optional<ScopeEntries> scope;
};

struct PermissionManifest {
  std::map<std::string, Permission> permissions;
  std::optional<std::vector<std::string>> default_set;
};

// One window may call the command from pages the program serves itself.
struct Grant {
  bool local = true;
  std::string window;                   // the window label that may call
  std::optional<std::string> scope_id;  // into Permissions::scopes
};

struct Permissions {
  std::map<std::string, PermissionManifest> manifests;  // by provider name
  std::map<std::string, std::vector<Grant>> commands;   // the resolved table
  std::map<std::string, ScopeEntries> scopes;           // by scope id
};

// The manifests and the table of the windows "main" and "about". `own_commands` are the
// program's own commands as the dispatch table names them (the one list of commands): the main
// window may call each of them but about_info, which only the about window may call.
Permissions build_permissions(std::span<const std::string_view> own_commands);

struct AclDecision {
  bool allowed = false;
  std::string error;                         // the refusal text when not allowed
  std::vector<const ScopeEntries*> scopes;   // scopes of the grants that matched
};

// Checks one call. `key` is the command as the page named it; `window` the label of the calling
// web view (never something the page says); `local` whether the page is one of the program's own.
// `is_own_command` tells whether the program's dispatcher knows a name without a table entry: an
// unknown name is left to the dispatcher ("Command {} not found"), a known one is refused.
// Refusals: "Command {} not allowed by ACL", and "plugin {} not found" for an unknown provider.
AclDecision check_call(const Permissions& permissions, std::string_view key, std::string_view window, bool local,
                       bool is_own_command);

// The provider named by a "plugin:" key ("plugin:dialog|message" -> "dialog"); nothing for an own
// command.
std::optional<std::string> plugin_of(std::string_view key);

// Whether an address passes a scope: some allow pattern matches and no deny pattern does.
bool scope_allows(const std::vector<const ScopeEntries*>& scopes, std::string_view address);
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace korvel::desktop::context
