/*
 * Checks that template placeholders are filled in, that unknown or malformed ones stay as written,
 * and that one instant is read correctly in several time zones. The template cases pass fixed
 * clock values straight to apply_template. The zone test hands the result of time_in_zone to
 * apply_template, so the two functions are exercised together, and zone names that must be refused
 * are checked for an empty result.
 */
#include "internal/vaultsync/templates.hpp"

#include <gtest/gtest.h>

namespace korvel::vaultsync {
namespace {

constexpr TemplateTime kMorning{2026, 3, 4, 9, 7};

TEST(ApplyTemplate, Table) {
  struct Case {
    const char* tmpl;
    const char* want;
  } cases[] = {
      {"{{title}}", "Plan"},
      {"{{ title }}", "Plan"},
      {"{{Title}}|{{TITLE}}", "Plan|Plan"},
      {"{{\t title\n}}", "Plan"},
      {"{{author}}", "{{author}}"},
      {"{{date-time}}", "{{date-time}}"},
      {"{{ date }}", "2026-03-04"},
      {"{{time}}", "09:07"},
      {"# {{title}}\n{{date}} {{time}} {{x}}", "# Plan\n2026-03-04 09:07 {{x}}"},
      {"no placeholders", "no placeholders"},
      {"", ""},
      {"{{{title}}}", "{Plan}"},
      {"{{ title }", "{{ title }"},
      {"{{\vtitle}}", "{{\vtitle}}"},  // vertical tab is not white space here
      {"{{titl\xc3\xa9}}", "{{titl\xc3\xa9}}"},  // non-ASCII letters are not word characters
  };
  for (const auto& c : cases) EXPECT_EQ(apply_template(c.tmpl, "Plan", kMorning), c.want) << c.tmpl;
}

TEST(ApplyTemplate, ValuesAreNotSearchedAgain) {
  // The title is itself a placeholder and must come out as text, since the scan goes on in the
  // template and not in the output.
  EXPECT_EQ(apply_template("{{title}} {{date}}", "{{date}}", kMorning), "{{date}} 2026-03-04");
}

TEST(ApplyTemplate, AfternoonUsesTwentyFourHours) {
  EXPECT_EQ(apply_template("{{time}}", "", TemplateTime{2026, 3, 4, 21, 30}), "21:30");
}

TEST(TimeInZone, ReadsTheWallClockOfTheZone) {
  using namespace std::chrono;
  // 2026-03-04T09:07:30Z
  system_clock::time_point t = sys_days{year{2026} / 3 / 4} + hours{9} + minutes{7} + seconds{30};
  auto utc = time_in_zone(t, "");
  ASSERT_TRUE(utc);
  EXPECT_EQ(apply_template("{{date}} {{time}}", "", *utc), "2026-03-04 09:07");
  // Tokyo is nine hours ahead of UTC, so 09:07 reads 18:07.
  auto tokyo = time_in_zone(t, "Asia/Tokyo");
  ASSERT_TRUE(tokyo);
  EXPECT_EQ(apply_template("{{date}} {{time}}", "", *tokyo), "2026-03-04 18:07");
  // Los Angeles is still on standard time on this day, eight hours behind UTC.
  auto la = time_in_zone(t, "America/Los_Angeles");
  ASSERT_TRUE(la);
  EXPECT_EQ(apply_template("{{date}} {{time}}", "", *la), "2026-03-04 01:07");
  EXPECT_FALSE(time_in_zone(t, "Mars/Olympus_Mons"));
  EXPECT_FALSE(time_in_zone(t, "not a zone"));
  EXPECT_FALSE(time_in_zone(t, "GMT+05:00"));
  EXPECT_TRUE(time_in_zone(t, "UTC"));
  EXPECT_TRUE(time_in_zone(t, "Local"));
}

}  // namespace
}  // namespace korvel::vaultsync
