#include "desktop/app/assets.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "desktop/context/content_types.hpp"

namespace korvel::desktop::context {
EmbeddedFiles korvel_test_web_files();
}

namespace korvel::desktop::shell {
namespace {

std::string fixture(const std::string& key) {
  std::ifstream in(std::string(KORVEL_CONTEXT_TESTDATA) + "/web" + key, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string header(const HttpResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return "<none>";
}

class Assets : public ::testing::Test {
 protected:
  context::AppContext ctx = context::build_app_context_with(context::korvel_test_web_files(), context::builtin_icon_png());
};

TEST_F(Assets, AddressesResolveToFilesOrThePage) {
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
  };
  for (const auto& [uri, key] : cases) {
    SCOPED_TRACE(uri);
    const auto response = serve_asset(ctx, uri);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, fixture(key));
    EXPECT_EQ(response->content_type, context::content_type_for(key));
  }
}

TEST_F(Assets, PagesCarryTheProductionPolicyOtherFilesDoNot) {
  const auto page = serve_asset(ctx, "korvel-app://localhost/");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(header(*page, "Content-Security-Policy"), context::render_csp(ctx.csp));
  EXPECT_EQ(header(*page, "Content-Type"), "text/html; charset=utf-8");
  const auto script = serve_asset(ctx, "korvel-app://localhost/assets/index-abcd1234.js");
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(header(*script, "Content-Security-Policy"), "<none>");
}

TEST_F(Assets, OtherHostsAndSchemesAreNotServed) {
  EXPECT_FALSE(serve_asset(ctx, "korvel-app://other/index.html").has_value());
  EXPECT_FALSE(serve_asset(ctx, "https://localhost/index.html").has_value());
  const context::AppContext empty = context::build_app_context_with({}, context::builtin_icon_png());
  EXPECT_FALSE(serve_asset(empty, "korvel-app://localhost/").has_value());
}

TEST(AssetKey, Normalisation) {
  EXPECT_EQ(asset_key("korvel-app://localhost"), "/index.html");
  EXPECT_EQ(asset_key("korvel-app://localhost/"), "/index.html");
  EXPECT_EQ(asset_key("korvel-app://localhost/a//b/"), "/a/b");
  EXPECT_EQ(asset_key("korvel-app://localhost/a%2Fb"), "/a/b");
}

}  // namespace
}  // namespace korvel::desktop::shell
