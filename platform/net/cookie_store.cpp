/*
 * Keeps the process-wide set of cookies, keyed by name, domain and path, in a mutex-guarded
 * vector. `parseSetCookie` turns one Set-Cookie value into a `Cookie` checked against the host of
 * the URL it came from. `setCookie` replaces any cookie with the same key, or deletes it when the
 * expiry has passed. The read methods first drop expired entries, then filter by domain, path and
 * scheme. Expiry is always measured against the shared clock's wall time.
 */
#include "platform/net/cookie_store.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/foundation/dates.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/clock.h"

namespace platform::net {

namespace {

double nowWall() { return Clock::shared().wallSeconds(); }

// A suffix must end on a label boundary: "a.shop.example" matches "shop.example", but
// "xshop.example" does not.
bool domainMatches(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && hasSuffix(host, domain) && host[host.size() - domain.size() - 1] == '.';
}

bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
  if (requestPath == cookiePath) return true;
  if (!hasPrefix(requestPath, cookiePath)) return false;
  // "/dir" matches "/dir" and "/dir/page" but not "/directory"; a cookie path ending in '/', such
  // as "/dir/", matches "/dir/x".
  return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// The directory of the request path, the default Path of a cookie.
std::string defaultPath(const std::string& path) {
  // "/dir/page" gives "/dir"; "/page", "" and paths with no slash give "/".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// Allocated once and never deleted, so it is not destroyed at process exit.
CookieStore& CookieStore::shared() {
  static CookieStore* store = new CookieStore;
  return *store;
}

bool CookieStore::setCookieFromHeader(const std::string& header, const std::string& url) {
  auto cookie = parseSetCookie(header, url);
  if (!cookie) return false;
  setCookie(std::move(*cookie));
  return true;
}

std::optional<Cookie> parseSetCookie(const std::string& header, const std::string& url) {
  const auto parts = splitURL(url);
  if (!parts) return std::nullopt;
  // Control characters would break the Cookie header we send back.
  if (std::any_of(header.begin(), header.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }))
    return std::nullopt;
  std::string_view rest = header;
  const size_t semi = rest.find(';');
  std::string_view pair = rest.substr(0, semi);
  const size_t eq = pair.find('=');
  // A value with no '=' in its first part is refused, as is one whose name trims to nothing.
  if (eq == std::string_view::npos) return std::nullopt;
  Cookie cookie;
  cookie.name = std::string(trimBlanks(pair.substr(0, eq)));
  cookie.value = std::string(trimBlanks(pair.substr(eq + 1)));
  if (cookie.name.empty()) return std::nullopt;
  auto clean = [](const std::string& s) {
    // Unlike the check on the whole header, this one also refuses tabs, since name and value are
    // sent back verbatim.
    return std::none_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f || c == ';'; });
  };
  if (!clean(cookie.name) || !clean(cookie.value)) return std::nullopt;
  // Without a Domain attribute the cookie stays host-only for the exact request host, and its path
  // is the request's directory.
  cookie.domain = parts->host;
  cookie.path = defaultPath(parts->path);
  std::optional<double> maxAge;
  rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
  while (!rest.empty()) {
    const size_t next = rest.find(';');
    std::string_view attr = trimBlanks(rest.substr(0, next));
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
    const size_t aeq = attr.find('=');
    // Attribute names are compared in lower case. A repeated attribute overwrites the earlier one,
    // and an unknown one is ignored.
    const std::string key = toLowerAscii(trimBlanks(attr.substr(0, aeq)));
    const std::string val = aeq == std::string_view::npos ? "" : std::string(trimBlanks(attr.substr(aeq + 1)));
    if (key == "domain" && !val.empty()) {
      // ".shop.example" and "SHOP.example" both become "shop.example". A Domain that the request
      // host does not match refuses the whole cookie, not just the attribute.
      std::string d = toLowerAscii(val[0] == '.' ? val.substr(1) : val);
      if (d.empty() || !domainMatches(parts->host, d)) return std::nullopt;
      cookie.domain = d;
      cookie.hostOnly = false;
    } else if (key == "path" && !val.empty() && val[0] == '/') {
      cookie.path = val;
    } else if (key == "secure") {
      cookie.secure = true;
    } else if (key == "httponly") {
      cookie.httpOnly = true;
    } else if (key == "max-age") {
      char* end = nullptr;
      const double secs = std::strtod(val.c_str(), &end);
      // The whole value must parse as a finite number. "0" or a negative value yields an expiry at
      // or before now, which `setCookie` treats as a deletion.
      if (!val.empty() && end && *end == '\0' && std::isfinite(secs)) maxAge = secs;
    } else if (key == "expires") {
      // An Expires value that does not parse as an HTTP date is ignored, leaving a session cookie.
      if (auto when = dates::parseHttpDate(val)) cookie.expires = when->secondsSince1970;
    }
  }
  // Max-Age overrides Expires whichever comes first; "Max-Age=60" gives now + 60 wall seconds.
  if (maxAge) cookie.expires = nowWall() + *maxAge;
  return cookie;
}

