/*
 * Checks the dates module against fixed instants: the 1970 and 2001 epochs, the three HTTP date
 * layouts, ISO 8601 text out to the range limits, and calendar strings shifted by an offset in
 * seconds. Each test builds a Date from a count of seconds and compares it with exact text or with
 * a Date read back. Each parser returns an optional, and a refused input leaves it empty.
 */
#include "platform/foundation/dates.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>

using namespace platform;
using namespace platform::dates;

// 784111777 = Sun, 06 Nov 1994 08:49:37 GMT, the example of RFC 2616/7231.
constexpr double kRfcExample = 784111777;

TEST(Dates, Epochs) {
  EXPECT_EQ("1970-01-01 00:00:00 +0000", description(Date{0}));
  EXPECT_EQ("2001-01-01 00:00:00 +0000", description(Date::fromSince2001(0)));
  // Half a second before the epoch lands in the last second of the previous day, so description
  // rounds toward the past, not toward zero.
  EXPECT_EQ("1969-12-31 23:59:59 +0000", description(Date{-0.5}));
  EXPECT_EQ("2000-02-29 12:00:00 +0000", description(Date{951825600}));
  EXPECT_EQ(0.0, Date{Date::kSeconds1970To2001}.secondsSince2001());
}

TEST(Dates, ParsesThePublishedHttpDateExamplesInAnyProcessLocaleAndZone) {
  // A non-default zone and locale are set so that a parser using local time or localized names
  // would go wrong. The last form in the list shows that surrounding spaces and letter case are
  // ignored.
  setenv("TZ", "America/New_York", 1);
  std::setlocale(LC_ALL, "");
  const char* forms[] = {
      "Sun, 06 Nov 1994 08:49:37 GMT",   // RFC 1123
      "Sunday, 06-Nov-94 08:49:37 GMT",  // RFC 850
      "Sun Nov  6 08:49:37 1994",        // asctime
      "  sun, 06 NOV 1994 08:49:37 GMT ",
  };
  for (const char* f : forms) {
    auto d = parseHttpDate(f);
    ASSERT_TRUE(d.has_value()) << f;
    EXPECT_EQ(kRfcExample, d->secondsSince1970) << f;
  }
  EXPECT_EQ(kRfcExample, parseRfc1123("Sun, 06 Nov 1994 08:49:37 GMT")->secondsSince1970);
  EXPECT_EQ(kRfcExample, parseRfc850("Sunday, 06-Nov-94 08:49:37 GMT")->secondsSince1970);
  EXPECT_EQ(kRfcExample, parseAsctime("Sun Nov  6 08:49:37 1994")->secondsSince1970);
  EXPECT_EQ("Sun, 06 Nov 1994 08:49:37 GMT", rfc1123(Date{kRfcExample}));
  // Two-digit years: 70..99 are the 1900s, 00..69 the 2000s.
  EXPECT_EQ("2069-01-01 00:00:00 +0000", description(*parseRfc850("Tuesday, 01-Jan-69 00:00:00 GMT")));
  EXPECT_EQ("1970-01-01 00:00:00 +0000", description(*parseRfc850("Thursday, 01-Jan-70 00:00:00 GMT")));
  unsetenv("TZ");
  std::setlocale(LC_ALL, "C");
}

TEST(Dates, RefusesMalformedHttpDates) {
  // Each entry breaks one rule: no zone, a zone other than GMT, a day the month lacks, hour 24, an
  // unknown month, a full weekday in the short layout, asctime without a year, trailing text, and
  // single-digit fields.
  for (const char* bad : {"", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 EST",
                          "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 24:00:00 GMT",
                          "Sun, 06 Foo 1994 08:49:37 GMT", "Sunday, 06 Nov 1994 08:49:37 GMT",
                          "Sun Nov  6 08:49:37", "Sun, 06 Nov 1994 08:49:37 GMT junk", "Sun, 6 Nov 94 8:49:37 GMT"})
    EXPECT_FALSE(parseHttpDate(bad).has_value()) << bad;
}

TEST(Dates, FormatsRoundTrip) {
  // Every value here is a whole second, because the rfc1123 text has no field for fractions.
  for (double s : {0.0, 784111777.0, 951782400.0, 4102444799.0, -86400.0 * 365, 1.7e9}) {
    Date d{s};
    EXPECT_EQ(d, parseRfc1123(rfc1123(d))) << s;
    EXPECT_EQ(d, parseIso8601(iso8601(d))) << s;
  }
  // Far dates still read back (a year of five digits, a year before 1).
  for (double s : {1e12, -1e12, -62135596801.0, 9.9e15, -9.9e15}) EXPECT_EQ(Date{s}, parseIso8601(iso8601(Date{s}))) << s;
  // One second before year 1 is written as year 0000, not refused.
  EXPECT_EQ("0000-12-31T23:59:59Z", iso8601(Date{-62135596801.0}));
  EXPECT_EQ("1994-11-06T08:49:37Z", iso8601(Date{kRfcExample}));
  // A fraction is written only when there is one, and with no trailing zeros.
  EXPECT_EQ("1994-11-06T08:49:37.5Z", iso8601(Date{kRfcExample + 0.5}));
  EXPECT_DOUBLE_EQ(kRfcExample + 0.25, parseIso8601("1994-11-06T08:49:37.25Z")->secondsSince1970);
  EXPECT_FALSE(parseIso8601("1994-11-06 08:49:37Z").has_value());
  EXPECT_FALSE(parseIso8601("1994-13-06T08:49:37Z").has_value());
}

// Whatever the reader takes in, the writer must be able to write again.
TEST(Dates, ReaderAndWriterAgreeOnTheFarthestDates) {
  // The reader and the writer share the edge at kMaxSeconds in both directions. Two seconds past
  // it and NaN are out of range.
  for (double s : {kMaxSeconds, -kMaxSeconds}) {
    const std::string text = iso8601(Date{s});
    EXPECT_EQ(Date{s}, parseIso8601(text)) << text;
    EXPECT_TRUE(inRange(Date{s}));
  }
  for (const char* beyond : {"316889355-03-01T00:00:00Z", "350000000-01-01T00:00:00Z", "-350000000-01-01T00:00:00Z",
                             "999999999999-12-31T23:59:59Z"}) {
    EXPECT_FALSE(parseIso8601(beyond).has_value()) << beyond;
  }
  EXPECT_FALSE(fromCivil(CivilTime{.year = 350000000}).has_value());
  EXPECT_FALSE(inRange(Date{kMaxSeconds + 2}));
  EXPECT_FALSE(inRange(Date{std::nan("")}));
}

TEST(Dates, CalendarStringsHonourTheOffset) {
  Date newYearsEveLate{1262303999};  // 2009-12-31 23:59:59 GMT
  EXPECT_EQ("2009", yearString(newYearsEveLate));
  EXPECT_EQ("20091231", yyyyMMdd(newYearsEveLate));
  // The offset is added before the fields are split, so one hour moves 23:59:59 on 31 December
  // into 2010 and changes the year as well.
  EXPECT_EQ("20100101", yyyyMMdd(newYearsEveLate, 3600));
  EXPECT_EQ("2010", yearString(newYearsEveLate, 3600));
  EXPECT_EQ("12/31/09", shortDateString(newYearsEveLate));
  auto t = toCivil(newYearsEveLate);
  EXPECT_EQ(4, t.weekday);  // a Thursday
  // Converting to calendar fields and back gives the same instant.
  EXPECT_EQ(newYearsEveLate, fromCivil(t));
}
