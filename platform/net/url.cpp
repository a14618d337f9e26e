/*
 * Splits and resolves URL strings by hand. urlScheme finds the scheme, splitURLComponents cuts off
 * the fragment, then the query, then an authority after "//", and leaves the rest as the path.
 * splitAuthority then separates user, host and port without judging them. parseURL adds the checks
 * on top of these two, and splitURL lowers and fills in the parts for http and https only.
 * resolveURL merges a relative reference into a base URL and reduces dot segments with
 * removeDotSegments.
 */
#include "platform/net/url.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "platform/foundation/strings.h"

namespace platform::net {

std::string urlScheme(std::string_view url) {
  for (size_t i = 0; i < url.size(); ++i) {
    const unsigned char c = url[i];
    // A ":" at index 0 gives "", so ":x" has no scheme.
    if (c == ':') return i > 0 ? std::string(url.substr(0, i)) : "";
    if (!(std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.')))) return "";
  }
  return "";
}

std::string urlSchemeLowered(std::string_view url) { return toLowerAscii(urlScheme(url)); }

// Removes one pair of surrounding brackets: "[::1]" becomes "::1".
std::string URL::hostName() const {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::optional<URLComponents> splitURLComponents(std::string_view url) {
  const std::string scheme = urlScheme(url);
  if (scheme.empty()) return std::nullopt;
  URLComponents c;
  c.scheme = scheme;
  // The added 1 skips the ":" after the scheme.
  std::string_view rest = url.substr(scheme.size() + 1);
  // The fragment is cut first, so a "?" after "#" stays in the fragment.
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    c.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const size_t q = rest.find('?'); q != std::string_view::npos) {
    c.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    // With no "/", substr up to npos takes the whole rest as the authority.
    c.authority = std::string(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  c.path = std::string(rest);
  return c;
}

URLAuthority splitAuthority(std::string_view authority) {
  URLAuthority a;
  // The last "@" is used, so the user part may itself hold "@".
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    a.user = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  size_t hostEnd = std::string_view::npos;
  if (!authority.empty() && authority.front() == '[') {
    // With no "]", hostEnd stays npos and the whole rest becomes the host, with no port.
    if (const size_t close = authority.find(']'); close != std::string_view::npos) hostEnd = close + 1;
  } else {
    hostEnd = authority.find(':');
  }
  a.host = std::string(authority.substr(0, hostEnd));
  // A port only counts when ":" comes right after the host. "[::1]x:80" gets host "[::1]" and no
  // port.
  if (hostEnd != std::string_view::npos && hostEnd < authority.size() && authority[hostEnd] == ':')
    a.port = std::string(authority.substr(hostEnd + 1));
  return a;
}

std::optional<URL> parseURL(std::string_view url) {
  auto c = splitURLComponents(url);
  if (!c || !c->authority) return std::nullopt;
  URLAuthority a = splitAuthority(*c->authority);
  // Nothing may be left over between an IPv6 literal and its port.
  const size_t used = (a.user ? a.user->size() + 1 : 0) + a.host.size() + (a.port ? a.port->size() + 1 : 0);
  if (a.host.empty() || used != c->authority->size()) return std::nullopt;
  URL u;
  // An empty port, as in "h.test:/x", is treated as no port.
  if (a.port && !a.port->empty()) {
    const std::string& digits = *a.port;
    int port = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // from_chars reads "-1" as a number, so the sign check rejects it. "8x" and "1:2" leave
    // characters unread, and 65536 is out of range.
    if (ec != std::errc() || end != digits.data() + digits.size() || port < 0 || port > 65535) return std::nullopt;
    u.port = port;
  }
  u.scheme = std::move(c->scheme);
  u.user = a.user.value_or("");
  u.host = std::move(a.host);
  u.path = std::move(c->path);
  u.query = c->query.value_or("");
  u.fragment = c->fragment.value_or("");
  return u;
}

std::optional<URLParts> splitURL(const std::string& url) {
  auto u = parseURL(url);
  if (!u) return std::nullopt;
  URLParts parts;
  parts.scheme = toLowerAscii(u->scheme);
  if (parts.scheme != "http" && parts.scheme != "https") return std::nullopt;
  parts.host = toLowerAscii(u->host);
  // Without a port, https gets 443 and http gets 80.
  parts.port = u->port.value_or(parts.scheme == "https" ? 443 : 80);
  // An empty path becomes "/".
  parts.path = u->path.empty() || u->path[0] != '/' ? "/" : u->path;
  return parts;
}

std::string urlOrigin(std::string_view url) {
  const std::string scheme = urlScheme(url);
  if (scheme.empty() || url.substr(scheme.size() + 1, 2) != "//") return {};
  // The added 3 skips "://", and the origin ends at the first "/", "?" or "#", or at the end of
  // the string.
  const size_t end = url.find_first_of("/?#", scheme.size() + 3);
  return std::string(url.substr(0, end));
}

// Cuts at whichever comes first, "?" or "#".
std::string urlWithoutQuery(std::string_view url) { return std::string(url.substr(0, url.find_first_of("?#"))); }

namespace {

// ".." drops the previous segment but never climbs above the start, and "." is dropped. If the
// last segment was a dot segment, a trailing "/" is kept, so "/a/b/.." gives "/a/".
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
  // A reference with a scheme of its own is returned unchanged, apart from trimming.
  std::string ref(trimBlanks(reference));
  if (!urlScheme(ref).empty()) return ref;
  const std::string scheme = urlScheme(base);
  if (scheme.empty()) return ref;
  const size_t afterScheme = scheme.size() + 1;
  const bool hierarchical = base.substr(afterScheme, 2) == "//";
  // A base without "//" cannot take a relative path, so an empty reference returns the base and
  // any other reference is returned as it is.
  if (!hierarchical) return ref.empty() ? std::string(base) : ref;  // about:blank and friends
  // A reference starting with "//" only takes the scheme of the base.
  if (ref.rfind("//", 0) == 0) return scheme + ":" + ref;
  const size_t hostStart = afterScheme + 2;
  size_t pathStart = base.find_first_of("/?#", hostStart);
  if (pathStart == std::string_view::npos) pathStart = base.size();
  // The origin is scheme, "//" and authority, up to the first "/", "?" or "#".
  const std::string origin(base.substr(0, pathStart));
  size_t pathEnd = base.find_first_of("?#", pathStart);
  if (pathEnd == std::string_view::npos) pathEnd = base.size();
  const std::string path(base.substr(pathStart, pathEnd - pathStart));
  size_t queryEnd = base.find('#', pathStart);
  if (queryEnd == std::string_view::npos) queryEnd = base.size();
  // An empty reference gives the base without its fragment, and a "#" reference replaces only the
  // fragment.
  if (ref.empty()) return std::string(base.substr(0, queryEnd));
  if (ref[0] == '#') return std::string(base.substr(0, queryEnd)) + ref;
  // A query-only reference keeps the base path, using "/" when it is empty.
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
    // A relative path is joined to the base directory: "/a/b" with "../c" gives "/a/../c". With no
    // "/" in the base path, "/" is used.
    merged = (slash == std::string::npos ? "/" : path.substr(0, slash + 1)) + refPath;
  }
  return origin + removeDotSegments(merged) + refTail;
}

}  // namespace platform::net
