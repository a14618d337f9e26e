/*
 * Converts between Date, a count of seconds since 1970 held in a double, and CivilTime fields,
 * using day-count arithmetic on the proleptic Gregorian calendar. It formats and parses the three
 * HTTP date layouts and a UTC ISO 8601 form. toCivil clamps out-of-range and NaN seconds before
 * converting. fromCivil validates each field and the final range, so the parsers return nullopt
 * instead of a pinned date. Cursor matches literals, digit counts and names and leaves the
 * reaction to a failure to its callers.
 */
#include "platform/foundation/dates.h"

#include <cmath>
#include <cstdio>

#include "platform/foundation/strings.h"

namespace platform::dates {

namespace {

// Index 0 is Sunday, matching the weekday that toCivil computes; month tables are indexed by month
// minus one.
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kLongWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 for a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, int m, int d) {
  // January and February count as the last months of the year before, so a leap day falls at the
  // end of that shifted year. For 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080,
  // and 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil: z of 0 gives year 1970, month 1, day 1. The final line undoes the
// shift for January and February.
void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y += m <= 2;
}

// For example 1900 is not a leap year, but 2000 is.
bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Beyond kMaxSeconds (or NaN) a date is pinned; the year bound keeps the day
// arithmetic in range before the seconds are checked.
constexpr double kLimit = kMaxSeconds;
constexpr int64_t kMaxYears = 400000000;

int64_t wholeSeconds(double s) {
  if (std::isnan(s)) return 0;
  if (s > kLimit) s = kLimit;
  if (s < -kLimit) s = -kLimit;
  return static_cast<int64_t>(std::floor(s));
}

// A tiny cursor for the fixed HTTP date layouts.
struct Cursor {
  std::string_view s;
  size_t i = 0;
  // On a mismatch `i` stays where it was.
  bool literal(std::string_view lit) {
    if (s.substr(i, lit.size()) != lit) return false;
    i += lit.size();
    return true;
  }
  bool spaces(size_t min = 1) {
    size_t n = 0;
    while (i < s.size() && s[i] == ' ') ++i, ++n;
    return n >= min;
  }
  // Exactly `minDigits`..`maxDigits` digits.
  bool number(int64_t& out, int minDigits, int maxDigits) {
    // Stops after maxDigits even when more digits follow: on "123" with 2..2 it reads 12 and
    // leaves "3" for the next step to reject.
    int n = 0;
    out = 0;
    while (i < s.size() && n < maxDigits && s[i] >= '0' && s[i] <= '9') {
      out = out * 10 + (s[i] - '0');
      ++i, ++n;
    }
    return n >= minDigits;
  }
  // One of `names` (case-insensitive); returns its index.
  template <size_t N>
  bool name(const char* const (&names)[N], int& index) {
    for (size_t k = 0; k < N; ++k) {
      std::string_view n = names[k];
      if (equalsIgnoringAsciiCase(s.substr(i, n.size()), n)) {
        // A short name must not be the prefix of a longer word.
        size_t after = i + n.size();
        if (after < s.size() && ((s[after] >= 'a' && s[after] <= 'z') || (s[after] >= 'A' && s[after] <= 'Z')))
          continue;
        i = after;
        index = static_cast<int>(k);
        return true;
      }
    }
    return false;
  }
  bool done() {
    spaces(0);
    return i == s.size();
  }
};

// Only the two-digit shape is checked here; the ranges of hour, minute and second are checked by
// fromCivil.
bool clock(Cursor& c, CivilTime& t) {
  int64_t h, m, s;
  if (!c.number(h, 2, 2) || !c.literal(":") || !c.number(m, 2, 2) || !c.literal(":") || !c.number(s, 2, 2))
    return false;
  t.hour = static_cast<int>(h), t.minute = static_cast<int>(m), t.second = static_cast<int>(s);
  return true;
}

// At least one space, then GMT, UTC or +0000; any other zone or offset is refused.
bool gmt(Cursor& c) {
  return c.spaces() && (c.literal("GMT") || c.literal("UTC") || c.literal("+0000"));
}

}  // namespace

