#include "platform/net/system_proxy.h"

#include <cstdlib>
#include <mutex>

#include "platform/foundation/strings.h"
#include "platform/net/url.h"

namespace platform::net {

namespace {

std::mutex& testMutex() {
  // Heap objects that are never destroyed, so they stay valid during static destruction.
  static auto* m = new std::mutex();
  return *m;
}
std::optional<ProxyEnvironment>& testEnvironment() {
  static auto* e = new std::optional<ProxyEnvironment>();
  return *e;
}

std::string variable(const char* lower, const char* upper) {
  // The lowercase name wins, and an empty value counts as unset. http_proxy passes no uppercase
  // name, so HTTP_PROXY is never consulted.
  if (const char* v = std::getenv(lower); v && *v) return v;
  if (upper)
    if (const char* v = std::getenv(upper); v && *v) return v;
  return "";
}

std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  // Only spaces and tabs are trimmed.
  return std::string(s.substr(b, e - b));
}

// Whether one no_proxy entry names the host (and port).
bool entryMatches(std::string entry, const std::string& host, int port) {
  entry = toLowerAscii(trimmed(entry));
  if (entry.empty()) return false;
  if (entry == "*") return true;
  // An optional ":port" (not inside an IPv6 literal).
  const size_t close = entry.rfind(']');
  const size_t colon = entry.rfind(':');
  // A port is split off only when the entry has one colon, after any ']'. A bare IPv6 literal such
  // as "::1" keeps its colons and is compared whole.
  if (colon != std::string::npos && (close == std::string::npos || colon > close) &&
      entry.find(':') == colon) {
    const std::string p = entry.substr(colon + 1);
    entry.resize(colon);
    // At most five digits keeps stoi in range. Example: "example.com:8080" matches only port 8080.
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
    if (std::stoi(p) != port) return false;
  }
  if (entry.size() > 1 && entry.front() == '[' && entry.back() == ']') entry = entry.substr(1, entry.size() - 2);
  // ".example.com" and "example.com" both become "example.com".
  if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
  if (entry.empty()) return false;
  if (host == entry) return true;
  // A suffix must follow a dot: "api.example.com" matches, "badexample.com" does not. The host
  // arrives already lowercased.
  return host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.';
}

}  // namespace

ProxyEnvironment proxyEnvironment() {
  {
    std::lock_guard<std::mutex> lock(testMutex());
    if (testEnvironment()) return *testEnvironment();
  }
  return {variable("http_proxy", nullptr), variable("https_proxy", "HTTPS_PROXY"), variable("no_proxy", "NO_PROXY")};
}

void setProxyEnvironmentForTesting(std::optional<ProxyEnvironment> env) {
  std::lock_guard<std::mutex> lock(testMutex());
  testEnvironment() = std::move(env);
}

std::optional<SystemProxy> proxyForURL(const std::string& url, const ProxyEnvironment& env) {
  const auto target = parseURL(url);
  if (!target) return std::nullopt;
  const std::string scheme = toLowerAscii(target->scheme);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  const std::string host = toLowerAscii(target->hostName());
  // The default port is used only for matching no_proxy port entries.
  const int port = target->port.value_or(scheme == "https" ? 443 : 80);
  size_t start = 0;
  const std::string& noProxy = env.noProxy;
  // An empty no_proxy still runs once with an empty piece, which never matches. "a,,b" yields an
  // empty middle piece the same way.
  while (start <= noProxy.size()) {
    const size_t comma = noProxy.find(',', start);
    const size_t end = comma == std::string::npos ? noProxy.size() : comma;
    if (entryMatches(noProxy.substr(start, end - start), host, port)) return std::nullopt;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::string value = trimmed(scheme == "https" ? env.httpsProxy : env.httpProxy);
  if (value.empty()) return std::nullopt;
  if (value.find("://") == std::string::npos) value = "http://" + value;
  const auto proxy = parseURL(value);
  if (!proxy || proxy->hostName().empty()) return std::nullopt;
  SystemProxy out;
  const std::string proxyScheme = toLowerAscii(proxy->scheme);
  // A proxy spoken to over TLS ("https://") is not supported: none.
  if (proxyScheme == "http")
    out.settings.type = HttpProxySettings::Type::HTTP;
  else if (proxyScheme.starts_with("socks"))
    out.settings.type = HttpProxySettings::Type::SOCKS;
  else
    return std::nullopt;
  out.settings.host = proxy->hostName();
  // 1080 is the default for HTTP proxies as well as SOCKS ones.
  out.settings.port = proxy->port.value_or(1080);
  // Splits at the first colon. Without one, neither user nor password is set.
  if (const size_t colon = proxy->user.find(':'); colon != std::string::npos) {
    const std::string user = proxy->user.substr(0, colon), password = proxy->user.substr(colon + 1);
    // When percentDecode gives no value, the raw text is kept.
    out.user = percentDecode(user).value_or(user);
    out.password = percentDecode(password).value_or(password);
  }
  return out;
}

}  // namespace platform::net
