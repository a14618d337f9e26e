#pragma once
// Calendar forms of platform::Date, all in the Gregorian calendar, English
// (C locale) names, and independent of the process's locale and time zone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

namespace platform::dates {

struct CivilTime {
  int64_t year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0, minute = 0, second = 0;
  int weekday = 4;  // 0 = Sunday
};

// The span of dates the readers accept and the writers can write (about 316
// million years either side of 1970), so whatever is read can be written again.
constexpr double kMaxSeconds = 1e16;
// Finite and within kMaxSeconds of 1970.
bool inRange(Date d);

// Whole seconds (rounded down) split into fields, `utcOffsetSeconds` east of GMT.
CivilTime toCivil(Date d, int utcOffsetSeconds = 0);
// nullopt when a field is out of range (February 30th, hour 24, ...) or the
// date is not inRange.
std::optional<Date> fromCivil(const CivilTime& t, int utcOffsetSeconds = 0);

// "2001-01-01 00:00:00 +0000": the date's description.
std::string description(Date d);
// "Sun, 06 Nov 1994 08:49:37 GMT"
std::string rfc1123(Date d);
// "2001-01-01T00:00:00Z" (a fraction of a second is written when present;
// years beyond 9999 get more digits, years before 1 a minus sign).
std::string iso8601(Date d);
std::optional<Date> parseIso8601(std::string_view s);

// HTTP dates in GMT: "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
// "Sun Nov  6 08:49:37 1994". Two-digit years 70..99 are 19xx, 00..69 are 20xx.
std::optional<Date> parseRfc1123(std::string_view s);
std::optional<Date> parseRfc850(std::string_view s);
std::optional<Date> parseAsctime(std::string_view s);
// Any of the three.
std::optional<Date> parseHttpDate(std::string_view s);

// "yyyy", "yyyyMMdd" and the short style "M/d/yy".
std::string yearString(Date d, int utcOffsetSeconds = 0);
std::string yyyyMMdd(Date d, int utcOffsetSeconds = 0);
std::string shortDateString(Date d, int utcOffsetSeconds = 0);

}  // namespace platform::dates
