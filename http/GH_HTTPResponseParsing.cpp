#include "http/GH_HTTPResponseParsing.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "platform/foundation/strings.h"
#include "platform/net/cache_control.h"
#include "platform/net/url.h"

namespace {

bool sameToken(std::string_view a, std::string_view b) { return platform::equalsIgnoringAsciiCase(a, b); }

}  // namespace

std::optional<uint64_t> GH_parseContentLength(std::string_view value) { return platform::net::parseDecimal(value); }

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
    if (i == name || i >= value.size() || value[i] != '=') continue;
    out.emplace_back(platform::trimBlanks(value.substr(start, comma - start)));
    start = name;
  }
  out.emplace_back(platform::trimBlanks(value.substr(start)));
  out.erase(std::remove(out.begin(), out.end(), std::string()), out.end());
  return out;
}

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
  const std::string connection = GH_headerValue(info.headers, "Connection").value_or("");
  const bool close = platform::net::headerListContains(connection, "close");
  const bool keepAlive = platform::net::headerListContains(connection, "keep-alive");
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
    info.keepAliveMax = intAfter("max=", info.keepAliveTimeout ? end : 0, &end);
  }
  return info;
}

GH_URLOrigin GH_originOf(const std::string& url) {
  GH_URLOrigin o;
  const auto u = platform::net::parseURL(url);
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
  if (!platform::net::urlScheme(loc).empty()) {
    result = loc;
  } else if (b.host.empty()) {
    return std::nullopt;
  } else {
    const std::string prefix = platform::net::urlOrigin(base);  // scheme://authority
    const std::string withoutQuery = platform::net::urlWithoutQuery(base);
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
  if ((r.scheme != "http" && r.scheme != "https") || r.host.empty()) return std::nullopt;
  return result;
}

bool GH_isSecurityDowngrade(const std::string& from, const std::string& to) {
  return GH_originOf(from).scheme == "https" && GH_originOf(to).scheme != "https";
}
