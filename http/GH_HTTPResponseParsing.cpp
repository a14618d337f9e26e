/*
 * Parses what a server sends back and where it points next, with no shared state between calls.
 * The response head is reduced to merged headers, a Content-Length, a close-or-keep decision and
 * Keep-Alive numbers, all found through the case-insensitive GH_headerValue. GH_originOf gives the
 * scheme, host and port that both redirect resolution and the downgrade test compare. Set-Cookie
 * values joined by ", " are cut back into single cookies. Dates go to the platform's strict
 * HTTP-date parser first; only if that fails does a cursor walk the looser form, with helpers for
 * the zone, month and weekday.
 */
#include "http/GH_HTTPResponseParsing.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "platform/foundation/dates.h"
#include "platform/foundation/strings.h"
#include "platform/net/cache_control.h"
#include "platform/net/url.h"

namespace {

// Case-insensitive comparison of ASCII letters, as header names need.
bool sameToken(std::string_view a, std::string_view b) { return platform::equalsIgnoringAsciiCase(a, b); }

}  // namespace

std::optional<uint64_t> GH_parseContentLength(std::string_view value) { return platform::net::parseDecimal(value); }

// Example: "a=1; Path=/x, y, b=2". After the first comma, " y" reaches ',' before any '=', so it
// is skipped. After the second, " b" reaches '=', so the text splits into "a=1; Path=/x, y" and
// "b=2". A comma inside an Expires date is skipped the same way, since a blank follows the day
// digits.
std::vector<std::string> GH_splitSetCookieHeader(std::string_view value) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t comma = value.find(','); comma != std::string_view::npos; comma = value.find(',', comma + 1)) {
    // A new cookie: a name (no blank, ";", "," or "=") and then "=".
    size_t i = comma + 1;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    const size_t name = i;
    while (i < value.size() && value[i] != '=' && value[i] != ';' && value[i] != ',' && value[i] != ' ' &&
           value[i] != '\t')
      ++i;
    // An empty name, the end of the text, or a stop on anything but '=' means this comma belongs
    // to the current cookie; keep looking.
    if (i == name || i >= value.size() || value[i] != '=') continue;
    out.emplace_back(platform::trimBlanks(value.substr(start, comma - start)));
    // The next cookie starts at its name, so the comma and the blanks before it stay out of both
    // pieces.
    start = name;
  }
  out.emplace_back(platform::trimBlanks(value.substr(start)));
  // Drops empty pieces, for example the one in front of a leading comma: ", a=1" yields "" and
  // "a=1", and only "a=1" is kept.
  out.erase(std::remove(out.begin(), out.end(), std::string()), out.end());
  return out;
}

// Linear scan; the first key in the dictionary's iteration order that matches, ignoring case,
// wins.
std::optional<std::string> GH_headerValue(const platform::Dictionary& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (sameToken(k, name)) return v.asString();
  return std::nullopt;
}

GH_ResponseHeadInfo GH_parseResponseHead(const platform::net::HttpResponseHead& head) {
  GH_ResponseHeadInfo info;
  info.status = static_cast<int>(head.status);
  info.statusLine = head.statusLine;
  // A repeated header keeps one entry, with its values joined by ", " in the order they arrive.
  for (const auto& [k, v] : head.headers) {
    if (const platform::Value* old = info.headers.find(k))
      info.headers.set(k, old->asString() + ", " + v);
    else
      info.headers.set(k, v);
  }
  // A Content-Length that fails to parse leaves contentLength empty, as if the header were absent.
  if (auto len = GH_headerValue(info.headers, "Content-Length")) info.contentLength = GH_parseContentLength(*len);
  const std::string connection = GH_headerValue(info.headers, "Connection").value_or("");
  const bool close = platform::net::headerListContains(connection, "close");
  const bool keepAlive = platform::net::headerListContains(connection, "keep-alive");
  // "close" closes in any version, even when "keep-alive" is also listed; HTTP/1.0 closes unless
  // "keep-alive" is listed.
  info.closesConnection = close || (head.version == "HTTP/1.0" && !keepAlive);
  if (auto ka = GH_headerValue(info.headers, "Keep-Alive")) {
    info.hasKeepAlive = true;
    // An int after "timeout=", then one after the next "max="; a number past
    // the int's range counts as none.
    auto intAfter = [&](std::string_view key, size_t from, size_t* end) -> std::optional<int> {
      const size_t at = ka->find(key, from);
      if (at == std::string::npos) return std::nullopt;
      size_t i = at + key.size();
      while (i < ka->size() && ((*ka)[i] == ' ' || (*ka)[i] == '\t')) ++i;
      long long v = 0;
      size_t digits = 0;
      for (; i < ka->size() && std::isdigit(static_cast<unsigned char>((*ka)[i])) && digits < 10; ++i, ++digits)
        v = v * 10 + ((*ka)[i] - '0');
      *end = i;
      if (digits == 0 || v > INT32_MAX) return std::nullopt;
      return static_cast<int>(v);
    };
    size_t end = 0;
    info.keepAliveTimeout = intAfter("timeout=", 0, &end);
    // "max=" is searched after the timeout's digits only when a timeout was read; otherwise from
    // the start. Example: "timeout=5, max=100" gives 5 and 100.
    info.keepAliveMax = intAfter("max=", info.keepAliveTimeout ? end : 0, &end);
  }
  return info;
}

