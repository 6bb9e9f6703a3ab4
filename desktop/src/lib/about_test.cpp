// about_info through the real dispatcher: what the about page shows of the build and the system.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "build_revision.hpp"
#include "desktop/testing/app.hpp"

namespace korvel::desktop {
namespace {

using nlohmann::json;
using testing::call;
using testing::TestApp;

TEST(AboutInfo, ReportsVersionBuildAndTheRealSystem) {
  TestApp t;
  utsname uts{};
  ASSERT_EQ(::uname(&uts), 0);
  t.shell->set_webview_version("2.44.3");
  const json expected = {
      {"version", "0.1.35"}, {"build", KORVEL_BUILD_REVISION}, {"os", "Linux"},
      {"osVersion", uts.release}, {"arch", uts.machine}, {"webview", "2.44.3"},
  };
  Reply reply = call(t.app, "about_info");
  EXPECT_EQ(reply.kind, Reply::Kind::Json);
  // Compact, keys in this order.
  EXPECT_EQ(reply.body, std::string("{\"version\":\"0.1.35\",\"build\":\"") + KORVEL_BUILD_REVISION +
                            "\",\"os\":\"Linux\",\"osVersion\":\"" + uts.release + "\",\"arch\":\"" + uts.machine +
                            "\",\"webview\":\"2.44.3\"}");
  EXPECT_EQ(json::parse(reply.body), expected);

  // No readable web-view version: the empty text, never null. Arguments are not read at all.
  t.shell->set_webview_version(std::nullopt);
  CommandCall raw;
  raw.name = "about_info";
  raw.payload = std::string("bytes");
  EXPECT_EQ(json::parse(testing::dispatch(t.app, raw).body).at("webview"), "");
}

}  // namespace
}  // namespace korvel::desktop
