#include "internal/vaultsync/templates.hpp"

#include <re2/re2.h>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <memory>

namespace korvel::vaultsync {
namespace {

// Go's \s and \w are ASCII-only; written out so the meaning does not depend on engine defaults.
const RE2& placeholder() {
  static const RE2 re(R"(\{\{[\t\n\f\r ]*([0-9A-Za-z_]+)[\t\n\f\r ]*\}\})");
  return re;
}

std::string two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace

std::optional<TemplateTime> time_in_zone(std::chrono::system_clock::time_point t, std::string_view zone) {
  std::string id = zone.empty() ? "UTC" : std::string(zone);
  if (id != "Local") {
    // Only names of the time-zone database count; ICU would also take custom "GMT+5" forms.
    UErrorCode st = U_ZERO_ERROR;
    icu::UnicodeString canonical;
    UBool system = false;
    icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(id), canonical, system, st);
    if (U_FAILURE(st) || !system) return std::nullopt;
  }
  // "Local" is Go's name for the machine's own zone.
  std::unique_ptr<icu::TimeZone> tz(id == "Local" ? icu::TimeZone::createDefault()
                                                   : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
  if (!tz) return std::nullopt;
  icu::UnicodeString got;
  tz->getID(got);
  if (got == icu::UnicodeString("Etc/Unknown")) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar cal(tz.release(), status);
  if (U_FAILURE(status)) return std::nullopt;
  // Proleptic Gregorian rules for every date, as Go's time package uses.
  cal.setGregorianChange(-1e300, status);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // Round towards minus infinity so that 23:59:59.9 before the epoch stays in its minute.
  if (std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)) > t) --ms;
  cal.setTime(static_cast<UDate>(ms), status);
  TemplateTime out;
  out.year = cal.get(UCAL_EXTENDED_YEAR, status);
  out.month = cal.get(UCAL_MONTH, status) + 1;
  out.day = cal.get(UCAL_DATE, status);
  out.hour = cal.get(UCAL_HOUR_OF_DAY, status);
  out.minute = cal.get(UCAL_MINUTE, status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::string apply_template(std::string_view tmpl, std::string_view title, const TemplateTime& when) {
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", when.year, when.month, when.day);
  const std::string time = two(when.hour) + ":" + two(when.minute);

  std::string out;
  out.reserve(tmpl.size() + title.size());
  re2::StringPiece text(tmpl.data(), tmpl.size());
  re2::StringPiece m[2];
  size_t pos = 0;
  while (pos <= tmpl.size() && placeholder().Match(text, pos, tmpl.size(), RE2::UNANCHORED, m, 2)) {
    size_t start = static_cast<size_t>(m[0].data() - tmpl.data());
    out.append(tmpl.substr(pos, start - pos));
    std::string name = ascii_lower(std::string_view(m[1].data(), m[1].size()));
    if (name == "title") {
      out.append(title);
    } else if (name == "date") {
      out.append(date);
    } else if (name == "time") {
      out.append(time);
    } else {
      out.append(m[0].data(), m[0].size());
    }
    pos = start + m[0].size();  // a placeholder is never empty, so this always advances
  }
  out.append(tmpl.substr(std::min(pos, tmpl.size())));
  return out;
}

}  // namespace korvel::vaultsync