void CookieStore::setCookie(Cookie cookie) {
  std::lock_guard<std::mutex> lock(mu_);
  // The old entry is removed first, so an expired replacement leaves no cookie with that key, and
  // a fresh one moves to the end of the vector.
  std::erase_if(cookies_, [&](const Cookie& c) {
    return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
  });
  // An expiry in the past deletes.
  if (cookie.expires && *cookie.expires <= nowWall()) return;
  cookies_.push_back(std::move(cookie));
}

// Caller must hold `mu_`. It is const because `cookies_` is mutable, so read methods can purge as
// they go.
void CookieStore::dropExpiredLocked(double now) const {
  std::erase_if(cookies_, [now](const Cookie& c) { return c.expires && *c.expires <= now; });
}

std::vector<Cookie> CookieStore::cookiesForURL(const std::string& url) const {
  std::vector<Cookie> out;
  const auto parts = splitURL(url);
  if (!parts) return out;
  std::lock_guard<std::mutex> lock(mu_);
  dropExpiredLocked(nowWall());
  for (const Cookie& c : cookies_) {
    // Host-only cookies need an exact host match; domain cookies also go to subdomains.
    if (c.hostOnly ? parts->host != c.domain : !domainMatches(parts->host, c.domain)) continue;
    if (!pathMatches(parts->path, c.path)) continue;
    // Secure cookies are sent only when the scheme is exactly "https".
    if (c.secure && parts->scheme != "https") continue;
    out.push_back(c);
  }
  // Longer paths come first. The sort is stable, so cookies with equal path lengths keep store
  // order, which is the order they were last set.
  std::stable_sort(out.begin(), out.end(),
                   [](const Cookie& a, const Cookie& b) { return a.path.size() > b.path.size(); });
  return out;
}

std::string CookieStore::cookieHeaderForURL(const std::string& url) const {
  std::string header;
  for (const Cookie& c : cookiesForURL(url)) {
    if (!header.empty()) header += "; ";
    // HttpOnly is not checked here, and values are joined as stored, with no quoting.
    header += c.name + "=" + c.value;
  }
  return header;
}

std::vector<Cookie> CookieStore::allCookies() const {
  std::lock_guard<std::mutex> lock(mu_);
  dropExpiredLocked(nowWall());
  return cookies_;
}

void CookieStore::deleteCookie(const std::string& name, const std::string& domain, const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  // Only the domain argument is lower-cased; name and path must match exactly.
  std::erase_if(cookies_,
                [&](const Cookie& c) { return c.name == name && c.domain == toLowerAscii(domain) && c.path == path; });
}

void CookieStore::deleteCookies(const std::vector<Cookie>& named) {
  if (named.empty()) return;
  // Keys are lower-cased and put in a set first, so the single pass over the store does a log-time
  // lookup per cookie instead of scanning `named` each time.
  std::set<std::tuple<std::string, std::string, std::string>> keys;
  for (const Cookie& c : named) keys.emplace(c.name, toLowerAscii(c.domain), c.path);
  std::lock_guard<std::mutex> lock(mu_);
  std::erase_if(cookies_, [&](const Cookie& c) { return keys.contains({c.name, c.domain, c.path}); });
}

void CookieStore::deleteAllCookies() {
  std::lock_guard<std::mutex> lock(mu_);
  cookies_.clear();
}

}  // namespace platform::net
