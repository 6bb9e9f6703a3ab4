/*
 * Checks how addresses on the app's scheme turn into HTTP answers: status, body, content type and
 * policy header. Each test builds a context from an embedded file table (plain, with hashes,
 * damaged or empty), calls serve_asset on it and compares the answer. Expected bodies are read
 * from disk under KORVEL_CONTEXT_TESTDATA, so that folder and the embedded table must hold the
 * same files. Pages are compared after served_page has added the server tag, other files byte for
 * byte.
 */
#include "desktop/app/assets.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "desktop/context/content_types.hpp"

namespace korvel::desktop::context {
EmbeddedFiles korvel_test_web_files();
EmbeddedFileTable korvel_test_web_files_with_hashes();
}

namespace korvel::desktop::shell {
namespace {

// The key starts with "/", so it is appended as it is: "/index.html" reads web/index.html. A file
// that cannot be opened gives an empty string rather than an error, so a wrong key shows up only
// as a body mismatch.
std::string fixture(const std::string& key) {
  std::ifstream in(std::string(KORVEL_CONTEXT_TESTDATA) + "/web" + key, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A page as served: the file with the server tag before </head>.
std::string served_page(const std::string& key, const std::string& origin) {
  // The page must contain "</head>": without it find returns npos and insert throws
  // std::out_of_range. The origin goes in unescaped, so this helper suits only origins without
  // characters that HTML would escape.
  std::string page = fixture(key);
  page.insert(page.find("</head>"), "<meta name=\"korvel-api-base\" content=\"" + origin + "\">");
  return page;
}

std::string header(const HttpResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return "<none>";
}

class Assets : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object for each test, so a test that switches the server in ctx
  // does not affect the others.
  context::AppContext ctx = context::build_app_context_with(context::korvel_test_web_files(), context::builtin_icon_png(), {});
};

TEST_F(Assets, AddressesResolveToFilesOrThePage) {
  // Each pair is the address asked for and the key of the file that must answer. Since unknown
  // addresses also answer 200 with the page, it is the body and the content type that show which
  // file was found.
  const std::pair<const char*, const char*> cases[] = {
      {"korvel-app://localhost/", "/index.html"},
      {"korvel-app://localhost", "/index.html"},
      {"korvel-app://localhost/index.html", "/index.html"},
      {"korvel-app://localhost/index", "/index.html"},  // key + ".html"
      {"korvel-app://localhost/settings", "/index.html"},  // no such file: the router decides
      {"korvel-app://localhost/assets/index-abcd1234.js", "/assets/index-abcd1234.js"},
      {"korvel-app://localhost/assets/index-abcd1234.js?v=2#x", "/assets/index-abcd1234.js"},
      {"korvel-app://localhost//assets///index-abcd1234.js/", "/assets/index-abcd1234.js"},
      {"korvel-app://localhost/fonts/LICENSE%2Etxt", "/fonts/LICENSE.txt"},
      {"korvel-app://localhost/Assets/index-abcd1234.js", "/index.html"},  // keys are case-sensitive
      {"korvel-app://localhost/../../etc/passwd", "/index.html"},  // never the disk
      // Escaped dot segments stay names: they never reach another file of the table.
      {"korvel-app://localhost/assets/%2e%2e/fonts/LICENSE.txt", "/index.html"},
      {"korvel-app://localhost/fonts/./LICENSE.txt", "/index.html"},
      {"korvel-app://localhost/fonts%2FLICENSE.txt", "/fonts/LICENSE.txt"},
      {"korvel-app://localhost/index.html%00.js", "/index.html"},
      {"korvel-app://localhost/fonts/LICENSE.txt%", "/index.html"},
  };
  for (const auto& [uri, key] : cases) {
    SCOPED_TRACE(uri);
    const auto response = serve_asset(ctx, uri);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, std::string_view(key).ends_with(".html") ? served_page(key, ctx.api_server.origin) : fixture(key));
    // The type follows the file that was found, not the address: "/settings" has no extension, yet
    // it must be served with the type of "/index.html".
    EXPECT_EQ(response->content_type, context::content_type_for(key));
  }
}

TEST_F(Assets, ServerCallsThatReachTheFilesAreNotFoundNeverThePage) {
  // The folder itself counts, with or without its slash. In the last address the doubled slash and
  // the query drop out, leaving "/v1/me", so neither can be used to reach the page instead of the
  // 404.
  for (const char* uri : {"korvel-app://localhost/v1/auth/refresh", "korvel-app://localhost/v1",
                          "korvel-app://localhost/v1/", "korvel-app://localhost//v1/me?x=1"}) {
    SCOPED_TRACE(uri);
    const auto response = serve_asset(ctx, uri);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 404);
    // The status alone would not show that the page's HTML had been left in the body.
    EXPECT_EQ(response->body.find("<html"), std::string::npos);
  }
  // Only the "v1" folder: other names that begin alike are still the router's.
  EXPECT_EQ(serve_asset(ctx, "korvel-app://localhost/v1x")->status, 200);
}

TEST_F(Assets, PagesNameTheServerTheProgramUses) {
  // The server is changed after the context was built, so both the tag and the policy have to be
  // made from the current origin when the page is served.
  context::use_api_server(ctx, *context::parse_api_server("http://127.0.0.1:4567"));
  const auto page = serve_asset(ctx, "korvel-app://localhost/");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->body, served_page("/index.html", "http://127.0.0.1:4567"));
  // The leading space and the closing ";" pin whole entries: the http origin and its ws twin, with
  // the same host and port, must end one directive.
  EXPECT_NE(header(*page, "Content-Security-Policy").find(" http://127.0.0.1:4567 ws://127.0.0.1:4567;"), std::string::npos);
  // The value is written as an attribute, whatever it holds.
  std::string html = "<head></head>";
  // The quote would end the attribute and the angle brackets would open a tag, so all of them must
  // come out as entities.
  add_server_meta(html, "a\"><script>x</script>");
  EXPECT_EQ(html, "<head><meta name=\"korvel-api-base\" content=\"a&quot;&gt;&lt;script&gt;x&lt;/script&gt;\"></head>");
  std::string headless = "<p>no head</p>";
  // With no "</head>" there is no place for the tag, and the text stays as it was.
  add_server_meta(headless, "https://x");
  EXPECT_EQ(headless, "<p>no head</p>");
}

