/*
 * Checks the access table that build_permissions makes from a handful of sample commands, and the
 * answers check_call gives from it. The tests read one built Permissions value in three ways: by
 * walking the resolved table, by putting single calls through check_call, and by looking into the
 * manifests. The scope test hands the scopes of an allowed decision on to scope_allows, which is
 * the path a scoped call takes from key to address. Expected sets and counts are written out by
 * hand, so a change to what a window may call must be repeated here.
 */
#include "desktop/context/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace korvel::desktop::context {
namespace {

// A few of the program's own commands; the real list is the dispatch table's, and its test checks
// that the table built from it grants every command there.
constexpr std::string_view kOwn[] = {"about_info", "app_settings_get", "cli_path", "vault_fs_write"};

// GoogleTest makes a fresh fixture object for each TEST_F, so the table is built anew every time
// and, being const, stays the same through a test body.
class Acl : public ::testing::Test {
 protected:
  const Permissions p = build_permissions(kOwn);

  // Asks as one of the program's own pages, with local fixed to true; the case of a foreign page
  // calls check_call directly. Pass own = true for a name the dispatcher knows: with the default,
  // a name missing from the table is left to the dispatcher and comes back allowed, as "nope" does
  // below.
  AclDecision call(const std::string& key, const std::string& window, bool own = false) const {
    return check_call(p, key, window, true, own);
  }
  // The commands one window may call, by walking the table.
  std::set<std::string> granted_to(const std::string& window) const {
    // A set, because a command can hold several grants for one window: plugin:dialog|message has
    // three for each, yet must appear once.
    std::set<std::string> out;
    for (const auto& [key, grants] : p.commands) {
      for (const auto& g : grants) {
        if (g.window == window && g.local) out.insert(key);
      }
    }
    return out;
  }
};

TEST_F(Acl, EachWindowMayCallExactlyItsCommands) {
  std::set<std::string> main_expected;
  for (const auto c : kOwn) {
    if (c != "about_info") main_expected.insert(std::string(c));
  }
  // The 15 commands granted to both windows. Main has 3 own commands, 3 more plugin commands and
  // 17 for notifications besides, 38 in all; about adds 2, giving 17.
  std::set<std::string> both = {
      "plugin:app|version",       "plugin:dialog|message",      "plugin:event|emit",
      "plugin:event|emit_to",     "plugin:event|listen",        "plugin:event|unlisten",
      "plugin:opener|open_url",   "plugin:process|restart",     "plugin:updater|check",
      "plugin:updater|download",  "plugin:updater|download_and_install", "plugin:updater|install",
      "plugin:updater|can_install", "plugin:window|set_theme",  "plugin:window|start_dragging"};
  main_expected.insert(both.begin(), both.end());
  main_expected.insert("plugin:deep-link|get_current");
  main_expected.insert("plugin:window|internal_toggle_maximize");
  main_expected.insert("plugin:window|set_title");
  for (const char* n : {"is_permission_granted", "request_permission", "notify", "register_action_types",
                        "register_listener", "remove_listener", "cancel", "get_pending", "remove_active",
                        "get_active", "check_permissions", "show", "batch", "list_channels", "delete_channel",
                        "create_channel", "permission_state"}) {
    main_expected.insert(std::string("plugin:notification|") + n);
  }
  std::set<std::string> about_expected = both;
  about_expected.insert("about_info");
  about_expected.insert("plugin:window|close");

  EXPECT_EQ(granted_to("main"), main_expected);
  EXPECT_EQ(granted_to("about"), about_expected);
  // Nothing else is in the table at all.
  std::set<std::string> all = main_expected;
  all.insert(about_expected.begin(), about_expected.end());
  // The two comparisons above see only local grants to main and about. The size also catches a key
  // whose grants are all for some other window, or whose list is empty: 38 for main plus the 2
  // that only about has makes 40.
  EXPECT_EQ(p.commands.size(), all.size());
  EXPECT_EQ(p.commands.at("plugin:dialog|message").size(), 6u);  // three grants per window
}

TEST_F(Acl, RefusalsCarryTheExactTexts) {
  struct Case {
    std::string key;
    std::string window;
    bool own;
    std::string error;  // empty: allowed
  };
  // The provider is the text between "plugin:" and "|", compared with case. Keys use the short
  // form: "window" is found, while "core:window" is refused as unknown although a manifest has
  // that very name. A key without "|" still names its provider, so "plugin:dialog" gets the ACL
  // text and not the not-found one.
  const Case cases[] = {
      {"about_info", "about", true, ""},
      {"about_info", "main", true, "Command about_info not allowed by ACL"},
      {"app_settings_get", "about", true, "Command app_settings_get not allowed by ACL"},
      {"app_settings_get", "main", true, ""},
      {"cli_path", "main", true, ""},
      {"vault_fs_write", "main", true, ""},
      {"plugin:app|version", "about", false, ""},
      {"plugin:app|version", "main", false, ""},
      {"plugin:process|restart", "about", false, ""},
      {"plugin:process|exit", "main", false, "Command plugin:process|exit not allowed by ACL"},
      {"plugin:window|close", "about", false, ""},
      {"plugin:window|close", "main", false, "Command plugin:window|close not allowed by ACL"},
      {"plugin:window|set_title", "about", false, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:notification|notify", "main", false, ""},
      {"plugin:notification|notify", "about", false, "Command plugin:notification|notify not allowed by ACL"},
      {"plugin:deep-link|get_current", "about", false, "Command plugin:deep-link|get_current not allowed by ACL"},
      {"plugin:deep-link|register", "main", false, "Command plugin:deep-link|register not allowed by ACL"},
      {"plugin:dialog|open", "main", false, "Command plugin:dialog|open not allowed by ACL"},
      {"plugin:dialog|save", "main", false, "Command plugin:dialog|save not allowed by ACL"},
      {"plugin:autostart|enable", "main", false, "Command plugin:autostart|enable not allowed by ACL"},
      {"plugin:menu|new", "main", false, "Command plugin:menu|new not allowed by ACL"},
      {"plugin:webview|print", "main", false, "Command plugin:webview|print not allowed by ACL"},
      {"plugin:dialog", "main", false, "Command plugin:dialog not allowed by ACL"},
      {"plugin:nope|x", "main", false, "plugin nope not found"},
      {"plugin:core:window|close", "about", false, "plugin core:window not found"},
      {"plugin:Dialog|message", "main", false, "plugin Dialog not found"},
      // A window that is neither of ours may call nothing.
      {"plugin:app|version", "", false, "Command plugin:app|version not allowed by ACL"},
      {"cli_path", "Main", true, "Command cli_path not allowed by ACL"},
      // A command the dispatcher knows but the table lacks is refused; an unknown one is the
      // dispatcher's to answer.
      {"made_up_but_known", "main", true, "Command made_up_but_known not allowed by ACL"},
      {"nope", "main", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " from " + c.window);
    const AclDecision d = call(c.key, c.window, c.own);
    EXPECT_EQ(d.allowed, c.error.empty());
    EXPECT_EQ(d.error, c.error);
  }
  // Pages that are not the program's own are refused even for granted commands.
  EXPECT_FALSE(check_call(p, "cli_path", "main", false, true).allowed);
}

TEST_F(Acl, OpenerScopeAllowsOnlyHttpsAndMail) {
  for (const std::string window : {"main", "about"}) {
    const AclDecision d = call("plugin:opener|open_url", window);
    ASSERT_TRUE(d.allowed);
    ASSERT_EQ(d.scopes.size(), 1u);
    EXPECT_TRUE(scope_allows(d.scopes, "https://korvel.app/help"));
    EXPECT_TRUE(scope_allows(d.scopes, "mailto:help@korvel.app"));
    EXPECT_FALSE(scope_allows(d.scopes, "http://korvel.app/"));
    EXPECT_FALSE(scope_allows(d.scopes, "tel:+4912345"));
    EXPECT_FALSE(scope_allows(d.scopes, "file:///etc/passwd"));
    // Patterns are matched with case and from the first character, so an upper-case scheme or a
    // leading space is enough to fail.
    EXPECT_FALSE(scope_allows(d.scopes, "HTTPS://korvel.app/"));
    EXPECT_FALSE(scope_allows(d.scopes, " https://korvel.app/"));
  }
  // No scopes means no allow pattern, so the address is refused; an empty list does not stand for
  // "unrestricted".
  EXPECT_FALSE(scope_allows({}, "https://korvel.app/"));
  // The first address below matches the allow pattern as well as the deny pattern, which shows
  // that deny wins; the second matches only allow.
  const ScopeEntries deny{{"https://*"}, {"https://evil.example/*"}};
  EXPECT_FALSE(scope_allows({&deny}, "https://evil.example/x"));
  EXPECT_TRUE(scope_allows({&deny}, "https://good.example/x"));
}

TEST(Glob, Matching) {
  EXPECT_TRUE(glob_match("https://*", "https://"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("a*b*c", "axxbyyc"));
  // The pattern must account for the whole text: once a and b are matched, nothing is left to meet
  // the final c.
  EXPECT_FALSE(glob_match("a*b*c", "axxbyy"));
  EXPECT_FALSE(glob_match("https://*", "http://x"));
  EXPECT_TRUE(glob_match("mailto:*", "mailto:a@b"));
  // Many stars against a long text stay fast.
  EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*b", std::string(5000, 'a')));
}

TEST_F(Acl, ManifestsFollowTheAllowDenyRule) {
  const auto& own = p.manifests.at("__app-acl__");
  EXPECT_FALSE(own.default_set.has_value());
  // Each command yields two permissions, one allow- and one deny-, so 4 commands give 8 entries.
  // The identifier turns underscores into hyphens, cli_path into allow-cli-path, while the command
  // list keeps the original spelling.
  EXPECT_EQ(own.permissions.size(), std::size(kOwn) * 2);
  const auto& allow = own.permissions.at("allow-cli-path");
  EXPECT_EQ(allow.allow, std::vector<std::string>{"cli_path"});
  EXPECT_TRUE(allow.deny.empty());
  EXPECT_EQ(own.permissions.at("deny-cli-path").deny, std::vector<std::string>{"cli_path"});
  EXPECT_EQ(own.permissions.at("allow-vault-fs-write").allow, std::vector<std::string>{"vault_fs_write"});

  for (const char* name : {"core", "core:app", "core:event", "core:image", "core:menu", "core:path", "core:resources",
                           "core:tray", "core:webview", "core:window", "autostart", "deep-link", "dialog",
                           "notification", "opener", "process", "updater"}) {
    EXPECT_TRUE(p.manifests.contains(name)) << name;
  }
  EXPECT_EQ(p.manifests.at("core").default_set->size(), 9u);
  EXPECT_EQ(p.manifests.at("core:window").permissions.size(), 79u * 2);
  EXPECT_EQ(p.manifests.at("core:window").default_set->size(), 28u);
  EXPECT_EQ(p.manifests.at("core:menu").permissions.size(), 22u * 2);
  EXPECT_EQ(p.manifests.at("core:webview").permissions.size(), 18u * 2);
  EXPECT_EQ(p.manifests.at("core:tray").permissions.size(), 12u * 2);
  EXPECT_EQ(p.manifests.at("notification").permissions.size(), 17u * 2);
  EXPECT_EQ(p.manifests.at("deep-link").default_set, std::vector<std::string>{"allow-get-current"});
  // Identifiers and commands need not correspond one to one: ask and confirm both control the
  // single command message.
  EXPECT_EQ(p.manifests.at("dialog").permissions.at("allow-ask").allow, std::vector<std::string>{"message"});
  EXPECT_EQ(p.manifests.at("dialog").permissions.at("deny-confirm").deny, std::vector<std::string>{"message"});
  const auto& urls = p.manifests.at("opener").permissions.at("allow-default-urls");
  // This permission carries a scope and lists no command to allow.
  EXPECT_TRUE(urls.allow.empty());
  ASSERT_TRUE(urls.scope.has_value());
  EXPECT_EQ(urls.scope->allow, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

}  // namespace
}  // namespace korvel::desktop::context
