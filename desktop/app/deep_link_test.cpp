/*
 * Exercises the link parsers directly, the launch and event handlers against a fake shell and
 * recorded window calls, and the .desktop writer in a temporary folder. The handler tests share a
 * fixture that manages a DeepLinks answering to "korvel"; a separate test leaves it out to cover a
 * service that is not running. What the page would receive is read from the shell's event list,
 * which grows over a test, so later checks count earlier events too.
 */
#include "desktop/app/deep_link.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/fs.hpp"
#include "desktop/testing/fake_windows.hpp"
#include "desktop/testing/app.hpp"

namespace korvel::desktop {
namespace {

using testing::FakeShell;
using testing::RecordingWindows;
using Strings = std::vector<std::string>;

// The calls that bringing the main window forward makes, in this order; the tests compare the
// whole list, so an extra or reordered call fails.
const Strings kFocus = {"unminimize main", "show main", "focus main"};

TEST(ParseAbsoluteUrl, SerialisesOrRefuses) {
  // nullopt marks a text that must be refused. A space is escaped in the path but refused in the
  // host or the scheme, and a byte that is not valid UTF-8 refuses the text wherever it stands.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"korvel://open/x", "korvel://open/x"},
      {"KORVEL://open/X", "korvel://open/X"},
      {"  korvel://auth?code=1\n", "korvel://auth?code=1"},
      {"korvel://open/a\tb", "korvel://open/ab"},
      {"korvel://open/a b", "korvel://open/a%20b"},
      {"korvel://open/\xc3\xa9", "korvel://open/%C3%A9"},
      {"korvel:", "korvel:"},
      {"mailto:a@b.c", "mailto:a@b.c"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"open/x", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"1korvel://x", std::nullopt},
      {"kor vel://x", std::nullopt},
      {"korvel://ho st/x", std::nullopt},
      {"korvel://a<b/x", std::nullopt},
      {"korvel://open/\xff", std::nullopt},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(parse_absolute_url(input), expected) << input;
}

TEST(KorvelLinks, KeepsExactKorvelPrefixesInOrder) {
  // Only the last text qualifies: the first has one slash, the second another scheme and the third
  // a capital K. This filter does not normalise, unlike parse_absolute_url.
  EXPECT_EQ(korvel_links({"korvel:/x", "mailto:a", "Korvel://open", "korvel://"}), Strings{"korvel://"});
  EXPECT_EQ(korvel_links({"/usr/bin/korvel_desktop", "korvel://b", "--automation", "korvel://a"}),
            (Strings{"korvel://b", "korvel://a"}));
  EXPECT_TRUE(korvel_links({}).empty());
}

TEST(LaunchUrl, IsExactlyOneUrlOfARegisteredScheme) {
  const Strings schemes = {"korvel"};
  EXPECT_EQ(launch_url({"/bin/k", "korvel://open/x"}, schemes), "korvel://open/x");
  // Matches because the scheme is lowered before it is compared, and the result is the serialised
  // form, not the argument as typed.
  EXPECT_EQ(launch_url({"/bin/k", "KORVEL://open/x"}, schemes), "korvel://open/x");
  EXPECT_EQ(launch_url({"/bin/k"}, schemes), std::nullopt);
  // Two links are refused together; the first is not picked out.
  EXPECT_EQ(launch_url({"/bin/k", "korvel://a", "korvel://b"}, schemes), std::nullopt);
  EXPECT_EQ(launch_url({"/bin/k", "https://example.com"}, schemes), std::nullopt);
  // An option starts with "-", which cannot begin a scheme, so it is not read as a URL.
  EXPECT_EQ(launch_url({"/bin/k", "--automation"}, schemes), std::nullopt);
  EXPECT_EQ(launch_url({"/bin/k", "korvel://open/x"}, {}), std::nullopt);
}

TEST(DeepLinkPayload, OnlyAnArrayOfAbsoluteUrls) {
  // The reader checks the form only: "mailto:a" stays, since choosing korvel links is the job of
  // forward_deep_links.
  EXPECT_EQ(read_deep_link_payload(R"(["KORVEL://open/x","mailto:a"])"), (Strings{"korvel://open/x", "mailto:a"}));
  // JSON allows white space after the value, and an empty array is a valid payload with no links,
  // distinct from nullopt.
  EXPECT_EQ(read_deep_link_payload("[]  \n"), Strings{});
  // Covers values that are not arrays, an item that is not a string, an item that is not a URL,
  // text after the array, and input that is empty or cut short. A good first item does not save
  // the array.
  for (const char* bad : {R"("korvel://x")", R"({"url":"korvel://x"})", R"(["korvel://x", 1])", R"(["not a url"])",
                          R"(["korvel://x"] junk)", "", "[", "null"}) {
    EXPECT_EQ(read_deep_link_payload(bad), std::nullopt) << bad;
  }
}

class DeepLinkHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handlers find this object through app.state, so it has to be managed before a test body
    // runs.
    auto links = std::make_shared<DeepLinks>();
    links->schemes = {"korvel"};
    t.app.manage(links);
  }
  std::vector<FakeShell::Event> events() const { return t.shell->events(); }
  static FakeShell::Event deep_link(const std::string& json) { return {"korvel://deep-link", json}; }

  testing::TestApp t;
  RecordingWindows windows;
};

TEST_F(DeepLinkHandlers, ForwardFiltersFocusesThenSends) {
  forward_deep_links(t.app, windows, {"korvel:/x", "mailto:a", "Korvel://open", "korvel://"});
  // Four texts with one korvel link among them must focus the window once, not once per text.
  EXPECT_EQ(windows.calls, kFocus);
  EXPECT_EQ(events(), std::vector<FakeShell::Event>{deep_link(R"(["korvel://"])")});
}

TEST_F(DeepLinkHandlers, ForwardWithoutKorvelLinksNeitherFocusesNorSends) {
  // These are the same texts without the valid link: the window must not come forward when there
  // is nothing to send.
  forward_deep_links(t.app, windows, {"korvel:/x", "mailto:a", "Korvel://open"});
  EXPECT_TRUE(windows.calls.empty());
  EXPECT_TRUE(events().empty());
}

TEST_F(DeepLinkHandlers, ForwardDropsArgumentsThatAreNotUtf8) {
  // The byte 0xFF is never valid in UTF-8, so writing both links as JSON fails and the second
  // attempt sends only the good one.
  forward_deep_links(t.app, windows, {"korvel://\xff", "korvel://ok"});
  EXPECT_EQ(events(), std::vector<FakeShell::Event>{deep_link(R"(["korvel://ok"])")});
}

TEST_F(DeepLinkHandlers, TheServiceEventForwardsSerialisedUrlsAndIgnoresJunk) {
  on_deep_link_event(t.app, windows, R"(["KORVEL://open/x"])");
  EXPECT_EQ(events(), std::vector<FakeShell::Event>{deep_link(R"(["korvel://open/x"])")});
  // A bare string is valid JSON but not an array, and the next payload is not JSON at all. The
  // count stays at 1 because the event from the first call is still in the list.
  on_deep_link_event(t.app, windows, R"("korvel://open/x")");
  on_deep_link_event(t.app, windows, "garbage");
  EXPECT_EQ(events().size(), 1u);
}

TEST_F(DeepLinkHandlers, CurrentLinksAreNullUntilALaunchCarriesOne) {
  EXPECT_TRUE(current_deep_links(t.app).is_null());
  // The argument is not a link, so nothing is stored and nothing is announced.
  handle_deep_link_launch(t.app, windows, {"/bin/k", "--automation"});
  EXPECT_TRUE(current_deep_links(t.app).is_null());
  EXPECT_TRUE(events().empty());

  handle_deep_link_launch(t.app, windows, {"/bin/k", "korvel://auth?code=1"});
  // One launch must do both: keep the link for a page that asks later, and send it to a page that
  // is already listening.
  EXPECT_EQ(current_deep_links(t.app), nlohmann::json::array({"korvel://auth?code=1"}));
  EXPECT_EQ(events(), std::vector<FakeShell::Event>{deep_link(R"(["korvel://auth?code=1"])")});
}

TEST(CurrentDeepLinks, NullWhenTheServiceDoesNotRun) {
  // No DeepLinks is managed here, so the state lookup throws std::logic_error, which
  // current_deep_links turns into null.
  testing::TestApp t;
  EXPECT_TRUE(current_deep_links(t.app).is_null());
}

TEST(DesktopEntry, ExecQuotesThePathAsOneArgument) {
  EXPECT_EQ(desktop_exec_argument("/opt/korvel/korvel_desktop"), "\"/opt/korvel/korvel_desktop\"");
  EXPECT_EQ(desktop_exec_argument("/home/a b/k"), "\"/home/a b/k\"");
  // " ` $ \ are escaped for the Exec rules, then every backslash doubles for the string value.
  EXPECT_EQ(desktop_exec_argument("/x/\"q\"$`\\"), "\"/x/\\\\\"q\\\\\"\\\\$\\\\`\\\\\\\\\"");
  // A single "%" would start a field code in an Exec value, so a literal one is written twice.
  EXPECT_EQ(desktop_exec_argument("/x/100%"), "\"/x/100%%\"");
}

TEST(DesktopEntry, RegistersTheSchemeAndHandsTheUrlOver) {
  // The whole text is compared because both order and spelling matter: "[Desktop Entry]" has to
  // come before its keys, and "%u" has to stay outside the quotes to be replaced by the URL.
  EXPECT_EQ(deep_link_desktop_entry("/opt/k/korvel_desktop", "Korvel", {"korvel"}),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Korvel\n"
            "Exec=\"/opt/k/korvel_desktop\" %u\n"
            "Terminal=false\n"
            "NoDisplay=true\n"
            "MimeType=x-scheme-handler/korvel;\n");
  EXPECT_EQ(deep_link_desktop_file_name("korvel-desktop"), "korvel-desktop-url-handler.desktop");
}

TEST(DesktopEntry, WritesOnceAndRewritesOnlyWhenChanged) {
  testing::TempDir dir;
  // Neither "share" nor "applications" exists yet, so the writer has to create both levels.
  const auto apps = dir.path() / "share" / "applications";
  ASSERT_EQ(write_deep_link_desktop_file(apps, "k.desktop", "one\n"), std::nullopt);
  EXPECT_EQ(fs::read_file(apps / "k.desktop"), "one\n");
  struct stat first {};
  ASSERT_EQ(::stat((apps / "k.desktop").c_str(), &first), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions.
  EXPECT_EQ(first.st_mode & 0777, 0644u);

  ASSERT_EQ(write_deep_link_desktop_file(apps, "k.desktop", "one\n"), std::nullopt);
  struct stat again {};
  ASSERT_EQ(::stat((apps / "k.desktop").c_str(), &again), 0);
  // An atomic write puts a new file in place of the old one, which would normally change the
  // inode; an equal number shows that the second call did not write.
  EXPECT_EQ(again.st_ino, first.st_ino);  // the same file: not rewritten

  ASSERT_EQ(write_deep_link_desktop_file(apps, "k.desktop", "two\n"), std::nullopt);
  EXPECT_EQ(fs::read_file(apps / "k.desktop"), "two\n");
  // Counts the entries after both writes, so a temporary file left by either one would make it 2.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(apps)) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

TEST(DesktopEntry, AFolderThatCannotBeMadeIsAnError) {
  testing::TempDir dir;
  // A regular file stands where the parent folder should be, so creating "applications" below it
  // fails. The failure must come back as a text, not as an exception.
  fs::write_in_place(dir.path() / "file", "x");
  EXPECT_NE(write_deep_link_desktop_file(dir.path() / "file" / "applications", "k.desktop", "x"), std::nullopt);
}

}  // namespace
}  // namespace korvel::desktop
