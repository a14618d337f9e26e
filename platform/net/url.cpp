#include "platform/net/url.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "platform/foundation/strings.h"

namespace platform::net {

std::string urlScheme(std::string_view url) {
  for (size_t i = 0; i < url.size(); ++i) {
    const unsigned char c = url[i];
    if (c == ':') return i > 0 ? std::string(url.substr(0, i)) : "";
    if (!(std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.')))) return "";
  }
  return "";
}

std::string urlSchemeLowered(std::string_view url) { return toLowerAscii(urlScheme(url)); }

std::string URL::hostName() const {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::optional<URL> parseURL(std::string_view url) {
  const std::string scheme = urlScheme(url);
  if (scheme.empty() || url.substr(scheme.size() + 1, 2) != "//") return std::nullopt;
  URL u;
  u.scheme = scheme;
  std::string_view rest = url.substr(scheme.size() + 3);
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  const size_t authEnd = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authEnd);
  rest = authEnd == std::string_view::npos ? std::string_view{} : rest.substr(authEnd);
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    u.user = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  // A port follows the last ':' outside an IPv6 literal.
  const size_t bracket = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    const std::string_view digits = authority.substr(colon + 1);
    if (!digits.empty()) {
      int port = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
      if (ec != std::errc() || end != digits.data() + digits.size() || port < 0 || port > 65535) return std::nullopt;
      u.port = port;
    }
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return std::nullopt;
  u.host = std::string(authority);
  const size_t q = rest.find('?');
  u.path = std::string(rest.substr(0, q));
  if (q != std::string_view::npos) u.query = std::string(rest.substr(q + 1));
  return u;
}

std::optional<URLParts> splitURL(const std::string& url) {
  auto u = parseURL(url);
  if (!u) return std::nullopt;
  URLParts parts;
  parts.scheme = toLowerAscii(u->scheme);
  if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
  parts.host = toLowerAscii(u->host);
  parts.port = u->port.value_or(parts.scheme == "https" ? 443 : 80);
  parts.path = u->path.empty() || u->path[0] != '/' ? "/" : u->path;
  return parts;
}

std::string urlOrigin(std::string_view url) {
  const std::string scheme = urlScheme(url);
  if (scheme.empty() || url.substr(scheme.size() + 1, 2) != "//") return {};
  const size_t end = url.find_first_of("/?#", scheme.size() + 3);
  return std::string(url.substr(0, end));
}

std::string urlWithoutQuery(std::string_view url) { return std::string(url.substr(0, url.find_first_of("?#"))); }

namespace {

std::string removeDotSegments(std::string_view path) {
  std::vector<std::string> out;
  size_t i = 0;
  const bool absolute = !path.empty() && path[0] == '/';
  std::string_view rest = absolute ? path.substr(1) : path;
  bool trailing = false;
  while (true) {
    const size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    trailing = false;
    if (seg == "..") {
      if (!out.empty()) out.pop_back();
      trailing = true;
    } else if (seg == ".") {
      trailing = true;
    } else {
      out.emplace_back(seg);
    }
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
  }
  (void)i;
  std::string result = absolute ? "/" : "";
  for (size_t k = 0; k < out.size(); ++k) result += (k ? "/" : "") + out[k];
  if (trailing && !result.empty() && result.back() != '/') result += "/";
  return result;
}

}  // namespace

std::string resolveURL(std::string_view base, std::string_view reference) {
  std::string ref(trimBlanks(reference));
  if (!urlScheme(ref).empty()) return ref;
  const std::string scheme = urlScheme(base);
  if (scheme.empty()) return ref;
  const size_t afterScheme = scheme.size() + 1;
  const bool hierarchical = base.substr(afterScheme, 2) == "//";
  if (!hierarchical) return ref.empty() ? std::string(base) : ref;  // about:blank and friends
  if (ref.rfind("//", 0) == 0) return scheme + ":" + ref;
  const size_t hostStart = afterScheme + 2;
  size_t pathStart = base.find_first_of("/?#", hostStart);
  if (pathStart == std::string_view::npos) pathStart = base.size();
  const std::string origin(base.substr(0, pathStart));
  size_t pathEnd = base.find_first_of("?#", pathStart);
  if (pathEnd == std::string_view::npos) pathEnd = base.size();
  const std::string path(base.substr(pathStart, pathEnd - pathStart));
  size_t queryEnd = base.find('#', pathStart);
  if (queryEnd == std::string_view::npos) queryEnd = base.size();
  if (ref.empty()) return std::string(base.substr(0, queryEnd));
  if (ref[0] == '#') return std::string(base.substr(0, queryEnd)) + ref;
  if (ref[0] == '?') return origin + (path.empty() ? "/" : path) + ref;
  // Split off the query and fragment of the reference before merging paths.
  const size_t refPathEnd = ref.find_first_of("?#");
  const std::string refPath = ref.substr(0, refPathEnd);
  const std::string refTail = refPathEnd == std::string::npos ? "" : ref.substr(refPathEnd);
  std::string merged;
  if (!refPath.empty() && refPath[0] == '/') {
    merged = refPath;
  } else {
    const size_t slash = path.rfind('/');
    merged = (slash == std::string::npos ? "/" : path.substr(0, slash + 1)) + refPath;
  }
  return origin + removeDotSegments(merged) + refTail;
}

}  // namespace platform::net