bool inRange(Date d) { return std::isfinite(d.secondsSince1970) && std::fabs(d.secondsSince1970) <= kMaxSeconds; }

CivilTime toCivil(Date d, int utcOffsetSeconds) {
  int64_t secs = wholeSeconds(d.secondsSince1970) + utcOffsetSeconds;
  // Floor division for negative seconds: secs -1 gives days -1 and rem 86399, so 23:59:59 on the
  // last day of 1969, and weekday (−1 + 4) % 7 = 3, a Wednesday.
  int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
  int64_t rem = secs - days * 86400;
  CivilTime t;
  civilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rem / 3600);
  t.minute = static_cast<int>(rem / 60 % 60);
  t.second = static_cast<int>(rem % 60);
  int64_t wd = (days + 4) % 7;  // 1970-01-01 was a Thursday
  t.weekday = static_cast<int>(wd < 0 ? wd + 7 : wd);
  return t;
}

std::optional<Date> fromCivil(const CivilTime& t, int utcOffsetSeconds) {
  // The day is checked against the month's real length, so February 29 is refused in a year that
  // is not leap.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month)) return std::nullopt;
  // A leap second (:60) is accepted and lands on the next second.
  if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 60)
    return std::nullopt;
  if (t.year < -kMaxYears || t.year > kMaxYears) return std::nullopt;
  int64_t days = daysFromCivil(t.year, t.month, t.day);
  int64_t secs = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second - utcOffsetSeconds;
  const Date date{static_cast<double>(secs)};
  if (!inRange(date)) return std::nullopt;
  return date;
}

std::string description(Date d) {
  CivilTime t = toCivil(d);
  return format("%04lld-%02d-%02d %02d:%02d:%02d +0000", static_cast<long long>(t.year), t.month, t.day, t.hour,
                t.minute, t.second);
}

std::string rfc1123(Date d) {
  CivilTime t = toCivil(d);
  return format("%s, %02d %s %04lld %02d:%02d:%02d GMT", kWeekdays[t.weekday], t.day, kMonths[t.month - 1],
                static_cast<long long>(t.year), t.hour, t.minute, t.second);
}

std::string iso8601(Date d) {
  CivilTime t = toCivil(d);
  // Negative years print with a leading minus and at least four digits, for example year -44 as
  // "-0044".
  std::string s = format(t.year < 0 ? "-%04lld-" : "%04lld-", static_cast<long long>(t.year < 0 ? -t.year : t.year));
  s += format("%02d-%02dT%02d:%02d:%02d", t.month, t.day, t.hour, t.minute, t.second);
  // Example: 0.5 seconds past a whole second gives 500000 microseconds, trimmed to ".5". A
  // fraction that rounds up to a full million is left out rather than written with seven digits.
  double frac = d.secondsSince1970 - std::floor(d.secondsSince1970);
  if (std::isfinite(frac) && frac > 0) {
    // Microseconds are as fine as a double near today's dates can hold.
    long micros = std::lround(frac * 1e6);
    if (micros > 0 && micros < 1000000) {
      std::string f = format("%06ld", micros);
      while (!f.empty() && f.back() == '0') f.pop_back();
      s += "." + f;
    }
  }
  return s + "Z";
}

// Accepts only the UTC form: an optional minus, 4 to 12 year digits, a T, an optional fraction of
// any length and a closing Z.
std::optional<Date> parseIso8601(std::string_view s) {
  Cursor c{trimBlanks(s)};
  CivilTime t;
  int64_t y, mo, d;
  bool negativeYear = c.literal("-");
  if (!c.number(y, 4, 12) || !c.literal("-") || !c.number(mo, 2, 2) || !c.literal("-") || !c.number(d, 2, 2) ||
      !c.literal("T") || !clock(c, t))
    return std::nullopt;
  t.year = negativeYear ? -y : y, t.month = static_cast<int>(mo), t.day = static_cast<int>(d);
  double frac = 0;
  if (c.literal(".")) {
    double scale = 0.1;
    size_t start = c.i;
    while (c.i < c.s.size() && c.s[c.i] >= '0' && c.s[c.i] <= '9') {
      frac += (c.s[c.i] - '0') * scale;
      scale /= 10;
      ++c.i;
    }
    if (c.i == start) return std::nullopt;
  }
  if (!c.literal("Z") || c.i != c.s.size()) return std::nullopt;
  auto date = fromCivil(t);
  if (!date) return std::nullopt;
  // The fraction is added after fromCivil has validated the whole seconds. The range is checked
  // again because the addition can cross kMaxSeconds.
  date->secondsSince1970 += frac;
  if (!inRange(*date)) return std::nullopt;
  return date;
}

