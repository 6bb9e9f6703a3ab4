// The shared transfer over local files (libcurl's file scheme): the body cap, progress that can end
// a transfer, the refused scheme and the error texts. Requests over HTTP are tested by the
// packages that send them.
#include "common/curl.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/temp_dir.hpp"

namespace korvel::curl {
namespace {

Options files(std::uint64_t cap = std::numeric_limits<std::uint64_t>::max()) {
  Options s;
  s.protocols = "file";
  s.max_body_bytes = cap;
  return s;
}

TEST(CurlTransfer, TheBodyIsGatheredUpToItsCap) {
  testsupport::TempDir tmp;
  const std::string bytes(100000, 'k');
  tmp.write("f", bytes);
  const std::string url = "file://" + tmp.path().string() + "/f";
  struct Case {
    std::uint64_t cap;
    bool fits;
  };
  for (const Case c : {Case{bytes.size(), true}, Case{bytes.size() - 1, false}, Case{10, false}}) {
    Transfer t(url, files(c.cap));
    ASSERT_TRUE(t);
    const CURLcode code = t.perform();
    EXPECT_EQ(code == CURLE_OK, c.fits) << c.cap;
    EXPECT_EQ(t.too_large(code), !c.fits) << c.cap;
    if (c.fits) {
      EXPECT_EQ(t.take_body(), bytes);
    }
  }
}

TEST(CurlTransfer, ProgressIsReportedAndCanEndTheTransfer) {
  testsupport::TempDir tmp;
  tmp.write("f", std::string(50000, 'p'));
  const std::string url = "file://" + tmp.path().string() + "/f";

  Transfer all(url, files());
  std::uint64_t last = 0;
  all.on_progress([&](std::uint64_t received, std::uint64_t) {
    last = received;
    return true;
  });
  EXPECT_EQ(all.perform(), CURLE_OK);
  EXPECT_EQ(last, 50000u);

  Transfer stopped(url, files());
  stopped.on_progress([](std::uint64_t, std::uint64_t) { return false; });
  const CURLcode code = stopped.perform();
  EXPECT_EQ(code, CURLE_ABORTED_BY_CALLBACK);
  EXPECT_FALSE(stopped.too_large(code));
}

TEST(CurlTransfer, FailuresGiveLibcurlsText) {
  testsupport::TempDir tmp;
  // A scheme outside the allowed ones is refused before anything is read.
  Options https_only;
  https_only.protocols = "https";
  Transfer refused("file://" + tmp.path().string(), https_only);
  CURLcode code = refused.perform();
  EXPECT_EQ(code, CURLE_UNSUPPORTED_PROTOCOL);
  EXPECT_NE(refused.error_text(code).find("file"), std::string::npos) << refused.error_text(code);

  Transfer missing("file://" + tmp.path().string() + "/missing", files());
  code = missing.perform();
  EXPECT_EQ(code, CURLE_FILE_COULDNT_READ_FILE);
  EXPECT_FALSE(missing.error_text(code).empty());
  EXPECT_FALSE(missing.too_large(code));
}

}  // namespace
}  // namespace korvel::curl
