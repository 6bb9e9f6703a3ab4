#pragma once
// Filling the placeholders of a note template: {{title}}, {{date}} and {{time}}, names matched
// without regard to case and optional white space inside the braces.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::vaultsync {

// A point in time as seen on a wall clock in some time zone; the caller chooses the zone.
struct TemplateTime {
  int year = 1970;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
};

// The wall-clock reading of t in the IANA time zone named zone ("" and "UTC" give UTC); nothing
// when the zone is unknown.
std::optional<TemplateTime> time_in_zone(std::chrono::system_clock::time_point t, std::string_view zone);

// Every {{ name }} whose lower-cased name is title, date or time is replaced by the title, the
// date as YYYY-MM-DD or the time as HH:MM; other placeholders stay as written. Values are inserted
// literally and never searched again.
std::string apply_template(std::string_view tmpl, std::string_view title, const TemplateTime& when);

}  // namespace korvel::vaultsync