TEST_F(Assets, PagesCarryTheProductionPolicyOtherFilesDoNot) {
  const auto page = serve_asset(ctx, "korvel-app://localhost/");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(header(*page, "Content-Security-Policy"), context::page_csp(ctx, "/index.html"));
  EXPECT_EQ(header(*page, "Content-Type"), "text/html; charset=utf-8");
  const auto script = serve_asset(ctx, "korvel-app://localhost/assets/index-abcd1234.js");
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(header(*script, "Content-Security-Policy"), "<none>");
}

TEST(AssetsPolicy, EveryPageCarriesTheScriptHashesAndItsOwnInlineOnes) {
  const auto ctx = context::build_app_context_from(context::korvel_test_web_files_with_hashes(), context::builtin_icon_png(), {});
  // "/settings" falls back to "/index.html", so the policy must be the one of the file served, not
  // of the address.
  const auto page = serve_asset(ctx, "korvel-app://localhost/settings");
  ASSERT_TRUE(page.has_value());
  const std::string policy = header(*page, "Content-Security-Policy");
  EXPECT_EQ(policy, context::page_csp(ctx, "/index.html"));
  EXPECT_NE(policy.find(std::string(ctx.script_hashes[0])), std::string::npos);
  const auto inline_page = serve_asset(ctx, "korvel-app://localhost/inline");
  ASSERT_TRUE(inline_page.has_value());
  EXPECT_EQ(header(*inline_page, "Content-Security-Policy"), context::page_csp(ctx, "/inline.html"));
  EXPECT_NE(header(*inline_page, "Content-Security-Policy").find("'sha256-zNRG+3FNcAc3J2NLImWFqTeU7m72PetsptJqkxWCv0A='"),
            std::string::npos);
  // The hash of the inline script belongs to "/inline.html" alone; the policy of another page must
  // not allow it.
  EXPECT_EQ(policy.find("'sha256-zNRG+3FNcAc3J2NLImWFqTeU7m72PetsptJqkxWCv0A='"), std::string::npos);
}

TEST(AssetsDecoding, ATruncatedBodyIsAServerErrorNotGarbage) {
  const auto files = context::korvel_test_web_files();
  // Works on a copy of the entries, so the shared table stays whole for the other tests.
  std::vector<context::EmbeddedFile> broken(files.begin(), files.end());
  for (auto& f : broken) {
    // Only the recorded size shrinks, by three, which makes the decoder run out of input before
    // the end of the body.
    if (f.key == "/index.html") f.size -= 3;
  }
  const auto ctx = context::build_app_context_with(context::EmbeddedFiles(broken), context::builtin_icon_png(), {});
  // Reaches the damaged page through the fallback, so the error must come through that path too
  // and not be taken for a missing file.
  const auto page = serve_asset(ctx, "korvel-app://localhost/settings");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->status, 500);
  EXPECT_EQ(page->body, "Unexpected EOF");
  EXPECT_EQ(header(*page, "Content-Security-Policy"), "<none>");
  // The other files still serve.
  const auto script = serve_asset(ctx, "korvel-app://localhost/assets/index-abcd1234.js");
  // Building the context succeeded despite the damaged entry: the failure belongs to the one
  // request that needs that file.
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(script->status, 200);
}

TEST_F(Assets, OtherHostsAndSchemesAreNotServed) {
  EXPECT_FALSE(serve_asset(ctx, "korvel-app://other/index.html").has_value());
  EXPECT_FALSE(serve_asset(ctx, "https://localhost/index.html").has_value());
  // With no files at all even the fallback page is missing, and the result is no answer rather
  // than a 404.
  const context::AppContext empty = context::build_app_context_with({}, context::builtin_icon_png(), {});
  EXPECT_FALSE(serve_asset(empty, "korvel-app://localhost/").has_value());
}

TEST(AssetKey, Normalisation) {
  EXPECT_EQ(asset_key("korvel-app://localhost"), "/index.html");
  EXPECT_EQ(asset_key("korvel-app://localhost/"), "/index.html");
  EXPECT_EQ(asset_key("korvel-app://localhost/a//b/"), "/a/b");
  // An escaped slash ends up as a separator in the key, so "a%2Fb" and "a/b" name the same file.
  EXPECT_EQ(asset_key("korvel-app://localhost/a%2Fb"), "/a/b");
}

}  // namespace
}  // namespace korvel::desktop::shell
