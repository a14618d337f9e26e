#pragma once
// The process's cookie store, shared by every URL load that handles cookies.
// Thread-safe. Expiry is judged on Clock::shared()'s wall time.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/url.h"

namespace platform::net {

struct Cookie {
  std::string name;
  std::string value;
  // Lower case, without a leading dot; hostOnly when the answer named no Domain.
  std::string domain;
  bool hostOnly = true;
  std::string path = "/";
  bool secure = false;
  bool httpOnly = false;
  // Wall seconds since 1970; none for a session cookie.
  std::optional<double> expires;
};

class CookieStore {
 public:
  static CookieStore& shared();

  // Reads one Set-Cookie value received from `url`; false when refused
  // (malformed, or a Domain the host does not belong to).
  bool setCookieFromHeader(const std::string& setCookie, const std::string& url);
  void setCookie(Cookie cookie);
  // The cookies to send to `url`, most specific path first.
  std::vector<Cookie> cookiesForURL(const std::string& url) const;
  // "a=1; b=2", or "" when there are none.
  std::string cookieHeaderForURL(const std::string& url) const;
  std::vector<Cookie> allCookies() const;
  void deleteCookie(const std::string& name, const std::string& domain, const std::string& path);
  // Each cookie named by name, domain and path, in one pass: thousands at once
  // stay cheap.
  void deleteCookies(const std::vector<Cookie>& named);
  void deleteAllCookies();

 private:
  mutable std::mutex mu_;
  mutable std::vector<Cookie> cookies_;
  void dropExpiredLocked(double now) const;
};

// One Set-Cookie value received from `url`, read; nothing when refused
// (malformed, control characters, or a Domain the host does not belong to).
std::optional<Cookie> parseSetCookie(const std::string& setCookie, const std::string& url);


}  // namespace platform::net