GH_URLOrigin GH_originOf(const std::string& url) {
  GH_URLOrigin o;
  const auto u = platform::net::parseURL(url);
  // A URL that does not parse gives an origin whose fields are all empty and whose port is 0.
  if (!u) return o;
  o.scheme = platform::toLowerAscii(u->scheme);
  o.port = u->port.value_or(0);
  if (o.port == 0) o.port = o.scheme == "https" ? 443 : o.scheme == "http" ? 80 : 0;
  o.host = platform::toLowerAscii(u->host);
  return o;
}

std::optional<std::string> GH_resolveRedirectLocation(const std::string& base, const std::string& location) {
  const std::string loc(platform::net::trimHeaderBlanks(location));
  if (loc.empty()) return std::nullopt;
  const GH_URLOrigin b = GH_originOf(base);
  std::string result;
  // A Location that has its own scheme is used as it stands; it is still checked at the end.
  if (!platform::net::urlScheme(loc).empty()) {
    result = loc;
  } else if (b.host.empty()) {
    return std::nullopt;
  } else {
    const std::string prefix = platform::net::urlOrigin(base);  // scheme://authority
    const std::string withoutQuery = platform::net::urlWithoutQuery(base);
    // A network-path reference such as "//h/p" takes the base's scheme.
    if (loc.rfind("//", 0) == 0) {
      result = platform::net::urlScheme(base) + ":" + loc;
    } else if (loc[0] == '/') {
      result = prefix + loc;
    } else if (loc[0] == '?') {
      result = withoutQuery + loc;
    } else {
      // Relative to the folder of the base path.
      const std::string path = withoutQuery.substr(prefix.size());
      const size_t slash = path.rfind('/');
      result = prefix + (slash == std::string::npos ? "/" : path.substr(0, slash + 1)) + loc;
    }
  }
  const GH_URLOrigin r = GH_originOf(result);
  // Anything resolving to another scheme, such as "ftp:", or to no host is refused, including an
  // absolute Location.
  if ((r.scheme != "http" && r.scheme != "https") || r.host.empty()) return std::nullopt;
  return result;
}

bool GH_isSecurityDowngrade(const std::string& from, const std::string& to) {
  // A "to" that fails to parse has an empty scheme, so leaving https for it counts as a downgrade;
  // http to http never does.
  return GH_originOf(from).scheme == "https" && GH_originOf(to).scheme != "https";
}

namespace {

// Reads the loose date form one field at a time.
struct GH_DateCursor {
  // The text being read; every read method moves i past only what it consumed.
  std::string_view s;
  size_t i = 0;

