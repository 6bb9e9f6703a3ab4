/*
 * Checks the address helpers against tables of literal addresses, each case printing its address
 * when it fails.
 */
#include "desktop/app/http.hpp"

#include <gtest/gtest.h>

namespace korvel::desktop::shell {
namespace {

TEST(Http, OnlyOurSchemeAndHostAreOurPages) {
  for (const char* uri : {"korvel-app://localhost/index.html", "korvel-app://localhost/", "korvel-app://localhost",
                          "korvel-app://localhost/#/settings", "korvel-app://localhost?x=1"}) {
    EXPECT_TRUE(is_app_url(uri)) << uri;
  }
  // Each address breaks one part of the match: a host that merely begins with ours, a port,
  // another host or scheme. The comparison is by exact bytes, so the upper-case scheme is refused
  // too.
  for (const char* uri : {"korvel-app://localhost.evil.example/", "korvel-app://localhost:8080/", "korvel-app://other/",
                          "korvel://localhost/", "https://localhost/", "KORVEL-APP://localhost/", "", "about:blank",
                          "ipc://localhost/about_info"}) {
    EXPECT_FALSE(is_app_url(uri)) << uri;
  }
  EXPECT_EQ(app_url("index.html"), "korvel-app://localhost/index.html");
}

TEST(Http, PathIsDecodedWithoutQueryAndFragment) {
  const std::pair<const char*, const char*> cases[] = {
      {"ipc://localhost/about_info", "/about_info"},
      {"ipc://localhost/about_info?x=1#y", "/about_info"},
      {"ipc://localhost", "/"},
      {"ipc://localhost/", "/"},
      {"korvel-app://localhost/assets/a%20b.js", "/assets/a b.js"},
      {"korvel-app://localhost/%2e%2E/x", "/../x"},
      {"korvel-app://localhost/bad%zz%4", "/bad%zz%4"},
      {"no-scheme", ""},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(uri_path(uri), path) << uri;
}

}  // namespace
}  // namespace korvel::desktop::shell
