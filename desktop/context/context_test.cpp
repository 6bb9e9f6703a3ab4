/*
 * Pins down the application context that the build functions assemble: identity, windows, the two
 * content-security policies, updater, permissions and default icon. Most cases pass an empty file
 * table and no commands, because the parts they check do not depend on either; the cases about
 * assets and script hashes use the fixture tables generated at build time. Policies are compared
 * as rendered text, so a changed source, order or separator fails a test.
 */
#include "desktop/context/context.hpp"

#include <gtest/gtest.h>

#include "build_version.hpp"

namespace korvel::desktop::context {

// The generated source that defines these two comes without a header, so they are declared by
// hand. The names follow from the symbol given to embed_gen: the symbol itself, and the symbol
// with "_with_hashes" appended.
EmbeddedFiles korvel_test_web_files();
EmbeddedFileTable korvel_test_web_files_with_hashes();

namespace {

TEST(AppContext, IdentityWindowAndDeepLinks) {
  const AppContext c = build_app_context_with(korvel_test_web_files(), builtin_icon_png(), {});
  EXPECT_EQ(c.product_name, "Korvel");
  EXPECT_EQ(c.version, KORVEL_VERSION);
  EXPECT_EQ(c.identifier, KORVEL_APP_IDENTIFIER);
  EXPECT_EQ(c.package_name, "korvel-desktop");
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig* main = c.window("main");
  // An assertion rather than an expectation, because the pointer is dereferenced in the lines that
  // follow.
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->title, "Korvel");
  EXPECT_EQ(main->width, 1280);
  EXPECT_EQ(main->height, 820);
  EXPECT_EQ(main->min_width, 720);
  EXPECT_EQ(main->min_height, 480);
  EXPECT_FALSE(main->drag_drop_enabled);
  EXPECT_FALSE(main->incognito);
  EXPECT_TRUE(main->resizable && main->closable && main->decorations && main->visible && main->create);
  // The "about" window has a capability and grants of its own, but no entry in the configured
  // window list, so the lookup gives null.
  EXPECT_EQ(c.window("about"), nullptr);
  EXPECT_EQ(c.deep_link_schemes, std::vector<std::string>{"korvel"});
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  EXPECT_TRUE(c.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(c.updater.endpoints[0].ends_with("/korveldesktop/latest.json"));
  EXPECT_EQ(c.assets.size(), korvel_test_web_files().size());
}

TEST(AppContext, ProductionPolicyHasElevenDirectivesInOrder) {
  const AppContext c = build_app_context_with({}, builtin_icon_png(), {});
  ASSERT_EQ(c.csp.size(), 11u);
  // Directives are rendered in name order, joined by "; " with nothing after the last one.
  // Comparing the whole string also catches a source that moved to another directive.
  EXPECT_EQ(render_csp(c.csp),
            "base-uri 'none'; "
            "connect-src 'self' ipc: http://ipc.localhost https://" KORVEL_API_HOST " wss://" KORVEL_API_HOST "; "
            "default-src 'self'; "
            "font-src 'self' data:; "
            "form-action 'none'; "
            "frame-src https://" KORVEL_DOC_VIEWER_HOST "; "
            "img-src 'self' blob: data: https:; "
            "object-src 'none'; "
            "script-src 'self' https://" KORVEL_API_SCRIPT_HOST "; "
            "style-src 'self' 'unsafe-inline'; "
            "worker-src 'self' blob:");
}

TEST(AppContext, ServerAddressesGivenAtRunTime) {
  struct Case {
    const char* address;
    const char* origin;  // nullptr: refused
    const char* websocket;
  };
  // An accepted address is http or https, a host and an optional numeric port; one trailing slash
  // is dropped. The websocket origin keeps host and port and changes only the scheme, http to ws
  // and https to wss. The origin ends up in the policy text, where a space begins another source
  // and a semicolon another directive, so addresses holding either must be refused, as are paths,
  // queries and user names.
  const Case cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080", "ws://127.0.0.1:8080"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080", "ws://127.0.0.1:8080"},
      {"https://notes.example.com", "https://notes.example.com", "wss://notes.example.com"},
      {"http://[::1]:9000", "http://[::1]:9000", "ws://[::1]:9000"},
      {"http://localhost", "http://localhost", "ws://localhost"},
      {"", nullptr, nullptr},
      {"127.0.0.1:8080", nullptr, nullptr},
      {"ftp://example.com", nullptr, nullptr},
      {"https://", nullptr, nullptr},
      {"https://example.com/api", nullptr, nullptr},
      {"https://example.com:port", nullptr, nullptr},
      {"https://example.com:99999", nullptr, nullptr},
      {"https://example.com 'unsafe-eval'", nullptr, nullptr},
      {"https://example.com;script-src *", nullptr, nullptr},
      {"https://user@example.com", nullptr, nullptr},
      {"https://example.com?x", nullptr, nullptr},
      {"http://[::1", nullptr, nullptr},
      {"http://[evil host]", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto server = parse_api_server(c.address);
    // A refused address has no value to look into, so the checks below are skipped for it.
    if (c.origin == nullptr) {
      EXPECT_FALSE(server.has_value());
      continue;
    }
    ASSERT_TRUE(server.has_value());
    EXPECT_EQ(server->origin, c.origin);
    EXPECT_EQ(server->websocket_origin, c.websocket);
  }

  // The page policy follows the server: its http and ws origins, and nothing of the built-in one.
  AppContext context = build_app_context_with({}, builtin_icon_png(), {});
  // Before any change the context carries the built-in server, so the next call has something to
  // replace.
  EXPECT_EQ(context.api_server, (ApiServer{"https://" KORVEL_API_HOST, "wss://" KORVEL_API_HOST}));
  use_api_server(context, *parse_api_server("http://127.0.0.1:8080"));
  // Still eleven: the existing connect-src is rewritten, not joined by a second one.
  EXPECT_EQ(context.csp.size(), 11u);
  // The match runs on into default-src, which shows that connect-src ends right after the new ws
  // origin and that the built-in https and wss origins are gone.
  EXPECT_TRUE(render_csp(context.csp)
                  .starts_with("base-uri 'none'; connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:8080 "
                               "ws://127.0.0.1:8080; default-src 'self'; "));
}

TEST(AppContext, DevelopmentPolicyHasNineDirectivesAndAllowsLoopback) {
  const AppContext c = build_app_context_with({}, builtin_icon_png(), {});
  // Two fewer than in production: base-uri and form-action are absent here.
  ASSERT_EQ(c.dev_csp.size(), 9u);
  // Unlike production, this policy lets pages connect to localhost on any port over http and ws,
  // load images from there and run inline scripts, while frames are forbidden altogether.
  EXPECT_EQ(render_csp(c.dev_csp),
            "connect-src 'self' ipc: http://ipc.localhost http://localhost:* ws://localhost:*; "
            "default-src 'self'; "
            "font-src 'self' data:; "
            "frame-src 'none'; "
            "img-src 'self' blob: data: https: http://localhost:*; "
            "object-src 'none'; "
            "script-src 'self' 'unsafe-inline'; "
            "style-src 'self' 'unsafe-inline'; "
            "worker-src 'self' blob:");
  EXPECT_EQ(c.dev_url, "http://localhost:5175/");
}

TEST(AppContext, PagesGetTheScriptHashesInScriptSrc) {
  const AppContext c = build_app_context_from(korvel_test_web_files_with_hashes(), builtin_icon_png(), {});
  // The fixtures hold a single .js file, so there is one file hash, which every page is expected
  // to carry.
  ASSERT_EQ(c.script_hashes.size(), 1u);
  const std::string file_hash(c.script_hashes[0]);
  const std::string base_script_src = "script-src 'self' https://" KORVEL_API_SCRIPT_HOST;
  const std::string plain = render_csp(c.csp);
  std::string expected = plain;
  // Appends the hash to the sources already in script-src. Should the directive be missing, find
  // gives npos and replace throws, so the test fails instead of comparing unchanged text.
  expected.replace(expected.find(base_script_src), base_script_src.size(), base_script_src + " " + file_hash);
  EXPECT_EQ(page_csp(c, "/index.html"), expected);
  std::string with_inline = plain;
  // The page's own inline hashes follow the file hashes, in the order of the scripts in the
  // document.
  with_inline.replace(with_inline.find(base_script_src), base_script_src.size(),
                      base_script_src + " " + file_hash +
                          " 'sha256-zNRG+3FNcAc3J2NLImWFqTeU7m72PetsptJqkxWCv0A='"
                          " 'sha256-c5JnIh1H53zx9jCAOEBSwUbpFH+I0h7bCKN6T83K/9M='");
  EXPECT_EQ(page_csp(c, "/inline.html"), with_inline);
  // The other directives are untouched and stay in order.
  EXPECT_TRUE(page_csp(c, "/index.html").starts_with("base-uri 'none'; connect-src 'self' ipc: "));
  EXPECT_TRUE(page_csp(c, "/index.html").ends_with("; style-src 'self' 'unsafe-inline'; worker-src 'self' blob:"));
}

TEST(AppContext, BundleUpdaterAndPermissions) {
  const AppContext c = build_app_context_with({}, builtin_icon_png(), {});
  EXPECT_EQ(c.capabilities, (std::vector<std::string>{"default", "about"}));
  EXPECT_EQ(c.frontend_dist, "../../web/dist-desktop");
  EXPECT_EQ(c.bundle_icons.size(), 5u);
  EXPECT_EQ(c.external_binaries, std::vector<std::string>{"binaries/korvel"});
  EXPECT_EQ(c.updater.endpoints, std::vector<std::string>{"https://" KORVEL_UPDATE_HOST "/korveldesktop/latest.json"});
  EXPECT_EQ(c.updater.install_mode, "passive");
  const std::string_view own[] = {"about_info", "cli_path"};
  // Compares against a table built directly from the same names, which shows that the own commands
  // reach the permissions.
  EXPECT_EQ(build_app_context_with({}, builtin_icon_png(), own).permissions.commands.size(),
            build_permissions(own).commands.size());
  const WindowConfig* main = c.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->use_https_scheme);
  EXPECT_FALSE(main->theme.has_value());
  EXPECT_FALSE(main->center || main->fullscreen || main->maximized || main->transparent || main->always_on_top);
  EXPECT_TRUE(main->focus && main->focusable && main->shadow && main->allow_link_preview);
}

TEST(AppContext, DefaultWindowIconIsDecodedRgba) {
  const AppContext c = build_app_context_with({}, builtin_icon_png(), {});
  ASSERT_TRUE(c.default_window_icon.has_value());
  const RgbaImage& icon = *c.default_window_icon;
  // Without this check an empty 0 by 0 image would satisfy both comparisons below.
  EXPECT_GT(icon.width, 0);
  EXPECT_EQ(icon.width, icon.height);
  // Four bytes per pixel with no row padding. The cast comes first so that the product is computed
  // as size_t.
  EXPECT_EQ(icon.rgba.size(), static_cast<std::size_t>(icon.width) * icon.height * 4);
}

TEST(AppContext, UnreadableIconGivesNothing) {
  // Five bytes are fewer than the eight of a PNG signature, so no header can be read from them.
  const std::uint8_t junk[] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(decode_png(junk, sizeof junk).has_value());
  EXPECT_FALSE(decode_png(junk, 0).has_value());
}

}  // namespace
}  // namespace korvel::desktop::context