  void blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  bool literal(char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
  }
  // 1 to `most` digits.
  bool number(int most, int* out) {
    // Writes *out even when no digit was read (then 0); callers rely only on the return value.
    int n = 0, v = 0;
    while (i < s.size() && n < most && std::isdigit(static_cast<unsigned char>(s[i]))) v = v * 10 + (s[i++] - '0'), ++n;
    *out = v;
    return n > 0;
  }
  // Exactly `count` digits.
  bool digits(int count, int* out) {
    const size_t start = i;
    // Fails when fewer than count digits are present; i has moved by then, which is harmless
    // because every caller gives up on failure.
    return number(count, out) && static_cast<int>(i - start) == count;
  }
  std::string_view word() {
    const size_t start = i;
    while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(start, i - start);
  }
};

// "+hh[:]mm" or "+h" after GMT; the sign already read.
bool GH_readOffset(GH_DateCursor& c, int sign, int* seconds) {
  int hours = 0, minutes = 0;
  const size_t start = c.i;
  if (!c.number(2, &hours)) return false;
  if (c.literal(':')) {
    if (!c.digits(2, &minutes)) return false;
  } else if (c.i - start == 2 && c.i < c.s.size() && std::isdigit(static_cast<unsigned char>(c.s[c.i]))) {
    if (!c.digits(2, &minutes)) return false;
  }
  if (hours > 23 || minutes > 59) return false;
  *seconds = sign * (hours * 3600 + minutes * 60);
  return true;
}

bool GH_readZone(GH_DateCursor& c, int* offset) {
  *offset = 0;
  if (c.i < c.s.size() && (c.s[c.i] == '+' || c.s[c.i] == '-')) {
    const int sign = c.s[c.i++] == '+' ? 1 : -1;
    int hhmm = 0;
    // The bare numeric zone needs exactly four digits: "-0500" gives -18000 seconds.
    if (!c.digits(4, &hhmm)) return false;
    const int hours = hhmm / 100, minutes = hhmm % 100;
    if (hours > 23 || minutes > 59) return false;
    *offset = sign * (hours * 3600 + minutes * 60);
    return true;
  }
  const std::string zone = platform::toLowerAscii(c.word());
  static const struct {
    const char* name;
    int hours;
  } kZones[] = {{"gmt", 0},  {"utc", 0},  {"ut", 0},   {"z", 0},    {"est", -5}, {"edt", -4},
                {"cst", -6}, {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7}};
  for (const auto& z : kZones) {
    if (zone != z.name) continue;
    *offset = z.hours * 3600;
    // Only GMT, UTC and UT may carry a following offset, as in "GMT+01:00" giving 3600; "Z" never
    // does.
    if (z.hours == 0 && zone != "z" && c.i < c.s.size() && (c.s[c.i] == '+' || c.s[c.i] == '-')) {
      const int sign = c.s[c.i++] == '+' ? 1 : -1;
      return GH_readOffset(c, sign, offset);
    }
    return true;
  }
  // An empty or unknown zone word fails the whole date.
  return false;
}

int GH_monthNumber(std::string_view name) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string lower = platform::toLowerAscii(name);
  for (int m = 0; m < 12; ++m)
    if (lower == kMonths[m]) return m + 1;
  // Months are numbered 1 to 12; 0 means the name is not a month.
  return 0;
}

bool GH_isWeekdayName(std::string_view name) {
  static const char* const kDays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  static const char* const kLongDays[] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
  const std::string lower = platform::toLowerAscii(name);
  for (int d = 0; d < 7; ++d)
    if (lower == kDays[d] || lower == kLongDays[d]) return true;
  return false;
}

}  // namespace

std::optional<platform::Date> GH_parseHTTPDate(std::string_view text) {
  // The strict forms are tried first; the cursor only reads what they reject.
  if (auto d = platform::dates::parseHttpDate(text)) return d;
  GH_DateCursor c{platform::trimBlanks(text)};
  // The weekday comes with its comma or not at all; the seconds with the
  // third field of the time or not at all.
  if (c.s.find(',') != std::string_view::npos) {
    // A comma anywhere requires the text to open with a weekday name followed at once by the
    // comma.
    if (!GH_isWeekdayName(c.word()) || !c.literal(',')) return std::nullopt;
    c.blanks();
  }
  platform::dates::CivilTime t;
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  // The day is one or two digits.
  if (!c.number(2, &day)) return std::nullopt;
  c.blanks();
  const int month = GH_monthNumber(c.word());
  if (month == 0) return std::nullopt;
  c.blanks();
  if (!c.digits(4, &year)) return std::nullopt;
  c.blanks();
  if (!c.digits(2, &hour) || !c.literal(':') || !c.digits(2, &minute)) return std::nullopt;
  // Seconds are optional, but a second colon must be followed by exactly two digits.
  if (c.literal(':') && !c.digits(2, &second)) return std::nullopt;
  const size_t beforeZone = c.i;
  c.blanks();
  // At least one blank must separate the time from the zone, so "10:00GMT" fails.
  if (c.i == beforeZone) return std::nullopt;
  int offset = 0;
  if (!GH_readZone(c, &offset)) return std::nullopt;
  c.blanks();
  // Anything after the zone except blanks fails the parse.
  if (c.i != c.s.size()) return std::nullopt;
  t.year = year, t.month = month, t.day = day, t.hour = hour, t.minute = minute, t.second = second;
  // Example tail: "08:49 GMT+0100" sets hour 8, minute 49, second 0 and offset 3600, which
  // fromCivil applies to the civil fields.
  return platform::dates::fromCivil(t, offset);
}