std::optional<Date> parseRfc1123(std::string_view s) {
  Cursor c{trimBlanks(s)};
  int wd, mon;
  int64_t day, year;
  CivilTime t;
  // The weekday name is matched but not compared with the date.
  if (!c.name(kWeekdays, wd) || !c.literal(",") || !c.spaces() || !c.number(day, 1, 2) || !c.spaces() ||
      !c.name(kMonths, mon) || !c.spaces() || !c.number(year, 4, 4) || !c.spaces() || !clock(c, t) || !gmt(c) ||
      !c.done())
    return std::nullopt;
  t.year = year, t.month = mon + 1, t.day = static_cast<int>(day);
  return fromCivil(t);
}

std::optional<Date> parseRfc850(std::string_view s) {
  Cursor c{trimBlanks(s)};
  int wd, mon;
  int64_t day, year;
  CivilTime t;
  if (!c.name(kLongWeekdays, wd) || !c.literal(",") || !c.spaces() || !c.number(day, 2, 2) || !c.literal("-") ||
      !c.name(kMonths, mon) || !c.literal("-") || !c.number(year, 2, 2) || !c.spaces() || !clock(c, t) ||
      !gmt(c) || !c.done())
    return std::nullopt;
  // Two-digit years 00 to 69 become 2000 to 2069, and 70 to 99 become 1970 to 1999.
  t.year = year < 70 ? 2000 + year : 1900 + year;
  t.month = mon + 1, t.day = static_cast<int>(day);
  return fromCivil(t);
}

std::optional<Date> parseAsctime(std::string_view s) {
  Cursor c{trimBlanks(s)};
  int wd, mon;
  int64_t day, year;
  CivilTime t;
  // spaces() takes any run of spaces, so a one-digit day padded with two spaces also parses.
  if (!c.name(kWeekdays, wd) || !c.spaces() || !c.name(kMonths, mon) || !c.spaces() || !c.number(day, 1, 2) ||
      !c.spaces() || !clock(c, t) || !c.spaces() || !c.number(year, 4, 4) || !c.done())
    return std::nullopt;
  t.year = year, t.month = mon + 1, t.day = static_cast<int>(day);
  return fromCivil(t);
}

// A full weekday name fails the first layout, because name() refuses "Mon" followed by more
// letters, and so it reaches parseRfc850.
std::optional<Date> parseHttpDate(std::string_view s) {
  if (auto d = parseRfc1123(s)) return d;
  if (auto d = parseRfc850(s)) return d;
  return parseAsctime(s);
}

// `off` is a UTC offset in seconds, added before the fields are computed.
std::string yearString(Date d, int off) { return format("%04lld", static_cast<long long>(toCivil(d, off).year)); }

std::string yyyyMMdd(Date d, int off) {
  CivilTime t = toCivil(d, off);
  return format("%04lld%02d%02d", static_cast<long long>(t.year), t.month, t.day);
}

// Month and day are unpadded and the year is two digits without sign: year 1994 gives "94", and
// year -44 gives "44".
std::string shortDateString(Date d, int off) {
  CivilTime t = toCivil(d, off);
  int64_t yy = t.year % 100;
  return format("%d/%d/%02lld", t.month, t.day, static_cast<long long>(yy < 0 ? -yy : yy));
}

}  // namespace platform::dates
