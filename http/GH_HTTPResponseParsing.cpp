#include "http/GH_HTTPResponseParsing.h"

#include <cctype>

#include "platform/foundation/strings.h"
#include "platform/net/cache_control.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool sameToken(std::string_view a, std::string_view b) { return platform::equalsIgnoringAsciiCase(a, b); }

// Whether a URL reference starts with a scheme ("x+y-z.w:").
bool hasScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    if (c == ':') return true;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

std::optional<uint64_t> GH_parseContentLength(std::string_view value) { return platform::net::parseDecimal(value); }

std::optional<std::string> GH_headerValue(const platform::Dictionary& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (sameToken(k, name)) return v.asString();
  return std::nullopt;
}

GH_ResponseHeadInfo GH_parseResponseHead(const platform::net::HttpResponseHead& head) {
  GH_ResponseHeadInfo info;
  info.status = static_cast<int>(head.status);
  info.statusLine = head.statusLine;
  for (const auto& [k, v] : head.headers) {
    if (const platform::Value* old = info.headers.find(k))
      info.headers.set(k, old->asString() + ", " + v);
    else
      info.headers.set(k, v);
  }
  if (auto len = GH_headerValue(info.headers, "Content-Length")) info.contentLength = GH_parseContentLength(*len);
  const std::string connection = platform::toLowerAscii(GH_headerValue(info.headers, "Connection").value_or(""));
  bool close = false, keepAlive = false;
  for (size_t i = 0; i <= connection.size();) {
    size_t end = connection.find(',', i);
    if (end == std::string::npos) end = connection.size();
    const std::string_view token = trim(std::string_view(connection).substr(i, end - i));
    close = close || token == "close";
    keepAlive = keepAlive || token == "keep-alive";
    i = end + 1;
  }
  info.closesConnection = close || (head.version == "HTTP/1.0" && !keepAlive);
  return info;
}

GH_URLOrigin GH_originOf(const std::string& url) {
  GH_URLOrigin o;
  const size_t colon = url.find("://");
  if (colon == std::string::npos) return o;
  o.scheme = platform::toLowerAscii(url.substr(0, colon));
  const size_t start = colon + 3;
  const size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  const size_t bracket = authority.rfind(']');
  const size_t portColon = authority.rfind(':');
  if (portColon != std::string::npos && (bracket == std::string::npos || portColon > bracket)) {
    o.port = std::atoi(authority.c_str() + portColon + 1);
    authority = authority.substr(0, portColon);
  }
  if (o.port == 0) o.port = o.scheme == "https" ? 443 : o.scheme == "http" ? 80 : 0;
  o.host = platform::toLowerAscii(authority);
  return o;
}

std::optional<std::string> GH_resolveRedirectLocation(const std::string& base, const std::string& location) {
  const std::string loc(trim(location));
  if (loc.empty()) return std::nullopt;
  const GH_URLOrigin b = GH_originOf(base);
  std::string result;
  if (hasScheme(loc)) {
    result = loc;
  } else if (b.host.empty()) {
    return std::nullopt;
  } else {
    const size_t authorityStart = base.find("://") + 3;
    size_t pathStart = base.find_first_of("/?#", authorityStart);
    if (pathStart == std::string::npos) pathStart = base.size();
    const std::string prefix = base.substr(0, pathStart);  // scheme://authority
    if (loc.rfind("//", 0) == 0) {
      result = base.substr(0, authorityStart - 2) + loc;
    } else if (loc[0] == '/') {
      result = prefix + loc;
    } else if (loc[0] == '?') {
      const size_t q = base.find_first_of("?#", pathStart);
      result = base.substr(0, q == std::string::npos ? base.size() : q) + loc;
    } else {
      // Relative to the folder of the base path.
      const size_t q = base.find_first_of("?#", pathStart);
      const std::string path = base.substr(pathStart, (q == std::string::npos ? base.size() : q) - pathStart);
      const size_t slash = path.rfind('/');
      result = prefix + (slash == std::string::npos ? "/" : path.substr(0, slash + 1)) + loc;
    }
  }
  const GH_URLOrigin r = GH_originOf(result);
  if ((r.scheme != "http" && r.scheme != "https") || r.host.empty()) return std::nullopt;
  return result;
}

bool GH_isSecurityDowngrade(const std::string& from, const std::string& to) {
  return GH_originOf(from).scheme == "https" && GH_originOf(to).scheme != "https";
}
