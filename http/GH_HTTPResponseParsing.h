#pragma once
// Readers of what a server sends back: the response head, Content-Length and
// where a redirect points (Cache-Control: platform/net/cache_control.h). Pure
// functions, so they can be fuzzed and tested without a server.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value.h"
#include "platform/net/http_stream.h"

// Content-Length as digits in base 10 (optional surrounding blanks); nothing
// for signs, base prefixes, other characters or a value past 64 bits.
std::optional<uint64_t> GH_parseContentLength(std::string_view value);

struct GH_ResponseHeadInfo {
  int status = 0;
  std::string statusLine;
  platform::Dictionary headers;          // a repeated header's values joined by ", "
  std::optional<uint64_t> contentLength; // a valid "Content-Length" only
  bool closesConnection = false;         // "Connection: close", or HTTP/1.0 without keep-alive
  // "Keep-Alive: timeout=T, max=M": whether the header came, and what it gave.
  bool hasKeepAlive = false;
  std::optional<int> keepAliveTimeout, keepAliveMax;
};
GH_ResponseHeadInfo GH_parseResponseHead(const platform::net::HttpResponseHead& head);

// The cookies of a "Set-Cookie" value whose repeats were joined by ", ": cut
// at each comma that starts a new "name=" (not the one inside an Expires date).
std::vector<std::string> GH_splitSetCookieHeader(std::string_view value);

// The value of a header by name, case-insensitive.
std::optional<std::string> GH_headerValue(const platform::Dictionary& headers, std::string_view name);

// Scheme, host and port of an absolute URL, lower-cased; the port is the
// scheme's default when none is written. Empty host when there is none.
struct GH_URLOrigin {
  std::string scheme, host;
  int port = 0;
  bool operator==(const GH_URLOrigin&) const = default;
};
GH_URLOrigin GH_originOf(const std::string& url);

// "Location" resolved against the URL that answered; nothing when the result
// is not an http or https URL with a host.
std::optional<std::string> GH_resolveRedirectLocation(const std::string& base, const std::string& location);

// Whether following a redirect from `from` to `to` would leave https for a
// scheme that is not https (refused: the next request would travel in clear).
bool GH_isSecurityDowngrade(const std::string& from, const std::string& to);

// An "Expires" (or other HTTP) date: the three HTTP forms, and the looser one
// servers also send, "[Wdy, ]dd Mon yyyy HH:mm[:ss] zone", where the weekday
// and the seconds may be left out and the zone is GMT, UTC, UT, one of the
// North American zones (EST, EDT, CST, CDT, MST, MDT, PST, PDT), or an
// offset ("+0100", "GMT+01:00"). Nothing for anything else.
std::optional<platform::Date> GH_parseHTTPDate(std::string_view text);
